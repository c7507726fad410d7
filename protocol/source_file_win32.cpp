#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "port/result_codes.h"
#include "port/win32_calls.h"
#include "protocol/source_file_system.h"
#include "protocol/win32_handle.h"

namespace chipfeed::protocol {
namespace {

// The run-time I/O results are the system's own error numbers here.
int IoResultOfLastError() {
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<int>(error) : port::IoResultFromErrno(EIO);
}

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
// One read asks for no more than a DWORD can count.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The date and time as a FAT directory entry holds them; 0 for a time it cannot hold (before
// 1980).
std::int32_t PackDate(const FILETIME& written) {
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  if (!::FileTimeToLocalFileTime(&written, &local) || !::FileTimeToDosDateTime(&local, &date, &time)) return 0;
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

class TWin32OpenFile : public TOpenFile {
 public:
  explicit TWin32OpenFile(HANDLE file) : m_file(file) {}

  int Look(TFileVersion& version) const override {
    version = TFileVersion{};
    // A device (NUL, a serial port) or a pipe has no size, identity or time to look at.
    ::SetLastError(0);
    if (::GetFileType(m_file.Get()) != FILE_TYPE_DISK) {
      return ::GetLastError() == 0 ? 0 : IoResultOfLastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!::GetFileInformationByHandle(m_file.Get(), &info) || !::GetFileSizeEx(m_file.Get(), &size)) {
      return IoResultOfLastError();
    }
    version.Regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    if (!version.Regular) return 0;
    version.Size = size.QuadPart;
    version.Device = info.dwVolumeSerialNumber;
    version.Identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const std::int64_t written = Ticks(info.ftLastWriteTime);
    version.ModifiedSeconds = written / kTicksPerSecond;
    version.ModifiedFraction = written % kTicksPerSecond;
    version.PackedDate = PackDate(info.ftLastWriteTime);
    return 0;
  }

  TSourceFile::TReadResult Read(void* buffer, std::size_t count, std::int64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(m_file.Get(), buffer, static_cast<DWORD>(std::min(count, kLargestRead)), &got, &at)) {
      // A read that starts at the end of the file is no failure, only nothing.
      if (::GetLastError() == ERROR_HANDLE_EOF) return {0, 0};
      return {IoResultOfLastError(), 0};
    }
    return {0, got};
  }

 private:
  TWin32Handle m_file;
};

}  // namespace

std::unique_ptr<TOpenFile> OpenForImage(const std::string& path, int& io) {
  // A name that is not UTF-8 is refused, never guessed at.
  const std::optional<std::wstring> exact = port::ExactWideFromUtf8(path);
  if (!exact) {
    io = port::IoInvalidParameter;
    return nullptr;
  }
  const std::wstring& name = *exact;
  if (name.size() > kMaxPathLength) {
    io = port::IoResultFromErrno(ENAMETOOLONG);
    return nullptr;
  }
  // Others may read the file while it is read here, but nobody may change, rename or remove
  // it: what is read is one version of it. A file somebody is writing is refused as shared.
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    io = IoResultOfLastError();
    return nullptr;
  }
  io = 0;
  return std::make_unique<TWin32OpenFile>(file);
}

}  // namespace chipfeed::protocol
