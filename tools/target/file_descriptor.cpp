#include "tools/target/file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace chipfeed::target {

TFileDescriptor::TFileDescriptor(int fd) noexcept : m_fd(fd) {}

TFileDescriptor::~TFileDescriptor() { Reset(); }

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset(std::exchange(other.m_fd, -1));
  }
  return *this;
}

void TFileDescriptor::Reset(int fd) noexcept {
  if (m_fd >= 0) {
    // Not restarted on EINTR: Linux has released the descriptor even then, and a
    // second close could hit a descriptor another thread has just been given.
    ::close(m_fd);
  }
  m_fd = fd;
}

}  // namespace chipfeed::target
