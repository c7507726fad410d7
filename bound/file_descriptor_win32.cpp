#include "bound/file_descriptor.h"

#include "bound/win32_system.h"

#include <sys/stat.h>
#include <algorithm>
#include <utility>

namespace chipfeed::bound {

namespace {

// ReadFile and WriteFile count in DWORDs; larger requests go in pieces.
constexpr std::size_t kLargestTransfer = 1u << 30;

}  // namespace

std::string LastErrorText() { return win32::SystemErrorText(GetLastError()); }

int TFileDescriptor::Close() noexcept {
  if (m_fd < 0) {
    return 0;
  }
  return CloseHandle(win32::AsHandle(std::exchange(m_fd, -1))) ? 0 : -1;
}

ssize_t TFileDescriptor::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // The offset travels with the call, as with pread: the handle's own position is neither
    // used nor needed.
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const auto piece = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
    DWORD got = 0;
    if (!ReadFile(win32::AsHandle(m_fd), bytes + done, piece, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return static_cast<ssize_t>(done);
}

bool TFileDescriptor::WriteAll(const void* buffer, std::size_t count) const {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto piece = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
    DWORD put = 0;
    if (!WriteFile(win32::AsHandle(m_fd), bytes + done, piece, &put, nullptr)) {
      return false;
    }
    done += put;
  }
  return true;
}

TFileDescriptor OpenForReading(const std::string& path) {
  std::wstring widePath;
  if (!win32::Utf8ToWide(path, widePath)) {
    return {};
  }
  // Others may read along, but no one may write to the file or put another in its place
  // while it is read, so its size and content belong to one version of it.
  return win32::Own(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ReadStatus(const TFileDescriptor& file, TFileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(win32::AsHandle(file.Get()), &info)) {
    return false;
  }
  status.IsDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Devices such as NUL or a serial port open like files, but are not ones.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(win32::AsHandle(file.Get()));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return false;
  }
  status.IsRegular = !status.IsDirectory && type == FILE_TYPE_DISK;
  status.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.Mode = static_cast<mode_t>((status.IsDirectory ? S_IFDIR : S_IFREG) | (readOnly ? 0444 : 0666));
  return true;
}

}  // namespace chipfeed::bound
