#include "serial_line.h"

#include "posix_call.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace chipfeed::target {

namespace {

using Clock = SerialLine::Clock;

// poll takes an int of milliseconds; longer waits are done in several polls.
constexpr std::chrono::milliseconds kLongestPoll{INT_MAX / 2};

int poll_timeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    return -1;
  }
  const auto now = Clock::now();
  if (deadline <= now) {
    return 0;
  }
  // Rounded up, so that a poll that times out has really reached the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::min(left, kLongestPoll).count());
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

SerialLine::SerialLine(int line_fd, int stop_fd, std::optional<std::chrono::seconds> idle_limit) noexcept
    : m_fd(line_fd), m_stop_fd(stop_fd), m_idle_limit(idle_limit) {}

SerialLine::Clock::time_point SerialLine::idle_deadline() const noexcept {
  return m_idle_limit ? m_last_input + *m_idle_limit : Clock::time_point::max();
}

bool SerialLine::input_waiting() const noexcept {
  if (m_begin != m_end) {
    return true;
  }
  pollfd line{m_fd, POLLIN, 0};
  return retry_on_eintr([&] { return ::poll(&line, 1, 0); }) > 0 && (line.revents & POLLIN) != 0;
}

SerialLine::Wake SerialLine::wait(bool watch_line, short line_events, Clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{m_stop_fd, POLLIN, 0}, {m_fd, line_events, 0}};
    const nfds_t count = watch_line ? 2 : 1;
    const auto until = std::min(deadline, idle_deadline());
    const int ready = retry_on_eintr([&] { return ::poll(fds, count, poll_timeout(until)); });
    if (ready < 0) {
      m_failure = errno_text("poll failed", errno);
      return Wake::failed;
    }
    if (fds[0].revents != 0) {
      return Wake::stopped;
    }
    if (ready == 0) {
      const auto now = Clock::now();
      if (now >= deadline) {
        return Wake::timeout;
      }
      if (now >= idle_deadline()) {
        // Bytes that came while the target was busy elsewhere (a pause) still count.
        if (!input_waiting()) {
          m_failure = "no byte arrived on the line for " + std::to_string(m_idle_limit->count()) + " s (--idle-limit)";
          m_idle_limit_reached = true;
          return Wake::idle;
        }
        m_last_input = now;
      }
      continue;  // a wait longer than one poll can cover
    }
    if ((fds[1].revents & line_events) != 0) {
      return Wake::line_ready;
    }
    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      m_failure = (fds[1].revents & POLLHUP) != 0 ? "the line hung up" : "the line reported an error";
      return Wake::failed;
    }
  }
}

LineStatus SerialLine::fail(std::string text) {
  m_failure = std::move(text);
  return LineStatus::failed;
}

// What a wait for the line means to a read or a write: go on (ok) or give up with why.
LineStatus SerialLine::status_of(Wake wake) {
  switch (wake) {
    case Wake::stopped: return LineStatus::stopped;
    case Wake::timeout: return LineStatus::timeout;
    case Wake::failed:
    case Wake::idle: return LineStatus::failed;
    case Wake::line_ready: break;
  }
  return LineStatus::ok;
}

LineStatus SerialLine::fill(Clock::time_point deadline) {
  for (;;) {
    if (const auto status = status_of(wait(true, POLLIN, deadline)); status != LineStatus::ok) {
      return status;
    }
    const auto count = retry_on_eintr([&] { return ::read(m_fd, m_buffer.data(), m_buffer.size()); });
    if (count > 0) {
      m_last_input = Clock::now();
      m_begin = 0;
      m_end = static_cast<std::size_t>(count);
      return LineStatus::ok;
    }
    if (count == 0) {
      return fail("the line was closed");
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail(errno_text("reading the line failed", errno));
    }
  }
}

LineRead SerialLine::read_byte(Clock::time_point deadline) {
  if (m_begin == m_end) {
    const auto status = fill(deadline);
    if (status != LineStatus::ok) {
      return {status, 0};
    }
  }
  return {LineStatus::ok, m_buffer[m_begin++]};
}

LineRead SerialLine::read_byte_within(std::chrono::milliseconds wait) { return read_byte(Clock::now() + wait); }

LineStatus SerialLine::write(std::span<const std::uint8_t> bytes) {
  const auto deadline = Clock::now() + kWriteTimeout;
  while (!bytes.empty()) {
    if (const auto status = status_of(wait(true, POLLOUT, deadline)); status != LineStatus::ok) {
      return status;
    }
    const auto count = retry_on_eintr([&] { return ::write(m_fd, bytes.data(), bytes.size()); });
    if (count >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(count));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail(errno_text("writing the line failed", errno));
    }
  }
  return LineStatus::ok;
}

LineStatus SerialLine::write_byte(std::uint8_t byte) { return write(std::span<const std::uint8_t>(&byte, 1)); }

LineStatus SerialLine::pause(std::chrono::milliseconds wait_time) {
  if (wait_time <= std::chrono::milliseconds::zero()) {
    return LineStatus::ok;
  }
  switch (wait(false, 0, Clock::now() + wait_time)) {
    case Wake::stopped: return LineStatus::stopped;
    case Wake::failed:
    case Wake::idle: return LineStatus::failed;
    case Wake::timeout:
    case Wake::line_ready: break;
  }
  return LineStatus::ok;
}

LineStatus SerialLine::wait_for_hangup(Clock::time_point deadline) {
  // Asking for no events leaves only the hang-up (and errors) to end the wait.
  switch (wait(true, 0, deadline)) {
    case Wake::stopped: return LineStatus::stopped;
    case Wake::timeout:
    case Wake::idle: return LineStatus::timeout;
    case Wake::failed:
    case Wake::line_ready: break;
  }
  return LineStatus::ok;
}

std::size_t SerialLine::discard_pending() {
  std::size_t dropped = m_end - m_begin;
  m_begin = m_end = 0;
  // Only what is already there: a zero deadline never waits.
  while (fill(Clock::time_point::min()) == LineStatus::ok) {
    dropped += m_end;
    m_begin = m_end = 0;
  }
  return dropped;
}

}  // namespace chipfeed::target
