#include "tools/target/serial_line.h"

#include "tools/target/posix_call.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace chipfeed::target {

namespace {

using Clock = TSerialLine::Clock;

// Longer waits are done in several polls.
constexpr std::chrono::seconds kLongestPoll{INT_MAX / 2};

// ppoll rather than poll: a character at 115200 baud takes less than a tenth of a
// millisecond, and the line time is kept by waits this precise.
struct TPollTimeout {
  timespec Time{};
  const timespec* Get() const noexcept { return Time.tv_sec < 0 ? nullptr : &Time; }
};

TPollTimeout PollTimeout(Clock::time_point deadline) {
  TPollTimeout timeout;
  if (deadline == Clock::time_point::max()) {
    timeout.Time.tv_sec = -1;
    return timeout;
  }
  const auto now = Clock::now();
  if (deadline <= now) {
    return timeout;
  }
  const auto left = std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestPoll));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  timeout.Time.tv_sec = static_cast<time_t>(seconds.count());
  timeout.Time.tv_nsec = static_cast<long>((left - seconds).count());
  return timeout;
}

std::string ErrnoText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

TSerialLine::TSerialLine(int lineFd, int stopFd, std::optional<std::chrono::seconds> idleLimit) noexcept
    : m_fd(lineFd), m_stopFd(stopFd), m_idleLimit(idleLimit) {}

TSerialLine::Clock::time_point TSerialLine::IdleDeadline() const noexcept {
  return m_idleLimit ? m_lastInput + *m_idleLimit : Clock::time_point::max();
}

bool TSerialLine::InputWaiting() const noexcept {
  if (m_begin != m_end) {
    return true;
  }
  pollfd line{m_fd, POLLIN, 0};
  return RetryOnEintr([&] { return ::poll(&line, 1, 0); }) > 0 && (line.revents & POLLIN) != 0;
}

TSerialLine::TWake TSerialLine::Wait(bool watchLine, short lineEvents, Clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, lineEvents, 0}};
    const nfds_t count = watchLine ? 2 : 1;
    const auto until = std::min(deadline, IdleDeadline());
    const TPollTimeout timeout = PollTimeout(until);
    const int ready = RetryOnEintr([&] { return ::ppoll(fds, count, timeout.Get(), nullptr); });
    if (ready < 0) {
      m_failure = ErrnoText("poll failed", errno);
      return TWake::Failed;
    }
    if (fds[0].revents != 0) {
      return TWake::Stopped;
    }
    if (ready == 0) {
      const auto now = Clock::now();
      if (now >= deadline) {
        return TWake::Timeout;
      }
      if (now >= IdleDeadline()) {
        // Bytes that came while the target was busy elsewhere (a pause) still count.
        if (!InputWaiting()) {
          m_failure = "no byte arrived on the line for " + std::to_string(m_idleLimit->count()) + " s (--idle-limit)";
          m_idleLimitReached = true;
          return TWake::Idle;
        }
        m_lastInput = now;
      }
      continue;  // a wait longer than one poll can cover
    }
    if ((fds[1].revents & lineEvents) != 0) {
      return TWake::LineReady;
    }
    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      m_failure = (fds[1].revents & POLLHUP) != 0 ? "the line hung up" : "the line reported an error";
      return TWake::Failed;
    }
  }
}

TLineStatus TSerialLine::Fail(std::string text) {
  m_failure = std::move(text);
  return TLineStatus::Failed;
}

// What a wait for the line means to a read or a write: go on (Ok) or give up with why.
TLineStatus TSerialLine::StatusOf(TWake wake) {
  switch (wake) {
    case TWake::Stopped: return TLineStatus::Stopped;
    case TWake::Timeout: return TLineStatus::Timeout;
    case TWake::Failed:
    case TWake::Idle: return TLineStatus::Failed;
    case TWake::LineReady: break;
  }
  return TLineStatus::Ok;
}

