#include "loader_handshake.h"

#include "protocol_bytes.h"
#include "text_format.h"

namespace chipfeed::target {

LoaderHandshake::LoaderHandshake(SerialLine& line, EventLog& log, const TargetOptions& options) noexcept
    : m_line(line), m_log(log), m_options(options) {}

StepResult LoaderHandshake::run() {
  unsigned junk_sent = 0;
  for (;;) {
    const auto read = m_line.read_byte(SerialLine::Clock::time_point::max());
    if (read.m_status != LineStatus::ok) {
      return line_result(read.m_status, m_line, "waiting for the handshake");
    }
    const std::uint8_t byte = read.m_byte;
    if (byte != kFlashHandshake && byte != kEepromHandshake) {
      m_log.event("ignored byte " + hex_byte(byte) + " during the handshake");
      continue;
    }
    const char* kind = byte == kFlashHandshake ? "flash image" : "EEPROM image";
    if (m_options.m_silent) {
      m_log.event("handshake byte " + std::to_string(byte) + " received (" + kind + "), not answered (silent)");
      continue;
    }
    m_log.event("handshake byte " + std::to_string(byte) + " received (" + kind + ")");

    if (junk_sent < m_options.m_junk) {
      if (const auto status = m_line.write_byte(kJunkByte); status != LineStatus::ok) {
        return line_result(status, m_line, "answering the handshake");
      }
      ++junk_sent;
      m_log.event("answered with junk byte " + hex_byte(kJunkByte) + " (" + std::to_string(junk_sent) + " of " +
                  std::to_string(m_options.m_junk) + ")");
      continue;
    }
    if (m_options.m_reply_delay.count() > 0) {
      m_log.event("waiting " + std::to_string(m_options.m_reply_delay.count()) + " ms before the answer");
      if (const auto status = m_line.pause(m_options.m_reply_delay); status != LineStatus::ok) {
        return line_result(status, m_line, "delaying the handshake answer");
      }
    }
    const std::uint8_t reply = m_options.m_reply.value_or(byte);
    if (const auto status = m_line.write_byte(reply); status != LineStatus::ok) {
      return line_result(status, m_line, "answering the handshake");
    }
    m_log.event("handshake answered with " + std::to_string(reply));
    return {Outcome::success, {}};
  }
}

}  // namespace chipfeed::target
