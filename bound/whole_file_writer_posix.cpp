/*
 * Replaces a file whole on POSIX. The path form opens the parent folder and hands on to the
 * descriptor form, which works only relative to that folder. There a hidden file with a random
 * name is created, written, given its mode, synced, closed and renamed over the target.
 * TTemporaryName unlinks the temporary file on any throw, until Release follows the successful
 * rename.
 */
#include "bound/whole_file_writer.h"

#include "bound/file_descriptor.h"
#include "bound/random_name.h"
#include "bound/stream_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

namespace chipfeed::bound {

namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kTemporaryMode = 0600;
const char kTemporaryPrefix[] = ".chipfeed-";
const char kTemporarySuffix[] = ".part";

// Removes the temporary file unless the rename took it over.
class TTemporaryName {
 public:
  TTemporaryName(int folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
  TTemporaryName(const TTemporaryName&) = delete;
  TTemporaryName& operator=(const TTemporaryName&) = delete;
  ~TTemporaryName() {
    if (!m_name.empty()) {
      ::unlinkat(m_folder, m_name.c_str(), 0);
    }
  }
  const std::string& Name() const noexcept { return m_name; }
  void Release() noexcept { m_name.clear(); }

 private:
  int m_folder = -1;
  std::string m_name;
};

bool IsPlainFileName(const std::string& name) noexcept {
  // Refuses names that would reach the folder itself, its parent or another folder: "a/b" and ".."
  // fail, "a.txt" passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode) {
  const std::filesystem::path target(fileName);
  const std::string baseName = target.filename().string();
  // A path ending in a separator, such as "out/", has an empty file name and is reported as
  // EISDIR.
  if (!IsPlainFileName(baseName)) {
    throw EFCreateError(fileName, ErrnoText(EISDIR));
  }
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";

  TFileDescriptor folder(RetryOnEintr([&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder.IsOpen()) {
    throw EFCreateError(fileName, ErrnoText(errno));
  }
  // fileName becomes shownPath, so error messages show the path the caller gave.
  WriteWholeFile(folder.Get(), baseName, fileName, bytes, mode);
}

void WriteWholeFile(int folder, const std::string& name, const std::string& shownPath,
                    std::span<const std::uint8_t> bytes, mode_t mode) {
  if (!IsPlainFileName(name)) {
    throw EFCreateError(shownPath, ErrnoText(EINVAL));
  }
  const auto fail = [&](int error) { throw EFCreateError(shownPath, ErrnoText(error)); };

  TFileDescriptor file;
  std::string temporaryName;
  // Up to 100 random names are tried, and only EEXIST leads to another try. O_EXCL with O_NOFOLLOW
  // creates a new file only, and never opens an existing file or a link left under that name.
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !file.IsOpen(); ++attempt) {
    temporaryName = kTemporaryPrefix + RandomTag() + kTemporarySuffix;
    file = TFileDescriptor(RetryOnEintr([&] {
      return ::openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kTemporaryMode);
    }));
    if (!file.IsOpen() && errno != EEXIST) {
      fail(errno);
    }
  }
  if (!file.IsOpen()) {
    fail(EEXIST);
  }
  TTemporaryName guard(folder, temporaryName);

  if (!file.WriteAll(bytes.data(), bytes.size())) {
    fail(errno);
  }
  // fchmod after creating the file with 0600 keeps the umask from trimming mode, and keeps the
  // file private while it is written.
  if (::fchmod(file.Get(), mode) != 0) {
    fail(errno);
  }
  if (RetryOnEintr([&] { return ::fsync(file.Get()); }) != 0) {
    fail(errno);
  }
  if (file.Close() != 0) {
    fail(errno);
  }
  // The rename comes only after fsync and close, so the target name never shows partly written
  // bytes.
  if (::renameat(folder, guard.Name().c_str(), folder, name.c_str()) != 0) {
    fail(errno);
  }
  guard.Release();
  // Make the new name itself durable; a failure here leaves a complete file, so it is not fatal.
  RetryOnEintr([&] { return ::fsync(folder); });
}

}  // namespace chipfeed::bound
