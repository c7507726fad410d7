/*
 * POSIX side of the source-file system layer. OpenForImage opens the path read-only and wraps the
 * descriptor in a TPosixOpenFile. TSourceFile::Open then reads the image through it with pread and
 * takes a version before and after the read with fstat. Each system failure comes back as an I/O
 * result through IoResultFromErrno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "port/file_descriptor.h"
#include "port/result_codes.h"
#include "protocol/source_file_system.h"

namespace chipfeed::protocol {
namespace {

constexpr int kFatEpochYear = 1980;

// Years since 1980 go from bit 25, the month (1 to 12) from bit 21, the day from bit 16, the hour
// from bit 11 and the minute from bit 5. The seconds, halved, fill the low five bits, so 59
// seconds give 29. A failed conversion or a year before 1980 gives 0.
std::int32_t PackDate(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const int year = local.tm_year + 1900 - kFatEpochYear;
  if (year < 0) return 0;
  const auto packed = (static_cast<std::uint32_t>(year) << 25) | (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
                      (static_cast<std::uint32_t>(local.tm_mday) << 16) |
                      (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                      (static_cast<std::uint32_t>(local.tm_min) << 5) | (static_cast<std::uint32_t>(local.tm_sec) / 2);
  return static_cast<std::int32_t>(packed);
}

class TPosixOpenFile : public TOpenFile {
 public:
  explicit TPosixOpenFile(port::TFileDescriptor file) : m_file(std::move(file)) {}

  int Look(TFileVersion& version) const override {
    struct stat status {};
    if (::fstat(m_file.Get(), &status) != 0) return port::IoResultFromErrno(errno);
    version = TFileVersion{};
    version.Regular = S_ISREG(status.st_mode);
    // For anything but a plain file only Regular=false is reported, and Open refuses that before
    // it uses any other field.
    if (!version.Regular) return 0;
    version.Size = status.st_size;
    version.Device = status.st_dev;
    version.Identity = status.st_ino;
    version.ModifiedSeconds = status.st_mtim.tv_sec;
    version.ModifiedFraction = status.st_mtim.tv_nsec;
    version.PackedDate = PackDate(status.st_mtime);
    return 0;
  }

  TSourceFile::TReadResult Read(void* buffer, std::size_t count, std::int64_t offset) override {
    for (;;) {
      // pread leaves the descriptor's position alone. Only EINTR is retried, and a short count
      // goes back to ReadWhole's loop.
      const ssize_t n = ::pread(m_file.Get(), buffer, count, static_cast<off_t>(offset));
      if (n >= 0) return {0, static_cast<std::size_t>(n)};
      if (errno != EINTR) return {port::IoResultFromErrno(errno), 0};
    }
  }

 private:
  port::TFileDescriptor m_file;
};

}  // namespace

std::unique_ptr<TOpenFile> OpenForImage(const std::string& path, int& io) {
  // The length is measured in bytes and checked before any open is tried.
  if (path.size() > kMaxPathLength) {
    io = port::IoResultFromErrno(ENAMETOOLONG);
    return nullptr;
  }
  port::TFileDescriptor file(port::PosixSystemCalls());
  // Non-blocking so that a FIFO given by mistake cannot hang the caller in open().
  if (const port::TSysResult opened = file.Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); opened.Failed()) {
    io = port::IoResultFromErrno(opened.Error);
    return nullptr;
  }
  io = 0;
  return std::make_unique<TPosixOpenFile>(std::move(file));
}

}  // namespace chipfeed::protocol
