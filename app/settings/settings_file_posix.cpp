#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/settings/file_descriptor.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_file_system.h"

namespace chipfeed::app {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::size_t kReadChunk = 64 * 1024;

// Mode bits are checked as well as access(): for the superuser access() grants writing to
// any file, but a file without write bits is still meant to stay as it is.
bool IsReadOnlyFile(const std::filesystem::path& path, const struct stat& status) {
  return (status.st_mode & kAnyWriteBit) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// What stands at the settings file's name when it is not a file.
const char* NonRegularKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string NotAFileReason(mode_t mode) { return std::string("it is ") + NonRegularKind(mode) + ", not a file"; }

}  // namespace

TFileLook LookAtFile(const std::filesystem::path& path) {
  TFileLook look;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return look;
    look.State = TFileLook::TState::Unreadable;
    look.Reason = std::strerror(errno);
    return look;
  }
  if (!S_ISREG(status.st_mode)) {
    look.State = TFileLook::TState::NotAFile;
    look.Reason = NotAFileReason(status.st_mode);
    return look;
  }
  look.State = TFileLook::TState::File;
  look.ReadOnly = IsReadOnlyFile(path, status);
  look.Size = static_cast<std::uintmax_t>(status.st_size);
  return look;
}

// The descriptor, not the name, is checked again. A link to a file is followed as any program
// would.
TFileRead ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.Valid()) {
    error = std::strerror(errno);
    return TFileRead::Failed;
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    error = std::strerror(errno);
    return TFileRead::Failed;
  }
  if (!S_ISREG(status.st_mode)) {
    error = NotAFileReason(status.st_mode);
    return TFileRead::NotRegular;
  }
  bytes.clear();
  char buffer[kReadChunk];
  while (true) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return TFileRead::Failed;
    }
    if (got == 0) return TFileRead::Read;
    // The size was checked before, but the file may have grown since.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxSettingsFileSize) return TFileRead::TooLarge;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace chipfeed::app
