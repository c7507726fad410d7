#pragma once

#include <sys/types.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace chipfeed::bound {

// What the system hands out for an open file or folder: a POSIX file descriptor, or a
// Windows HANDLE held as an integer (INVALID_HANDLE_VALUE is -1 there too).
#ifdef _WIN32
using TNativeFile = std::intptr_t;
#else
using TNativeFile = int;
#endif

// The one place where interrupted system calls are retried.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

std::string ErrnoText(int error);

// The system's text for the last failure of this thread: strerror(errno) on POSIX, the
// message of GetLastError() on Windows.
std::string LastErrorText();

// Owns one open file or folder of the system.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(TNativeFile fd) noexcept : m_fd(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  ~TFileDescriptor();

  TNativeFile Get() const noexcept { return m_fd; }
  bool IsOpen() const noexcept { return m_fd >= 0; }
  // Closes now and reports close's own failure (write-back errors show up here).
  int Close() noexcept;

  // Reads count bytes at offset; returns the number read, short only at end of file;
  // -1 with the system's error set (see LastErrorText) on failure.
  ssize_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const;
  // Writes all bytes; false with the system's error set on failure.
  bool WriteAll(const void* buffer, std::size_t count) const;

 private:
  TNativeFile m_fd = -1;
};

// What the readers of a file need to know of it.
struct TFileStatus {
  bool IsDirectory = false;
  bool IsRegular = false;
  std::uint64_t Size = 0;
  // The POSIX mode; on Windows the C runtime's rendering of it (type, and read and write
  // for everyone, or read only for a read-only file).
  mode_t Mode = 0;
};

// Opens path (UTF-8) for reading; closed, with the system's error set, on failure. On
// Windows others may read the file meanwhile but neither write to it nor replace it.
TFileDescriptor OpenForReading(const std::string& path);

// false, with the system's error set, on failure.
bool ReadStatus(const TFileDescriptor& file, TFileStatus& status);

}  // namespace chipfeed::bound
