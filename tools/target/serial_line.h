#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace chipfeed::target {

enum class TLineStatus {
  Ok,       // the byte was read, or everything was written
  Timeout,  // the deadline passed first
  Stopped,  // a stop signal arrived
  Failed,   // the line itself broke (hang-up of a device, I/O error, the idle limit); see Failure()
};

struct TLineRead {
  TLineStatus Status = TLineStatus::Failed;
  std::uint8_t Byte = 0;
};

// Byte-wise access to the line with deadlines. Every wait blocks in one poll on the line
// and on the stop descriptor, so a stop signal ends any wait at once and nothing spins.
class TSerialLine {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a write may wait for room in the output before it is given up.
  static constexpr std::chrono::milliseconds kWriteTimeout{10'000};

  // With an idle limit, any wait fails once no byte has arrived for that long (counted
  // from the construction on), so that a target nobody talks to does not wait for ever.
  TSerialLine(int lineFd, int stopFd, std::optional<std::chrono::seconds> idleLimit = std::nullopt) noexcept;

  // From now on the line keeps the time a real line takes for a character of this length:
  // a byte read counts as arrived one character time after the one before it (or after it
  // was read, when the line was quiet); a write leaves once the bytes read so far have
  // arrived and returns when its bytes have crossed the line; a pause starts at that arrival.
  void KeepLineTime(std::chrono::nanoseconds characterTime) noexcept { m_characterTime = characterTime; }

  // Waits for one byte until the deadline; Clock::time_point::max() waits without end.
  TLineRead ReadByte(Clock::time_point deadline);
  TLineRead ReadByteWithin(std::chrono::milliseconds wait);
  TLineStatus Write(std::span<const std::uint8_t> bytes);
  TLineStatus WriteByte(std::uint8_t byte);
  // Waits for the given time without touching the line; ends early only on a stop signal.
  TLineStatus Pause(std::chrono::milliseconds wait);
  // Waits until the line hangs up (Ok), the deadline passes or a stop signal arrives.
  TLineStatus WaitForHangup(Clock::time_point deadline);
  // Drops what has been received but not read yet, without waiting; returns how many bytes.
  std::size_t DiscardPending();
  // What went wrong at the last TLineStatus::Failed.
  const std::string& Failure() const noexcept { return m_failure; }
  // Whether the last TLineStatus::Failed came from the idle limit.
  bool IdleLimitReached() const noexcept { return m_idleLimitReached; }

 private:
  static constexpr std::size_t kReadChunk = 4096;

  enum class TWake { LineReady, Timeout, Stopped, Failed, Idle };
  // The one poll of the program.
  TWake Wait(bool watchLine, short lineEvents, Clock::time_point deadline);
  static TLineStatus StatusOf(TWake wake);
  TLineStatus Fill(Clock::time_point deadline);
  TLineStatus Fail(std::string text);
  // Waits without touching the line until the deadline; ends early only on a stop signal.
  TLineStatus HoldUntil(Clock::time_point deadline);
  // With the line time kept: `count` bytes read from the last fill have crossed the line.
  void NoteArrived(std::size_t count) noexcept;
  Clock::time_point IdleDeadline() const noexcept;
  // True when bytes wait to be read, even in a wait that does not watch the line.
  bool InputWaiting() const noexcept;

  int m_fd = -1;
  int m_stopFd = -1;
  std::array<std::uint8_t, kReadChunk> m_buffer{};
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  std::string m_failure;
  std::optional<std::chrono::seconds> m_idleLimit;
  Clock::time_point m_lastInput = Clock::now();
  bool m_idleLimitReached = false;
  std::optional<std::chrono::nanoseconds> m_characterTime;
  Clock::time_point m_filledAt;       // when the bytes in the buffer were read
  Clock::time_point m_inputArrived;   // when the last byte taken has crossed the line
  Clock::time_point m_outputCrossed;  // when the last byte written has crossed the line
};

}  // namespace chipfeed::target
