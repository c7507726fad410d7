// Reading files where Windows decides: share modes, offsets past 4 GiB, devices, and the
// program's own image.

#include "bound/bound_exceptions.h"
#include "bound/extract_from_exe.h"
#include "bound/file_descriptor.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"
#include "tests/bound/test_support.h"
#include "tests/bound/win32_test_support.h"

#include <winioctl.h>

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

using win32::MessageOf;
using win32::THandle;

// Opens an existing file with the given access and share modes. The result may hold an invalid
// handle, which callers test with win32::IsValid and GetLastError.
THandle Open(const std::filesystem::path& path, DWORD access, DWORD share) {
  return THandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(FileReadingWin32Test, FileBeingReadCannotBeWrittenReplacedOrRemovedButCanBeRead) {
  TTempDir dir;
  const std::string path = dir.Write("fw.bin", ToBytes("content"));
  const std::string other = dir.Write("other.bin", ToBytes("another"));
  {
    const TFileDescriptor file = OpenForReading(path);
    ASSERT_TRUE(file.IsOpen());
    // This writer offers to share everything and still fails. The sharing violation therefore
    // comes from the share mode that OpenForReading asked for.
    const THandle writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_FALSE(win32::IsValid(writer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Replacing and deleting fail too, so the reader does not share write or delete access.
    EXPECT_FALSE(MoveFileExW(PathFromUtf8(other).c_str(), PathFromUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(PathFromUtf8(path).c_str()));
    // A second reader that shares only reading still gets in. This shows that the descriptor holds
    // read access alone.
    EXPECT_TRUE(win32::IsValid(Open(path, GENERIC_READ, FILE_SHARE_READ)));

    char bytes[16] = {};
    // Reading 16 bytes from offset 3 of the 7-byte file returns only the 4 that remain.
    EXPECT_EQ(file.ReadAt(bytes, sizeof bytes, 3), 4);
    EXPECT_EQ(std::string(bytes, 4), "tent");
  }
  // Once closed, the file is anyone's again.
  EXPECT_TRUE(win32::IsValid(Open(path, GENERIC_WRITE, 0)));
}

TEST(FileReadingWin32Test, FileSomeoneWritesCannotBeOpenedForReading) {
  TTempDir dir;
  const std::string path = dir.Write("program.exe", BindRaw(ToBytes("MZ"), BuildRawContainer({})));
  // The writer holds write access. A reader whose share mode excludes writing then cannot open the
  // file.
  const THandle writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(win32::IsValid(writer));
  TExtractFromEXE reader;
  reader.SetSourcePath(path);
  try {
    reader.LoadEntries();
    FAIL() << "no exception";
  } catch (const EFOpenError& error) {
    // The message quotes the path and adds the system's own text for the error code.
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + path + "\". " + MessageOf(ERROR_SHARING_VIOLATION));
  }
}

TEST(FileReadingWin32Test, ContainerBeyondFourGibibytesIsFoundAndRead) {
  // ReadFile takes its offset in two halves: a container behind 5 GiB of (sparse) zeros is
  // only found when the upper half travels too.
  constexpr std::uint64_t kStart = 5ull << 30;
  TTempDir dir;
  const std::filesystem::path path = dir / "large.exe";
  // BindRaw with no executable puts the container right at kStart. The entry is plain: flags 0,
  // the 8 bytes stored as they are, with a size of 8.
  const Bytes tail = BindRaw({}, BuildRawContainer({{"fw.bin", 0, ToBytes("far away"), 0, 8}}));
  {
    const THandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(win32::IsValid(file));
    DWORD returned = 0;
    // A sparse file keeps the 5 GiB of zeros before the container from taking disk space. Without
    // one, the test is skipped.
    if (!DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) {
      GTEST_SKIP() << "the file system has no sparse files; 5 GiB would really be written";
    }
    OVERLAPPED at{};
    // 5 GiB is 0x140000000, so Offset takes 0x40000000 and OffsetHigh takes 1. If the high half
    // were dropped, the write would land at 1 GiB.
    at.Offset = static_cast<DWORD>(kStart);
    at.OffsetHigh = static_cast<DWORD>(kStart >> 32);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &written, &at));
  }
  TExtractFromEXE reader;
  reader.SetSourcePath(path.string());
  TMemoryStream out;
  // Plain entries need no password, so an empty one is passed.
  reader.CopyEntryToStream("fw.bin", out, "");
  EXPECT_EQ(Content(out), ToBytes("far away"));

  const TFileDescriptor file = OpenForReading(path.string());
  TFileStatus status;
  ASSERT_TRUE(ReadStatus(file, status));
  EXPECT_EQ(status.Size, kStart + tail.size());
  char byte = 0;
  // A read at the end of the file gives 0 bytes. The byte just before kStart lies in the sparse
  // zeros and reads as one byte.
  EXPECT_EQ(file.ReadAt(&byte, 1, kStart + tail.size()), 0);
  EXPECT_EQ(file.ReadAt(&byte, 1, kStart - 1), 1);
}

TEST(FileReadingWin32Test, StatusTellsFilesFromFoldersAndDevices) {
  TTempDir dir;
  TFileStatus status;
  const TFileDescriptor file = OpenForReading(dir.Write("fw.bin", ToBytes("12345")));
  ASSERT_TRUE(ReadStatus(file, status));
  EXPECT_TRUE(status.IsRegular);
  EXPECT_FALSE(status.IsDirectory);
  EXPECT_EQ(status.Size, 5u);

  // The null device opens like a file; it must not pass for one.
  const TFileDescriptor device = OpenForReading("NUL");
  ASSERT_TRUE(device.IsOpen()) << LastErrorText();
  TFileStatus deviceStatus;
  // Either ReadStatus fails or it reports a non-regular file. Both outcomes are accepted.
  EXPECT_FALSE(ReadStatus(device, deviceStatus) && deviceStatus.IsRegular);

  // A folder cannot be opened for reading at all.
  EXPECT_FALSE(OpenForReading(dir.Path().string()).IsOpen());
}

TEST(FileReadingWin32Test, RunningProgramIsThisExecutable) {
  TExtractFromEXE reader;
  TMemoryStream container;
  // With no SetSourcePath the reader takes the running program. This test executable carries no
  // container, so reading one raises EBXInvalidEXESignature.
  EXPECT_THROW(reader.ReadContainer(container), EBXInvalidEXESignature);
  const std::filesystem::path path = PathFromUtf8(reader.SourcePath());
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "chipfeed_bound_tests.exe");
  const Bytes image = ReadFile(path);
  ASSERT_GE(image.size(), 2u);
  // A Windows executable image begins with the two bytes MZ.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 2), ToBytes("MZ"));
}

}  // namespace
}  // namespace chipfeed::bound::test
