/*
 * Implements TFileDescriptor and the open and status helpers on POSIX with open, pread, write and
 * fstat, retrying EINTR through RetryOnEintr.
 */
#include "bound/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace chipfeed::bound {

std::string LastErrorText() { return ErrnoText(errno); }

int TFileDescriptor::Close() noexcept {
  // An object that holds no descriptor closes as a success. m_fd is cleared before close runs, so
  // a second Close lands here.
  if (m_fd < 0) {
    return 0;
  }
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  const int result = ::close(std::exchange(m_fd, -1));
  return result;
}

ssize_t TFileDescriptor::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the loop goes on at the advanced offset. Asking
  // for 100 bytes where 60 remain returns 60 after a zero read, while an error returns -1 even if
  // some bytes were already read.
  while (done < count) {
    const ssize_t got =
        RetryOnEintr([&] { return ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done)); });
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool TFileDescriptor::WriteAll(const void* buffer, std::size_t count) const {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  // write may take only part of the buffer, so the rest is written from where it stopped.
  while (done < count) {
    const ssize_t put = RetryOnEintr([&] { return ::write(m_fd, bytes + done, count - done); });
    if (put < 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

TFileDescriptor OpenForReading(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of programs started with exec. A failed open stores -1, so
  // IsOpen is false.
  return TFileDescriptor(RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
}

bool ReadStatus(const TFileDescriptor& file, TFileStatus& status) {
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    return false;
  }
  status.IsDirectory = S_ISDIR(info.st_mode);
  status.IsRegular = S_ISREG(info.st_mode);
  status.Size = static_cast<std::uint64_t>(info.st_size);
  status.Mode = info.st_mode;
  return true;
}

}  // namespace chipfeed::bound
