/*
 * Puts a whole byte buffer at a path by writing a hidden temporary file in the same folder and
 * renaming it over the destination. TTemporaryName ties the temporary file's removal to scope, so
 * every early return after mkstemp deletes it and only a successful rename keeps it. Failures come
 * back as text.
 */
#include "tools/target/output_file.h"

#include "tools/target/file_descriptor.h"
#include "tools/target/posix_call.h"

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

std::string ErrnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Removes the temporary file unless it was renamed into place.
class TTemporaryName {
 public:
  explicit TTemporaryName(std::string path) : m_path(std::move(path)) {}
  ~TTemporaryName() {
    if (!m_kept) {
      ::unlink(m_path.c_str());
    }
  }
  TTemporaryName(const TTemporaryName&) = delete;
  TTemporaryName& operator=(const TTemporaryName&) = delete;

  const std::string& Path() const noexcept { return m_path; }
  void Keep() noexcept { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

mode_t ModeAfterUmask() {
  // umask can only be read by setting it; the target has a single thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0644, the mode an ordinary newly created file would get.
  return kCreationMode & ~mask;
}

}  // namespace

TOutputFile::TOutputFile(std::string path) : m_path(std::move(path)) {}

std::string TOutputFile::WriteWhole(std::span<const std::uint8_t> data) const {
  if (m_path.empty()) {
    return "no output path";
  }
  const std::filesystem::path destination(m_path);
  // A bare file name uses the current folder: "fw.bin" gives the pattern "./.fw.bin.XXXXXX" and
  // "out/fw.bin" gives "out/.fw.bin.XXXXXX"; staying in the destination's folder keeps the rename
  // on one file system.
  const std::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about operator+ chains at -O3.
  std::string hidden(1, '.');
  hidden += destination.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  // mkstemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  TFileDescriptor file(::mkstemp(name.data()));
  if (!file.Valid()) {
    std::string what = "cannot create a temporary file in ";
    what += folder.string();
    return ErrnoText(what, errno);
  }
  TTemporaryName temporary(name.data());
  ::fcntl(file.Get(), F_SETFD, FD_CLOEXEC);

  auto rest = data;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped; empty data
  // gives an empty file.
  while (!rest.empty()) {
    const auto written = RetryOnEintr([&] { return ::write(file.Get(), rest.data(), rest.size()); });
    if (written < 0) {
      return ErrnoText("cannot write " + temporary.Path(), errno);
    }
    rest = rest.subspan(static_cast<std::size_t>(written));
  }
  // mkstemp creates the file readable only by its owner; this gives it the mode a plain create
  // would.
  if (::fchmod(file.Get(), ModeAfterUmask()) != 0) {
    return ErrnoText("cannot set the permissions of " + temporary.Path(), errno);
  }
  // The data reaches the disk before the rename makes the name point at it.
  if (RetryOnEintr([&] { return ::fsync(file.Get()); }) != 0) {
    return ErrnoText("cannot flush " + temporary.Path(), errno);
  }
  // Closed before the rename; the temporary name is still removed if the rename fails.
  file.Reset();
  if (::rename(temporary.Path().c_str(), m_path.c_str()) != 0) {
    return ErrnoText("cannot rename " + temporary.Path() + " to " + m_path, errno);
  }
  temporary.Keep();
  return {};
}

}  // namespace chipfeed::target
