// What only a POSIX system lets happen to the file being opened: other programs may change
// it while it is read, a FIFO may stand at its name, and its mode may deny reading.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "port/result_codes.h"
#include "protocol/source_file.h"
#include "tests/protocol/changing_source_file.h"
#include "tests/protocol/temp_dir.h"

namespace chipfeed::protocol {
namespace {

using testing::PatternBytes;
using testing::TChangingSourceFile;
using testing::TTempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 40 * 1024;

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

struct TChangeWhileRead {
  const char* Name;
  std::function<void(const std::string& path)> Change;
};

void PrintTo(const TChangeWhileRead& c, std::ostream* os) { *os << c.Name; }

class ChangeWhileReadTest : public ::testing::TestWithParam<TChangeWhileRead> {};

TEST_P(ChangeWhileReadTest, IsAReadBeyondTheEnd) {
  TTempDir dir;
  const std::string path = dir.Write("image.bin", PatternBytes(kImageSize));
  MakeOld(path);
  TChangingSourceFile file;
  file.BeforeFirstRead = [&] { GetParam().Change(path); };
  EXPECT_EQ(file.Open(path), port::IoReadBeyondEnd);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangeWhileReadTest,
    ::testing::Values(TChangeWhileRead{"cut_short",
                                       [](const std::string& path) { std::filesystem::resize_file(path, 100); }},
                      TChangeWhileRead{"rewritten_with_the_same_size",
                                       [](const std::string& path) { Overwrite(path, PatternBytes(kImageSize, 77)); }},
                      TChangeWhileRead{"grown", [](const std::string& path) { Append(path, PatternBytes(10)); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Opened without waiting for a writer, then refused as no plain file.
TEST(SourceFileTest, AFifoIsRefusedAsAccessDenied) {
  TTempDir dir;
  const std::string path = (dir.Path() / "pipe").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  TSourceFile file;
  EXPECT_EQ(file.Open(path), port::IoAccessDenied);
  EXPECT_FALSE(file.IsOpen());
}

TEST(SourceFileTest, AnUnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop the superuser";
  TTempDir dir;
  const std::string path = dir.Write("locked.bin", PatternBytes(10));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  TSourceFile file;
  EXPECT_EQ(file.Open(path), port::IoAccessDenied);
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace chipfeed::protocol
