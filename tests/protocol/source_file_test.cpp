#include "protocol/source_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "port/result_codes.h"
#include "tests/protocol/temp_dir.h"

namespace chipfeed::protocol {
namespace {

using testing::PatternBytes;
using testing::TTempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 40 * 1024;

Bytes ImageOf(const TSourceFile& file) {
  Bytes image(static_cast<std::size_t>(file.Size()));
  const TSourceFile::TReadResult read = file.ReadAt(0, image.data(), image.size());
  EXPECT_EQ(read.IoResult, 0);
  EXPECT_EQ(read.Count, image.size());
  return image;
}

void Overwrite(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

void Append(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// An hour old, so that any change made by a test moves the time whatever the clock's grain.
void MakeOld(const std::string& path) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// ---- what is sent is what the file held when it was opened ------------------------------------

struct TLaterChange {
  const char* Name;
  std::function<void(const TTempDir& dir, const std::string& path)> Change;
};

void PrintTo(const TLaterChange& c, std::ostream* os) { *os << c.Name; }

class LaterChangeTest : public ::testing::TestWithParam<TLaterChange> {};

TEST_P(LaterChangeTest, ImageStaysAsOpened) {
  TTempDir dir;
  const Bytes original = PatternBytes(kImageSize);
  const std::string path = dir.Write("image.bin", original);
  TSourceFile file;
  ASSERT_EQ(file.Open(path), 0);
  GetParam().Change(dir, path);
  EXPECT_EQ(file.Size(), static_cast<std::int64_t>(kImageSize));
  EXPECT_EQ(ImageOf(file), original);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LaterChangeTest,
    ::testing::Values(
        TLaterChange{"truncated",
                     [](const TTempDir&, const std::string& path) { std::filesystem::resize_file(path, 0); }},
        TLaterChange{"rewritten_in_place",
                     [](const TTempDir&, const std::string& path) { Overwrite(path, PatternBytes(kImageSize, 77)); }},
        TLaterChange{"replaced_by_another_file",
                     [](const TTempDir& dir, const std::string& path) {
                       std::filesystem::rename(dir.Write("new.bin", PatternBytes(100, 3)), path);
                     }},
        TLaterChange{"removed", [](const TTempDir&, const std::string& path) { std::filesystem::remove(path); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a file that changes while it is read is no whole version ---------------------------------

// Lets a test act on the file between the reads of Open, as another program could, or make
// the file end early.
class TChangingSourceFile : public TSourceFile {
 public:
  std::function<void()> BeforeFirstRead;
  std::int64_t EndsAt = -1;  // the reads find the end of the file here; -1: where it is

 protected:
  ssize_t ReadImage(int fd, void* buffer, std::size_t count, std::int64_t offset) override {
    if (BeforeFirstRead) std::exchange(BeforeFirstRead, nullptr)();
    if (EndsAt >= 0) {
      if (offset >= EndsAt) return 0;
      count = std::min<std::size_t>(count, static_cast<std::size_t>(EndsAt - offset));
    }
    return TSourceFile::ReadImage(fd, buffer, count, offset);
  }
};

struct TChangeWhileRead {
  const char* Name;
  std::function<void(TChangingSourceFile& file, const std::string& path)> Arrange;
};

void PrintTo(const TChangeWhileRead& c, std::ostream* os) { *os << c.Name; }

class ChangeWhileReadTest : public ::testing::TestWithParam<TChangeWhileRead> {};

TEST_P(ChangeWhileReadTest, IsAReadBeyondTheEnd) {
  TTempDir dir;
  const std::string path = dir.Write("image.bin", PatternBytes(kImageSize));
  MakeOld(path);
  TChangingSourceFile file;
  GetParam().Arrange(file, path);
  EXPECT_EQ(file.Open(path), port::IoReadBeyondEnd);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangeWhileReadTest,
    ::testing::Values(TChangeWhileRead{"ends_before_its_size",
                                       [](TChangingSourceFile& file, const std::string&) { file.EndsAt = 100; }},
                      TChangeWhileRead{"cut_short",
                                       [](TChangingSourceFile& file, const std::string& path) {
                                         file.BeforeFirstRead = [path] { std::filesystem::resize_file(path, 100); };
                                       }},
                      TChangeWhileRead{"rewritten_with_the_same_size",
                                       [](TChangingSourceFile& file, const std::string& path) {
                                         file.BeforeFirstRead = [path] {
                                           Overwrite(path, PatternBytes(kImageSize, 77));
                                         };
                                       }},
                      TChangeWhileRead{"grown",
                                       [](TChangingSourceFile& file, const std::string& path) {
                                         file.BeforeFirstRead = [path] { Append(path, PatternBytes(10)); };
                                       }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- refusals ---------------------------------------------------------------------------------

struct TRefusal {
  const char* Name;
  std::function<std::string(const TTempDir& dir)> MakePath;
  int Expected;
};

void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

class RefusalTest : public ::testing::TestWithParam<TRefusal> {};

TEST_P(RefusalTest, GivesItsIoResult) {
  TTempDir dir;
  TSourceFile file;
  EXPECT_EQ(file.Open(GetParam().MakePath(dir)), GetParam().Expected);
  EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    ::testing::Values(TRefusal{"directory",
                               [](const TTempDir& dir) {
                                 std::filesystem::create_directory(dir.Path() / "folder");
                                 return (dir.Path() / "folder").string();
                               },
                               port::IoAccessDenied},
                      // Opened without waiting for a writer, then refused as no plain file.
                      TRefusal{"fifo",
                               [](const TTempDir& dir) {
                                 const std::string path = (dir.Path() / "pipe").string();
                                 EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                 return path;
                               },
                               port::IoAccessDenied},
                      TRefusal{"larger_than_an_image_may_be",
                               [](const TTempDir& dir) {
                                 const std::string path = dir.Write("huge.bin", {});
                                 std::filesystem::resize_file(
                                     path, static_cast<std::uintmax_t>(kMaxImageSize) + 1);  // sparse
                                 return path;
                               },
                               port::IoNotEnoughMemory},
                      TRefusal{"path_longer_than_the_system_takes",
                               [](const TTempDir&) { return "/" + std::string(kMaxPathLength, 'p'); },
                               port::IoResultFromErrno(ENAMETOOLONG)},
                      TRefusal{
                          "path_with_a_zero_byte",
                          [](const TTempDir& dir) { return dir.Write("image.bin", {1}) + std::string(1, '\0') + "x"; },
                          port::IoResultFromErrno(EINVAL)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SourceFileTest, ImageOfTheLargestSizeIsTaken) {
  TTempDir dir;
  const std::string path = dir.Write("largest.bin", {});
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kMaxImageSize));  // sparse
  TSourceFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.Size(), kMaxImageSize);
  std::uint8_t last = 0xEE;
  const TSourceFile::TReadResult read = file.ReadAt(kMaxImageSize - 1, &last, 2);
  EXPECT_EQ(read.Count, 1u);
  EXPECT_EQ(last, 0);
}

}  // namespace
}  // namespace chipfeed::protocol
