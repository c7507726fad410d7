#include "sender_line.h"

#include "test_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace chipfeed::target::test {

namespace {

void make_raw(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) == 0) {
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &mode);
  }
}

int poll_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

SenderLine::SenderLine(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!m_fd.valid()) {
    throw std::runtime_error("cannot open " + path);
  }
  make_raw(m_fd.get());
}

SenderLine::SenderLine(ScopedFd fd) : m_fd(std::move(fd)) {
  ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
  make_raw(m_fd.get());
}

bool SenderLine::send(std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (!bytes.empty()) {
    pollfd pfd{m_fd.get(), POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, poll_ms(deadline));
    if (ready == 0) {
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const auto written = ::write(m_fd.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool SenderLine::send_byte(std::uint8_t byte) { return send(std::span<const std::uint8_t>(&byte, 1)); }

std::optional<std::uint8_t> SenderLine::read_byte(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd pfd{m_fd.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, poll_ms(deadline));
    if (ready == 0) {
      return std::nullopt;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    std::uint8_t byte = 0;
    const auto count = ::read(m_fd.get(), &byte, 1);
    if (count == 1) {
      return byte;
    }
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
      return std::nullopt;  // the target has gone
    }
  }
}

std::vector<std::uint8_t> SenderLine::read_bytes(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    const auto byte = read_byte(timeout);
    if (!byte) {
      break;
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

bool SenderLine::has_pending() const {
  pollfd pfd{m_fd.get(), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
}

}  // namespace chipfeed::target::test
