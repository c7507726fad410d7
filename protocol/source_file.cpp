#include "protocol/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include "port/result_codes.h"

namespace chipfeed::protocol {
namespace {

constexpr int kFatEpochYear = 1980;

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

}  // namespace

TSourceFile::~TSourceFile() { Close(); }

int TSourceFile::Open(const char* path) {
  Close();
  // Non-blocking so that a FIFO given by mistake cannot hang the caller in open().
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return port::IoResultFromErrno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return port::IoResultFromErrno(err);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return port::IoAccessDenied;
  }
  // Offsets of a transfer are 32-bit signed.
  if (info.st_size > std::numeric_limits<std::int32_t>::max()) {
    ::close(fd);
    return port::IoResultFromErrno(EOVERFLOW);
  }
  m_fd = fd;
  m_size = info.st_size;
  m_packedDate = PackDate(info.st_mtime);
  return 0;
}

void TSourceFile::Close() {
  if (m_fd >= 0) ::close(m_fd);  // a failing close of a read-only file loses nothing
  m_fd = -1;
  m_size = 0;
  m_packedDate = 0;
}

TSourceFile::TReadResult TSourceFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  if (m_fd < 0) return {port::IoResultFromErrno(EBADF), 0};
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {port::IoResultFromErrno(errno), done};
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return {0, done};
}

}  // namespace chipfeed::protocol
