/*
 * Owns one descriptor and closes it on destruction or Reset. A move hands it over and leaves the
 * source at -1, and copying is deleted, so that no descriptor is closed twice.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace chipfeed::target::test {

// Owns one file descriptor of the test side.
class TScopedFd {
 public:
  TScopedFd() = default;
  explicit TScopedFd(int fd) noexcept : m_fd(fd) {}
  ~TScopedFd() { Reset(); }
  TScopedFd(TScopedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  TScopedFd& operator=(TScopedFd&& other) noexcept {
    if (this != &other) {
      Reset(std::exchange(other.m_fd, -1));
    }
    return *this;
  }
  TScopedFd(const TScopedFd&) = delete;
  TScopedFd& operator=(const TScopedFd&) = delete;

  int Get() const noexcept { return m_fd; }
  // Zero counts as valid; only negative values mean empty.
  bool Valid() const noexcept { return m_fd >= 0; }
  void Reset(int fd = -1) noexcept {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

}  // namespace chipfeed::target::test
