#include "bound/file_descriptor.h"

#include <unistd.h>
#include <cstring>
#include <utility>

namespace chipfeed::bound {

std::string ErrnoText(int error) { return std::strerror(error); }

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

TFileDescriptor::~TFileDescriptor() { Close(); }

int TFileDescriptor::Close() noexcept {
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
  while (done < count) {
    const ssize_t put = RetryOnEintr([&] { return ::write(m_fd, bytes + done, count - done); });
    if (put < 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace chipfeed::bound
