#include "output_file.h"

#include "file_descriptor.h"
#include "posix_call.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace chipfeed::target {

namespace {

constexpr mode_t kCreationMode = 0666;

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
  ~TemporaryName() {
    if (!m_kept) {
      ::unlink(m_path.c_str());
    }
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const std::string& path() const noexcept { return m_path; }
  void keep() noexcept { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

mode_t mode_after_umask() {
  // umask can only be read by setting it; the target has a single thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kCreationMode & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

std::string OutputFile::write_whole(std::span<const std::uint8_t> data) const {
  if (m_path.empty()) {
    return "no output path";
  }
  const std::filesystem::path destination(m_path);
  const std::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about operator+ chains at -O3.
  std::string hidden(1, '.');
  hidden += destination.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  FileDescriptor file(::mkstemp(name.data()));
  if (!file.valid()) {
    std::string what = "cannot create a temporary file in ";
    what += folder.string();
    return errno_text(what, errno);
  }
  TemporaryName temporary(name.data());
  ::fcntl(file.get(), F_SETFD, FD_CLOEXEC);

  auto rest = data;
  while (!rest.empty()) {
    const auto written = retry_on_eintr([&] { return ::write(file.get(), rest.data(), rest.size()); });
    if (written < 0) {
      return errno_text("cannot write " + temporary.path(), errno);
    }
    rest = rest.subspan(static_cast<std::size_t>(written));
  }
  if (::fchmod(file.get(), mode_after_umask()) != 0) {
    return errno_text("cannot set the permissions of " + temporary.path(), errno);
  }
  if (retry_on_eintr([&] { return ::fsync(file.get()); }) != 0) {
    return errno_text("cannot flush " + temporary.path(), errno);
  }
  file.reset();
  if (::rename(temporary.path().c_str(), m_path.c_str()) != 0) {
    return errno_text("cannot rename " + temporary.path() + " to " + m_path, errno);
  }
  temporary.keep();
  return {};
}

}  // namespace chipfeed::target
