/*
 * Writes timestamped event lines to a stdio stream and flushes each, so the log stays current even
 * when the target is killed.
 */
#include "tools/target/event_log.h"

#include <string>

namespace chipfeed::target {

TEventLog::TEventLog(std::FILE* sink) noexcept : m_sink(sink) {}

void TEventLog::Event(std::string_view text) {
  using namespace std::chrono;
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - m_start).count();
  char stamp[32];
  // Milliseconds are split into seconds and a three-digit fraction: 412 ms gives "[   0.412] ".
  std::snprintf(stamp, sizeof stamp, "[%4lld.%03lld] ", static_cast<long long>(elapsed / 1000),
                static_cast<long long>(elapsed % 1000));
  // Built whole and written at once, so lines never interleave half-way.
  std::string line = stamp;
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), m_sink);
  std::fflush(m_sink);
}

}  // namespace chipfeed::target
