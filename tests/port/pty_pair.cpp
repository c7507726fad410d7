/*
 * Wraps openpty so a test can act as the far end of a serial line. The master side is made
 * non-blocking at construction, and each timed helper loops over raw read or write: it retries on
 * EINTR and, on EAGAIN, blocks in poll through WaitFor until one deadline fixed when the call
 * starts. When that deadline passes, writing and reading hand back what they managed instead of
 * throwing. Setup failures and unexpected poll or slave-write errors throw std::system_error. The
 * destructor closes the master through CloseMaster, which resets the descriptor to -1, so a master
 * already closed by the test is not closed again.
 */
#include "tests/port/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace chipfeed::port::test {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and clamps a passed deadline to 0, so poll then checks once
// without blocking; e.g. 1.9 ms left gives 1.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  // Loops only to retry after a signal, and each round recomputes the time left, so an EINTR does
  // not restart the full wait.
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

}  // namespace

TPtyPair::TPtyPair() {
  std::array<char, 128> name{};
  if (::openpty(&m_master, &m_slave, name.data(), nullptr, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  // The name is copied before the master is switched to non-blocking, which makes the helpers
  // below see EAGAIN instead of hanging, so every wait can be bounded by poll.
  m_slavePath = name.data();
  ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

TPtyPair::~TPtyPair() {
  CloseMaster();
  if (m_slave >= 0) ::close(m_slave);
}

// A second call does nothing, because the descriptor is set to -1 after the first close.
void TPtyPair::CloseMaster() {
  if (m_master >= 0) ::close(m_master);
  m_master = -1;
}

// The deadline covers the whole write, not each chunk. Partial writes advance `done`, and only a
// write that moved nothing leads to a poll for room.
bool TPtyPair::WriteMaster(const void* data, std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(m_master, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Any error other than EAGAIN ends with false; a zero-byte write falls through to the wait as
    // EAGAIN does.
    if (n < 0 && errno != EAGAIN) return false;
    if (!WaitFor(m_master, POLLOUT, deadline)) return false;
  }
  return true;
}

// Each read asks for whichever is smaller, the 4096-byte chunk or what is still wanted; e.g. size
// 5000 reads up to 4096 and then up to 904.
std::vector<std::uint8_t> TPtyPair::ReadMaster(std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 4096> chunk{};
  while (out.size() < size) {
    const ssize_t n = ::read(m_master, chunk.data(), std::min(chunk.size(), size - out.size()));
    if (n > 0) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file or a real error stops early, and the partial data is still returned, so callers
    // must compare its size.
    if (n == 0 || errno != EAGAIN) break;
    if (!WaitFor(m_master, POLLIN, deadline)) break;
  }
  return out;
}

// The test's slave descriptor is made non-blocking so the loop below sees EAGAIN once the
// terminal's buffers are full, instead of blocking.
std::size_t TPtyPair::FillSlaveOutput(std::uint8_t filler, std::chrono::milliseconds quiet) {
  ::fcntl(m_slave, F_SETFL, ::fcntl(m_slave, F_GETFL) | O_NONBLOCK);
  const std::array<std::uint8_t, 512> chunk = [&] {
    std::array<std::uint8_t, 512> c{};
    c.fill(filler);
    return c;
  }();
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(m_slave, chunk.data(), chunk.size());
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) throw std::system_error(errno, std::generic_category(), "write");
    // The kernel may still move bytes on to the master's side and so make room again.
    if (!WaitFor(m_slave, POLLOUT, Clock::now() + quiet)) return total;
  }
}

// A poll timeout means no readable data came within `quiet`.
bool TPtyPair::MasterStaysQuiet(std::chrono::milliseconds quiet) {
  return !WaitFor(m_master, POLLIN, Clock::now() + quiet);
}

}  // namespace chipfeed::port::test