TLineStatus TSerialLine::Fill(Clock::time_point deadline) {
  for (;;) {
    if (const auto status = StatusOf(Wait(true, POLLIN, deadline)); status != TLineStatus::Ok) {
      return status;
    }
    const auto count = RetryOnEintr([&] { return ::read(m_fd, m_buffer.data(), m_buffer.size()); });
    if (count > 0) {
      m_lastInput = Clock::now();
      m_filledAt = m_lastInput;
      m_begin = 0;
      m_end = static_cast<std::size_t>(count);
      return TLineStatus::Ok;
    }
    if (count == 0) {
      return Fail("the line was closed");
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail(ErrnoText("reading the line failed", errno));
    }
  }
}

TLineRead TSerialLine::ReadByte(Clock::time_point deadline) {
  if (m_begin == m_end) {
    const auto status = Fill(deadline);
    if (status != TLineStatus::Ok) {
      return {status, 0};
    }
  }
  NoteArrived(1);
  return {TLineStatus::Ok, m_buffer[m_begin++]};
}

void TSerialLine::NoteArrived(std::size_t count) noexcept {
  if (m_characterTime) {
    m_inputArrived = std::max(m_inputArrived, m_filledAt) + *m_characterTime * static_cast<long>(count);
  }
}

TLineRead TSerialLine::ReadByteWithin(std::chrono::milliseconds wait) { return ReadByte(Clock::now() + wait); }

TLineStatus TSerialLine::Write(std::span<const std::uint8_t> bytes) {
  if (m_characterTime) {
    // The bytes go out one after the other once the line is free and what they answer has
    // arrived; the sender sees them when the last has crossed.
    const auto start = std::max({Clock::now(), m_inputArrived, m_outputCrossed});
    m_outputCrossed = start + *m_characterTime * static_cast<long>(bytes.size());
    if (const auto status = HoldUntil(m_outputCrossed); status != TLineStatus::Ok) {
      return status;
    }
  }
  const auto deadline = Clock::now() + kWriteTimeout;
  while (!bytes.empty()) {
    if (const auto status = StatusOf(Wait(true, POLLOUT, deadline)); status != TLineStatus::Ok) {
      return status;
    }
    const auto count = RetryOnEintr([&] { return ::write(m_fd, bytes.data(), bytes.size()); });
    if (count >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(count));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail(ErrnoText("writing the line failed", errno));
    }
  }
  return TLineStatus::Ok;
}

TLineStatus TSerialLine::WriteByte(std::uint8_t byte) { return Write(std::span<const std::uint8_t>(&byte, 1)); }

TLineStatus TSerialLine::Pause(std::chrono::milliseconds waitTime) {
  if (waitTime <= std::chrono::milliseconds::zero()) {
    return TLineStatus::Ok;
  }
  // A receiver can only start waiting once what it waits after has arrived.
  const auto start = m_characterTime ? std::max(Clock::now(), m_inputArrived) : Clock::now();
  return HoldUntil(start + waitTime);
}

TLineStatus TSerialLine::HoldUntil(Clock::time_point deadline) {
  switch (Wait(false, 0, deadline)) {
    case TWake::Stopped: return TLineStatus::Stopped;
    case TWake::Failed:
    case TWake::Idle: return TLineStatus::Failed;
    case TWake::Timeout:
    case TWake::LineReady: break;
  }
  return TLineStatus::Ok;
}

TLineStatus TSerialLine::WaitForHangup(Clock::time_point deadline) {
  // Asking for no events leaves only the hang-up (and errors) to end the wait.
  switch (Wait(true, 0, deadline)) {
    case TWake::Stopped: return TLineStatus::Stopped;
    case TWake::Timeout:
    case TWake::Idle: return TLineStatus::Timeout;
    case TWake::Failed:
    case TWake::LineReady: break;
  }
  return TLineStatus::Ok;
}

std::size_t TSerialLine::DiscardPending() {
  std::size_t dropped = m_end - m_begin;
  m_begin = m_end = 0;
  // Only what is already there: a zero deadline never waits.
  NoteArrived(dropped);
  while (Fill(Clock::time_point::min()) == TLineStatus::Ok) {
    NoteArrived(m_end);
    dropped += m_end;
    m_begin = m_end = 0;
  }
  return dropped;
}

}  // namespace chipfeed::target
