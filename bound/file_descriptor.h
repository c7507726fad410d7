#pragma once

#include <sys/types.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace chipfeed::bound {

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

// Owns one POSIX file descriptor.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) noexcept : m_fd(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  ~TFileDescriptor();

  int Get() const noexcept { return m_fd; }
  bool IsOpen() const noexcept { return m_fd >= 0; }
  // Closes now and reports close's own failure (write-back errors show up here).
  int Close() noexcept;

  // Reads count bytes at offset; returns the number read, short only at end of file;
  // -1 with errno set on failure.
  ssize_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const;
  // Writes all bytes; false with errno set on failure.
  bool WriteAll(const void* buffer, std::size_t count) const;

 private:
  int m_fd = -1;
};

}  // namespace chipfeed::bound
