#include "app/settings/file_replacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/settings/file_descriptor.h"

namespace chipfeed::app {

namespace {

// Temporary names already taken (left over by a crashed run with the same process id) are
// skipped; this many tries is far more than that can need.
constexpr int kMaxTempNameAttempts = 100;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file
constexpr mode_t kPermissionBits = 07777;

// Removes the temporary file unless it has been renamed into place.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(std::filesystem::path path) : m_path(std::move(path)) {}
  ~TTemporaryFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  void Release() { m_path.clear(); }

 private:
  std::filesystem::path m_path{};
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::filesystem::path ResolveLink(const std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
  return error ? target : resolved;
}

void SyncFolder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a file system that cannot do this still has the file.
  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& requested, std::string_view bytes) {
  const std::filesystem::path target = ResolveLink(requested);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;

  int fd = -1;
  std::filesystem::path tempPath;
  for (int attempt = 0; attempt < kMaxTempNameAttempts && fd < 0; ++attempt) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about operator+ chains at -O3.
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(attempt);
    name += ".tmp";
    tempPath = folder / name;
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  TFileDescriptor file(fd);
  TTemporaryFile temp(tempPath);

  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) ::fchmod(file.Get(), old.st_mode & kPermissionBits);

  if (!WriteAll(file.Get(), bytes)) return false;
  if (::fsync(file.Get()) != 0) return false;
  if (!file.Close()) return false;
  if (::rename(temp.Path().c_str(), target.c_str()) != 0) return false;
  temp.Release();
  SyncFolder(folder);
  return true;
}

}  // namespace chipfeed::app
