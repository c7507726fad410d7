/*
 * Plays the target loader's half of the handshake on a TSerialLine, logging every byte it sees and
 * every answer it sends. The options shape the answer: silence, junk answers first, a delay, or a
 * fixed reply byte instead of the echo.
 */
#include "tools/target/loader_handshake.h"

#include "tools/target/protocol_bytes.h"
#include "tools/target/text_format.h"

namespace chipfeed::target {

TLoaderHandshake::TLoaderHandshake(TSerialLine& line, TEventLog& log, const TTargetOptions& options) noexcept
    : m_line(line), m_log(log), m_options(options) {}

TStepResult TLoaderHandshake::Run() {
  unsigned junkSent = 0;
  for (;;) {
    const auto read = m_line.ReadByte(TSerialLine::Clock::time_point::max());
    if (read.Status != TLineStatus::Ok) {
      return LineResult(read.Status, m_line, "waiting for the handshake");
    }
    const std::uint8_t byte = read.Byte;
    // Any other byte is logged and skipped, so noise before the handshake never ends the wait.
    if (byte != kFlashHandshake && byte != kEepromHandshake) {
      m_log.Event("ignored byte " + HexByte(byte) + " during the handshake");
      continue;
    }
    const char* kind = byte == kFlashHandshake ? "flash image" : "EEPROM image";
    // In silent mode every handshake byte is only logged, so Run then returns only when the line
    // stops or fails.
    if (m_options.Silent) {
      m_log.Event("handshake byte " + std::to_string(byte) + " received (" + kind + "), not answered (silent)");
      continue;
    }
    m_log.Event("handshake byte " + std::to_string(byte) + " received (" + kind + ")");

    // The first Junk handshakes get kJunkByte and the wait goes on: with Junk 2, the third
    // handshake byte gets the real reply.
    if (junkSent < m_options.Junk) {
      if (const auto status = m_line.WriteByte(kJunkByte); status != TLineStatus::Ok) {
        return LineResult(status, m_line, "answering the handshake");
      }
      ++junkSent;
      m_log.Event("answered with junk byte " + HexByte(kJunkByte) + " (" + std::to_string(junkSent) + " of " +
                  std::to_string(m_options.Junk) + ")");
      continue;
    }
    if (m_options.ReplyDelay.count() > 0) {
      m_log.Event("waiting " + std::to_string(m_options.ReplyDelay.count()) + " ms before the answer");
      if (const auto status = m_line.Pause(m_options.ReplyDelay); status != TLineStatus::Ok) {
        return LineResult(status, m_line, "delaying the handshake answer");
      }
    }
    // Without a fixed reply the handshake byte itself is echoed, 123 for 123.
    const std::uint8_t reply = m_options.Reply.value_or(byte);
    if (const auto status = m_line.WriteByte(reply); status != TLineStatus::Ok) {
      return LineResult(status, m_line, "answering the handshake");
    }
    m_log.Event("handshake answered with " + std::to_string(reply));
    return {TOutcome::Success, {}};
  }
}

}  // namespace chipfeed::target
