#include "bound/private_temp_folder.h"

#include "bound/random_name.h"
#include "bound/stream_errors.h"
#include "bound/temp_folder_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace chipfeed::bound {

namespace {

using namespace temp_folder_text;

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kOthersAccessMask = 0077;
constexpr int kFreshNameAttempts = 100;
const char kPrivateFolderPrefix[] = "chipfeed-";

int OpenFolderAt(int parent, const std::string& name) {
  // O_NOFOLLOW: a link planted under the name is refused, never followed.
  return RetryOnEintr([&] { return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

}  // namespace

std::string TempFolderPath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) {
    throw ETempFolderError("", error.message());
  }
  std::string text = folder.string();
  if (text.empty() || text.back() != std::filesystem::path::preferred_separator) {
    text += std::filesystem::path::preferred_separator;
  }
  return text;
}

TFileDescriptor OpenTempFolder(const std::string& path) {
  // The temporary folder itself may be a link (a system's choice), so it is followed.
  TFileDescriptor folder(RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder.IsOpen()) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
    throw ETempFolderError(path, kOpenToEveryone);
  }
  return folder;
}

std::string PrivateFolderName() { return kPrivateFolderPrefix + std::to_string(::geteuid()); }

TFileDescriptor OpenPrivateFolder(int temp, const std::string& name, const std::string& path) {
  const bool created = ::mkdirat(temp, name.c_str(), kPrivateFolderMode) == 0;
  if (!created && errno != EEXIST) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  TFileDescriptor folder(OpenFolderAt(temp, name));
  if (!folder.IsOpen()) {
    return {};
  }
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & kOthersAccessMask) != 0) {
    return {};
  }
  if ((status.st_mode & kPermissionBits) != kPrivateFolderMode) {
    // Only a folder made just now is repaired (the umask took the owner's rights); one
    // found like this was set so by someone, and is left alone.
    if (!created || ::fchmod(folder.Get(), kPrivateFolderMode) != 0) {
      return {};
    }
  }
  return folder;
}

TFreshFolder MakeFreshFolder(int parent, const std::string& parentPath, const std::string& prefix) {
  std::string name;
  bool created = false;
  for (int attempt = 0; attempt < kFreshNameAttempts && !created; ++attempt) {
    name = prefix + RandomTag();
    created = ::mkdirat(parent, name.c_str(), kPrivateFolderMode) == 0;
    if (!created && errno != EEXIST) {
      throw ETempFolderError(parentPath + name, ErrnoText(errno));
    }
  }
  const std::string path = parentPath + name;
  if (!created) {
    throw ETempFolderError(path, ErrnoText(EEXIST));
  }

  TFileDescriptor folder(OpenFolderAt(parent, name));
  if (!folder.IsOpen()) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  // Checked on what was opened: in a temporary folder that others may write to, the name
  // could have been taken over between the mkdirat and the openat.
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw ETempFolderError(path, kNotAFolder);
  }
  if (status.st_uid != ::geteuid()) {
    throw ETempFolderError(path, kNotOurs);
  }
  if ((status.st_mode & kOthersAccessMask) != 0) {
    throw ETempFolderError(path, kOpenToOthers);
  }
  // The umask may have taken away the owner's own rights.
  if ((status.st_mode & kPermissionBits) != kPrivateFolderMode && ::fchmod(folder.Get(), kPrivateFolderMode) != 0) {
    throw ETempFolderError(path, ErrnoText(errno));
  }
  return {std::move(name), std::move(folder)};
}

void RemoveFileAt(int folder, const std::string& name) noexcept { ::unlinkat(folder, name.c_str(), 0); }

void RemoveEmptyFolderAt(int parent, const std::string& name) noexcept {
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace chipfeed::bound
