/*
 * Checks TSourceFile from outside. Once Open has returned, later changes to the file on disk must
 * not alter Size or what ReadAt gives. A file that ends short of its size must fail with
 * IoReadBeyondEnd and leave nothing open. The refusal cases check which io result each kind of bad
 * path gives, and an image of exactly kMaxImageSize must still be taken. Each parameterized case
 * carries a name that both PrintTo and the suite's name generator use. The short-file case comes
 * from TChangingSourceFile's EndsAt member.
 */
#include "protocol/source_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "port/result_codes.h"
#include "tests/protocol/changing_source_file.h"
#include "tests/protocol/temp_dir.h"

namespace chipfeed::protocol {
namespace {

using testing::PatternBytes;
using testing::TChangingSourceFile;
using testing::TTempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 40 * 1024;

// Reads the whole file with one ReadAt from offset 0 and expects a zero io result and a full
// count. It uses EXPECT_ rather than ASSERT_ because a fatal assertion cannot be used in a
// function that returns a value.
Bytes ImageOf(const TSourceFile& file) {
  Bytes image(static_cast<std::size_t>(file.Size()));
  const TSourceFile::TReadResult read = file.ReadAt(0, image.data(), image.size());
  EXPECT_EQ(read.IoResult, 0);
  EXPECT_EQ(read.Count, image.size());
  return image;
}

// Truncates and then writes, so the same path gets new content, possibly of the same size.
void Overwrite(const std::string& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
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
  // Open has already returned, so the size and bytes expected below are those at open time,
  // whatever this change did on disk.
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
                       // The rename puts a different 100-byte file at the name, yet the open file
                       // must still give the original 40 KiB.
                       std::filesystem::rename(dir.Write("new.bin", PatternBytes(100, 3)), path);
                     }},
        TLaterChange{"removed", [](const TTempDir&, const std::string& path) { std::filesystem::remove(path); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- a file that ends before its size is no whole version ------------------------------------

TEST(SourceFileTest, AFileThatEndsBeforeItsSizeIsAReadBeyondTheEnd) {
  TTempDir dir;
  const std::string path = dir.Write("image.bin", PatternBytes(kImageSize));
  TChangingSourceFile file;
  // Makes the file seem to end at 100 bytes although its size is kImageSize, so reading the whole
  // image runs short.
  file.EndsAt = 100;
  EXPECT_EQ(file.Open(path), port::IoReadBeyondEnd);
  EXPECT_FALSE(file.IsOpen());
  // After a failed open, Size reports 0, not the size seen before the failure.
  EXPECT_EQ(file.Size(), 0);
}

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
  // MakePath runs first, as Open's argument, and creates in the scratch directory whatever the
  // case needs.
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
                      TRefusal{"larger_than_an_image_may_be",
                               [](const TTempDir& dir) {
                                 // Starts from an empty file that resize_file then extends without
                                 // writing data. The file reports one byte more than
                                 // kMaxImageSize, which must give IoNotEnoughMemory.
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
  // An image of exactly kMaxImageSize is the boundary case that must still open.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kMaxImageSize));  // sparse
  TSourceFile file;
  ASSERT_EQ(file.Open(path), 0);
  EXPECT_EQ(file.Size(), kMaxImageSize);
  std::uint8_t last = 0xEE;
  // Asks for 2 bytes at the last offset, where only 1 exists. Count must be 1, and the byte read
  // from the unwritten region must be 0, replacing the 0xEE marker.
  const TSourceFile::TReadResult read = file.ReadAt(kMaxImageSize - 1, &last, 2);
  EXPECT_EQ(read.Count, 1u);
  EXPECT_EQ(last, 0);
}

}  // namespace
}  // namespace chipfeed::protocol
