#include "protocol/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "port/file_descriptor.h"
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

// The same file, unchanged: a write, a truncation or a replacement in place shows in one of
// these between two looks at an open descriptor.
bool SameVersion(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
         before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

}  // namespace

TSourceFile::~TSourceFile() = default;

int TSourceFile::Open(const std::string& path) {
  Close();
  // The path goes to the system whole or not at all: a shortened one may name another file.
  if (path.find('\0') != std::string::npos) return port::IoResultFromErrno(EINVAL);
  if (path.size() > kMaxPathLength) return port::IoResultFromErrno(ENAMETOOLONG);

  port::TFileDescriptor file(port::PosixSystemCalls());
  // Non-blocking so that a FIFO given by mistake cannot hang the caller in open().
  if (const port::TSysResult opened = file.Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); opened.Failed()) {
    return port::IoResultFromErrno(opened.Error);
  }
  struct stat before {};
  if (::fstat(file.Get(), &before) != 0) return port::IoResultFromErrno(errno);
  if (!S_ISREG(before.st_mode)) return port::IoAccessDenied;
  if (before.st_size > kMaxImageSize) return port::IoNotEnoughMemory;

  if (const int io = ReadWhole(file.Get(), before.st_size); io != 0) {
    Close();
    return io;
  }
  struct stat after {};
  if (::fstat(file.Get(), &after) != 0) {
    const int err = errno;
    Close();
    return port::IoResultFromErrno(err);
  }
  if (!SameVersion(before, after)) {
    Close();
    return port::IoReadBeyondEnd;
  }
  m_packedDate = PackDate(before.st_mtime);
  m_open = true;
  return 0;
}

int TSourceFile::ReadWhole(int fd, std::int64_t size) {
  try {
    m_image.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return port::IoNotEnoughMemory;
  }
  std::size_t done = 0;
  while (done < m_image.size()) {
    const ssize_t n = ReadImage(fd, m_image.data() + done, m_image.size() - done, static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return port::IoResultFromErrno(errno);
    }
    // Ending before the size taken at the start is no end of file: the file was cut short
    // while it was read, and its rest is not here.
    if (n == 0) return port::IoReadBeyondEnd;
    done += static_cast<std::size_t>(n);
  }
  // A file that goes on past its size is not the file its size describes either.
  std::uint8_t beyond = 0;
  for (;;) {
    const ssize_t n = ReadImage(fd, &beyond, 1, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return port::IoResultFromErrno(errno);
    return n == 0 ? 0 : port::IoReadBeyondEnd;
  }
}

ssize_t TSourceFile::ReadImage(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

void TSourceFile::Close() {
  m_image.clear();
  m_image.shrink_to_fit();
  m_open = false;
  m_packedDate = 0;
}

TSourceFile::TReadResult TSourceFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
  if (!m_open) return {port::IoResultFromErrno(EBADF), 0};
  const auto size = static_cast<std::int64_t>(m_image.size());
  if (offset < 0 || offset >= size) return {0, 0};
  const std::size_t n = std::min(count, static_cast<std::size_t>(size - offset));
  std::memcpy(buffer, m_image.data() + offset, n);
  return {0, n};
}

}  // namespace chipfeed::protocol
