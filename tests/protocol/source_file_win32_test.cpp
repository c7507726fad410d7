// What Windows does to the file being opened: while it is read, others may read it but not
// change, remove or replace it; a file somebody is writing is not read at all. Names are
// UTF-8, and a device is no file to send.

#include <windows.h>

#include <gtest/gtest.h>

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

// Checks only the count, not the io result.
Bytes ImageOf(const TSourceFile& file) {
  Bytes image(static_cast<std::size_t>(file.Size()));
  const TSourceFile::TReadResult read = file.ReadAt(0, image.data(), image.size());
  EXPECT_EQ(read.Count, image.size());
  return image;
}

// Opens the file as another program would; true when the system let it.
bool OpenedElsewhere(const std::filesystem::path& path, DWORD access) {
  // Shares reading, writing and deleting, so a refusal comes from how the file is already open,
  // not from this handle's own share mode.
  const HANDLE other = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(other);
  return true;
}

struct TOtherProgram {
  const char* Name;
  // What another program tries while the file is read; true when the system let it.
  std::function<bool(const TTempDir& dir, const std::filesystem::path& path)> Try;
  bool Allowed;
};

void PrintTo(const TOtherProgram& c, std::ostream* os) { *os << c.Name; }

class WhileItIsReadTest : public ::testing::TestWithParam<TOtherProgram> {};

TEST_P(WhileItIsReadTest, OthersMayReadTheFileButNotChangeIt) {
  TTempDir dir;
  const Bytes original = PatternBytes(kImageSize);
  const std::filesystem::path path = dir.Write("image.bin", original);
  TChangingSourceFile file;
  // Starts from the opposite of the expected answer, so the check after Open fails if
  // BeforeFirstRead never ran.
  bool allowed = !GetParam().Allowed;
  // Runs inside Open before its first read, while TSourceFile holds the file, so the attempt meets
  // the sharing that Open chose.
  file.BeforeFirstRead = [&] { allowed = GetParam().Try(dir, path); };
  ASSERT_EQ(file.Open(path.string()), 0);
  EXPECT_EQ(allowed, GetParam().Allowed);
  // Whatever the other program tried, the bytes read must still be the original ones.
  EXPECT_EQ(ImageOf(file), original);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WhileItIsReadTest,
    ::testing::Values(
        TOtherProgram{"reading", [](const TTempDir&, const auto& path) { return OpenedElsewhere(path, GENERIC_READ); },
                      true},
        TOtherProgram{"writing", [](const TTempDir&, const auto& path) { return OpenedElsewhere(path, GENERIC_WRITE); },
                      false},
        TOtherProgram{"removing", [](const TTempDir&, const auto& path) { return ::DeleteFileW(path.c_str()) != 0; },
                      false},
        TOtherProgram{"replacing",
                      [](const TTempDir& dir, const auto& path) {
                        const std::filesystem::path other = dir.Write("new.bin", PatternBytes(100, 3));
                        // MOVEFILE_REPLACE_EXISTING asks to put new.bin in image.bin's place; this
                        // must be refused while the file is open.
                        return ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
                      },
                      false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SourceFileTest, AFileSomebodyIsWritingIsASharingViolation) {
  TTempDir dir;
  const std::filesystem::path path = dir.Write("image.bin", PatternBytes(kImageSize));
  // This writer lets others read and write. So the expected sharing violation can only come from
  // Open not sharing the file with a handle that has write access.
  const HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  TSourceFile file;
  // The failed open must leave the object closed.
  EXPECT_EQ(file.Open(path.string()), port::IoSharingViolation);
  EXPECT_FALSE(file.IsOpen());
  ::CloseHandle(writer);
  // The same TSourceFile object is reused after its failed Open.
  EXPECT_EQ(file.Open(path.string()), 0) << "once the writer is done";
}

TEST(SourceFileTest, ADeviceIsRefusedAsAccessDenied) {
  TSourceFile file;
  // "NUL" names the Windows null device, which the system opens but which is no plain file.
  EXPECT_EQ(file.Open("NUL"), port::IoAccessDenied);
  EXPECT_FALSE(file.IsOpen());
}

TEST(SourceFileTest, NamesAreUtf8) {
  TTempDir dir;
  const Bytes original = PatternBytes(300);
  // The name mixes two-byte, three-byte and four-byte UTF-8 sequences, so each length of encoding
  // is exercised.
  const std::u8string name = u8"Bild \u00e4\u00f6\u00fc \u20ac \U0001F4BE.bin";
  const std::filesystem::path path = dir.Path() / name;
  {
    // The file is created through std::filesystem::path, so its name on disk does not depend on
    // how Open converts names.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::u8string utf8 = path.u8string();
  TSourceFile file;
  // Passes the raw UTF-8 bytes in a std::string, which is the form Open takes.
  ASSERT_EQ(file.Open(std::string(utf8.begin(), utf8.end())), 0);
  EXPECT_EQ(ImageOf(file), original);

  // A lone 0xFF byte never occurs in UTF-8, so this name must be refused with IoInvalidParameter.
  EXPECT_EQ(file.Open((dir.Path() / "image").string() + "\xff.bin"), port::IoInvalidParameter)
      << "a name that is not UTF-8 is refused, not guessed at";
}

}  // namespace
}  // namespace chipfeed::protocol
