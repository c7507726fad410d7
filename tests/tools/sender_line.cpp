/*
 * Drives the sender's end of a serial line or pseudo-terminal in tests. Both constructors leave
 * the descriptor non-blocking and raw. Send and ReadByte wait with poll against a deadline and
 * only then write or read without blocking, so no call hangs past its time. ReadBytes repeats
 * ReadByte and gives each byte its own timeout.
 */
#include "tests/tools/sender_line.h"

#include "tests/tools/test_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace chipfeed::target::test {

namespace {

// Raw mode keeps the terminal from echoing, translating or holding bytes back until a line ends;
// VMIN 1 with VTIME 0 lets a read return as soon as one byte is there. When tcgetattr fails, as on
// a descriptor that is not a terminal, the mode is left as it was.
void MakeRaw(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) == 0) {
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &mode);
  }
}

int PollMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

TSenderLine::TSenderLine(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!m_fd.Valid()) {
    throw std::runtime_error("cannot open " + path);
  }
  MakeRaw(m_fd.Get());
}

TSenderLine::TSenderLine(TScopedFd fd) : m_fd(std::move(fd)) {
  ::fcntl(m_fd.Get(), F_SETFL, ::fcntl(m_fd.Get(), F_GETFL) | O_NONBLOCK);
  MakeRaw(m_fd.Get());
}

bool TSenderLine::Send(std::span<const std::uint8_t> bytes) {
  // One deadline covers the whole buffer, not each write.
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (!bytes.empty()) {
    pollfd pfd{m_fd.Get(), POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, PollMs(deadline));
    if (ready == 0) {
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const auto written = ::write(m_fd.Get(), bytes.data(), bytes.size());
    if (written > 0) {
      // A partial write drops the written bytes from the front of the span, and the loop polls
      // again for the rest.
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool TSenderLine::SendByte(std::uint8_t byte) { return Send(std::span<const std::uint8_t>(&byte, 1)); }

std::optional<std::uint8_t> TSenderLine::ReadByte(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd pfd{m_fd.Get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, PollMs(deadline));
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
    const auto count = ::read(m_fd.Get(), &byte, 1);
    if (count == 1) {
      return byte;
    }
    // A read of zero bytes means the other end closed; EAGAIN after a ready poll just goes round
    // again.
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
      return std::nullopt;  // the target has gone
    }
  }
}

std::vector<std::uint8_t> TSenderLine::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    const auto byte = ReadByte(timeout);
    if (!byte) {
      break;
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

bool TSenderLine::HasPending() const {
  pollfd pfd{m_fd.Get(), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
}

}  // namespace chipfeed::target::test
