/*
 * Splits the captured trace text into complete lines without their timestamp head. Each call
 * rescans all of m_text, so earlier lines come back again, and text after the last newline is left
 * out.
 */
#include "tests/support/trace_capture.h"

#include <regex>

namespace chipfeed::test {

std::vector<std::string> TTraceCapture::Lines() {
  TakeWritten();
  static const std::regex kHead("chipfeed-trace [0-9]+\\.[0-9]{3} (.*)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n', start)) {
    const std::string line = m_text.substr(start, end - start);
    std::smatch match;
    lines.push_back(std::regex_match(line, match, kHead) ? match[1].str() : "no head: " + line);
    start = end + 1;
  }
  return lines;
}

}  // namespace chipfeed::test
