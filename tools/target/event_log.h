#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

namespace chipfeed::target {

// One line per event on standard error, with the seconds since the target started, so
// that a user or a test can follow what the target saw and did:
//     [   0.412] handshake byte 123 received
class TEventLog {
 public:
  explicit TEventLog(std::FILE* sink = stderr) noexcept;

  void Event(std::string_view text);

 private:
  std::FILE* m_sink = stderr;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace chipfeed::target
