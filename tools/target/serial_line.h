#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace chipfeed::target {

enum class LineStatus {
  ok,       // the byte was read, or everything was written
  timeout,  // the deadline passed first
  stopped,  // a stop signal arrived
  failed,   // the line itself broke (hang-up of a device, I/O error, the idle limit); see failure()
};

struct LineRead {
  LineStatus m_status = LineStatus::failed;
  std::uint8_t m_byte = 0;
};

// Byte-wise access to the line with deadlines. Every wait blocks in one poll on the line
// and on the stop descriptor, so a stop signal ends any wait at once and nothing spins.
class SerialLine {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a write may wait for room in the output before it is given up.
  static constexpr std::chrono::milliseconds kWriteTimeout{10'000};

  // With an idle limit, any wait fails once no byte has arrived for that long (counted
  // from the construction on), so that a target nobody talks to does not wait for ever.
  SerialLine(int line_fd, int stop_fd, std::optional<std::chrono::seconds> idle_limit = std::nullopt) noexcept;

  // Waits for one byte until the deadline; Clock::time_point::max() waits without end.
  LineRead read_byte(Clock::time_point deadline);
  LineRead read_byte_within(std::chrono::milliseconds wait);
  LineStatus write(std::span<const std::uint8_t> bytes);
  LineStatus write_byte(std::uint8_t byte);
  // Waits for the given time without touching the line; ends early only on a stop signal.
  LineStatus pause(std::chrono::milliseconds wait);
  // Waits until the line hangs up (ok), the deadline passes or a stop signal arrives.
  LineStatus wait_for_hangup(Clock::time_point deadline);
  // Drops what has been received but not read yet, without waiting; returns how many bytes.
  std::size_t discard_pending();
  // What went wrong at the last LineStatus::failed.
  const std::string& failure() const noexcept { return m_failure; }
  // Whether the last LineStatus::failed came from the idle limit.
  bool idle_limit_reached() const noexcept { return m_idle_limit_reached; }

 private:
  static constexpr std::size_t kReadChunk = 4096;

  enum class Wake { line_ready, timeout, stopped, failed, idle };
  // The one poll of the program.
  Wake wait(bool watch_line, short line_events, Clock::time_point deadline);
  static LineStatus status_of(Wake wake);
  LineStatus fill(Clock::time_point deadline);
  LineStatus fail(std::string text);
  Clock::time_point idle_deadline() const noexcept;
  // True when bytes wait to be read, even in a wait that does not watch the line.
  bool input_waiting() const noexcept;

  int m_fd = -1;
  int m_stop_fd = -1;
  std::array<std::uint8_t, kReadChunk> m_buffer{};
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  std::string m_failure;
  std::optional<std::chrono::seconds> m_idle_limit;
  Clock::time_point m_last_input = Clock::now();
  bool m_idle_limit_reached = false;
};

}  // namespace chipfeed::target
