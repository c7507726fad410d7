#pragma once
// A trace of what happened on the serial line, for field reports: every chunk of bytes the
// port wrote to or read from the device, in hex with its direction, and the state changes
// of the transfer engine, one line each on standard error:
//
//   chipfeed-trace 12.345 > 7B
//   chipfeed-trace 12.351 < 43
//   chipfeed-trace 12.351 xmodem txHandshake -> txGetBlock
//
// The time stamp is seconds with milliseconds since the process started. Long chunks are
// wrapped, kBytesPerLine bytes to a line.
//
// The process's trace is on when the environment variable CHIPFEED_TRACE is set to anything
// but "" or "0" when the program starts; it is read once. When off, every writer is one test
// of a cached flag: nothing is formatted and nothing allocated. When on, each call formats
// into a buffer on the stack and hands whole lines to write(2), never more than PIPE_BUF
// bytes at a time, so that lines of different threads do not cut into each other. A
// standard error that fails (closed, a pipe whose reader went away) loses the trace and
// nothing else: failures are ignored and errno is left as it was.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace chipfeed::port {

class TLineTrace {
 public:
  static constexpr std::size_t kBytesPerLine = 32;
  static constexpr std::size_t kMaxNameLength = 64;
  static constexpr std::string_view kPrefix = "chipfeed-trace";

  // The trace of this process: standard error, switched by CHIPFEED_TRACE.
  static TLineTrace& Process() noexcept { return m_process; }

  // A trace to `descriptor`, whose time stamps count from now.
  TLineTrace(int descriptor, bool enabled) noexcept;

  TLineTrace(const TLineTrace&) = delete;
  TLineTrace& operator=(const TLineTrace&) = delete;

  bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
  void SetEnabled(bool on) noexcept { m_enabled.store(on, std::memory_order_relaxed); }
  int Descriptor() const noexcept { return m_descriptor.load(std::memory_order_relaxed); }
  // Where the lines go from now on; the trace never closes it.
  void SetDescriptor(int descriptor) noexcept { m_descriptor.store(descriptor, std::memory_order_relaxed); }

  // Bytes handed to the device by one write(2), and bytes one read(2) took from it.
  void Sent(std::span<const std::uint8_t> bytes) noexcept {
    if (Enabled()) WriteBytes('>', bytes);
  }
  void Received(std::span<const std::uint8_t> bytes) noexcept {
    if (Enabled()) WriteBytes('<', bytes);
  }
  // `machine` went from state `from` to state `to`. Each text is cut to kMaxNameLength.
  void StateChange(std::string_view machine, std::string_view from, std::string_view to) noexcept {
    if (Enabled()) WriteStateChange(machine, from, to);
  }

 private:
  void WriteBytes(char direction, std::span<const std::uint8_t> bytes) const noexcept;
  void WriteStateChange(std::string_view machine, std::string_view from, std::string_view to) const noexcept;

  static TLineTrace m_process;

  std::atomic<bool> m_enabled;
  std::atomic<int> m_descriptor;
  const std::chrono::steady_clock::time_point m_start;
};

}  // namespace chipfeed::port
