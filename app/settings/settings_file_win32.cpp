#include <windows.h>

#include "app/settings/settings_file.h"
#include "app/settings/settings_file_system.h"
#include "app/settings/win32_file.h"

namespace chipfeed::app {

namespace {

constexpr DWORD kReadChunk = 64 * 1024;
constexpr DWORD kEveryoneMayShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string NotAFileReason(const char* kind) { return std::string("it is ") + kind + ", not a file"; }

// What stands at the settings file's name when it is not a file, from its attributes.
const char* NonRegularKind(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
  return nullptr;
}

// The same, from an open handle: a name such as NUL or COM1 opens a device.
const char* NonRegularKind(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK: return NonRegularKind(info.dwFileAttributes);
    case FILE_TYPE_PIPE: return "a pipe";
    case FILE_TYPE_CHAR: return "a device";
    default: return "not a plain file";
  }
}

// Opening for writing without changing anything asks the system what the user may do with
// the file, whatever grants or denies it; a file somebody holds open is no read-only file.
bool CannotBeWritten(const std::filesystem::path& path) {
  const TWin32File file(::CreateFileW(path.c_str(), GENERIC_WRITE, kEveryoneMayShare, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED;
}

TFileLook Unreadable(DWORD error) {
  TFileLook look;
  look.State = TFileLook::TState::Unreadable;
  look.Reason = SystemErrorText(error);
  return look;
}

// A link is looked through to what it names, as reading it would.
TFileLook LookThroughLink(const std::filesystem::path& path) {
  // No access asked for: only the attributes are read, and a device is not acted on.
  const TWin32File file(
      ::CreateFileW(path.c_str(), 0, kEveryoneMayShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Unreadable(error);
  }
  TFileLook look;
  if (const char* kind = NonRegularKind(file.Get(), info)) {
    look.State = TFileLook::TState::NotAFile;
    look.Reason = NotAFileReason(kind);
    return look;
  }
  look.State = TFileLook::TState::File;
  look.ReadOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || CannotBeWritten(path);
  look.Size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return look;
}

}  // namespace

TFileLook LookAtFile(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Unreadable(error);
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return LookThroughLink(path);
  TFileLook look;
  if (const char* kind = NonRegularKind(data.dwFileAttributes)) {
    look.State = TFileLook::TState::NotAFile;
    look.Reason = NotAFileReason(kind);
    return look;
  }
  look.State = TFileLook::TState::File;
  // The read-only attribute says that the file is meant to stay as it is, whoever may write.
  look.ReadOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || CannotBeWritten(path);
  look.Size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return look;
}

// The handle, not the name, is checked again; others may go on using the file meanwhile.
TFileRead ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  const TWin32File file(::CreateFileW(path.c_str(), GENERIC_READ, kEveryoneMayShare, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) {
    error = SystemErrorText(::GetLastError());
    return TFileRead::Failed;
  }
  switch (::GetFileType(file.Get())) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: error = NotAFileReason("a pipe"); return TFileRead::NotRegular;
    default: error = NotAFileReason("a device"); return TFileRead::NotRegular;
  }
  bytes.clear();
  std::string buffer(kReadChunk, '\0');
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer.data(), kReadChunk, &got, nullptr)) {
      error = SystemErrorText(::GetLastError());
      return TFileRead::Failed;
    }
    if (got == 0) return TFileRead::Read;
    // The size was checked before, but the file may have grown since.
    if (bytes.size() + got > kMaxSettingsFileSize) return TFileRead::TooLarge;
    bytes.append(buffer.data(), got);
  }
}

}  // namespace chipfeed::app
