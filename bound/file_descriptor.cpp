/*
 * Moving a TFileDescriptor passes ownership and leaves -1 behind, so a moved-from object closes
 * nothing when destroyed.
 */
#include "bound/file_descriptor.h"

#include <cstring>
#include <utility>

namespace chipfeed::bound {

std::string ErrnoText(int error) { return std::strerror(error); }

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor held so far before taking the other's.
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

TFileDescriptor::~TFileDescriptor() { Close(); }

}  // namespace chipfeed::bound
