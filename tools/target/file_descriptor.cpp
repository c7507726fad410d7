#include "file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace chipfeed::target {

FileDescriptor::FileDescriptor(int fd) noexcept : m_fd(fd) {}

FileDescriptor::~FileDescriptor() { reset(); }

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset(std::exchange(other.m_fd, -1));
  }
  return *this;
}

void FileDescriptor::reset(int fd) noexcept {
  if (m_fd >= 0) {
    // Not restarted on EINTR: Linux has released the descriptor even then, and a
    // second close could hit a descriptor another thread has just been given.
    ::close(m_fd);
  }
  m_fd = fd;
}

}  // namespace chipfeed::target
