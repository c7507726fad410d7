#include "xmodem_receiver.h"

#include "block_check.h"
#include "output_file.h"
#include "protocol_bytes.h"
#include "text_format.h"

#include <array>
#include <cstdio>
#include <span>

namespace chipfeed::target {

namespace {

constexpr std::size_t kHeaderSize = 2;  // block number and its complement
constexpr unsigned kNumberMask = 0xFF;
constexpr unsigned kComplementSum = 0xFF;
constexpr int kBitsPerByte = 8;

std::uint8_t request_byte(RequestMode mode) {
  switch (mode) {
    case RequestMode::crc: return kCrcRequest;
    case RequestMode::streaming: return kStreamingRequest;
    case RequestMode::checksum: break;
  }
  return kNak;
}

std::string request_name(RequestMode mode) {
  return mode == RequestMode::checksum ? "NAK" : std::string(1, static_cast<char>(request_byte(mode)));
}

std::string block_name(unsigned index, std::uint8_t number, std::size_t size) {
  return "block " + std::to_string(index) + " (number " + std::to_string(number) + ", " + std::to_string(size) +
         " bytes)";
}

}  // namespace

XmodemReceiver::XmodemReceiver(SerialLine& line, EventLog& log, const TargetOptions& options)
    : m_line(line),
      m_log(log),
      m_options(options),
      m_naks_left(options.m_nak_blocks),
      m_bad_replies_left(options.m_bad_reply_blocks),
      m_no_replies_left(options.m_no_reply_blocks),
      m_eot_naks_left(options.m_nak_eot) {}

StepResult XmodemReceiver::run() {
  if (auto settled = settle(); settled.m_outcome != Outcome::success) {
    return settled;
  }
  if (m_options.m_cancel_handshake) {
    return cancel("cancelled by the target instead of requesting the file (--cancel-handshake)");
  }

  const std::uint8_t request = request_byte(m_options.m_mode);
  Arrival arrival = Arrival::timeout;
  for (unsigned requests = 1;; ++requests) {
    if (const auto status = m_line.write_byte(request); status != LineStatus::ok) {
      return line_result(status, m_line, "requesting the file");
    }
    m_log.event("sent request " + request_name(m_options.m_mode) + " (" + std::to_string(requests) + ")");
    arrival = next_arrival(SerialLine::Clock::now() + m_options.m_request_interval);
    if (arrival != Arrival::timeout) {
      break;
    }
    if (m_options.m_request_limit != 0 && requests >= m_options.m_request_limit) {
      return {Outcome::failed, "no block came after " + std::to_string(requests) + " requests"};
    }
  }

  for (;;) {
    std::optional<StepResult> end;
    switch (arrival) {
      case Arrival::short_block: end = on_block(kShortBlockSize); break;
      case Arrival::long_block: end = on_block(kLongBlockSize); break;
      case Arrival::end_of_transfer: end = on_eot(); break;
      case Arrival::timeout:
        end = on_error("block " + std::to_string(m_blocks + 1) + ": nothing came within " +
                       std::to_string(kBlockWait.count()) + " ms");
        break;
      case Arrival::cancelled: m_line.discard_pending(); return {Outcome::failed, "cancelled by the sender (CAN CAN)"};
      case Arrival::stopped:
      case Arrival::line_failed: return line_result(m_last_line_status, m_line, "receiving the file");
    }
    if (end) {
      return *end;
    }
    arrival = next_arrival(SerialLine::Clock::now() + kBlockWait);
  }
}

StepResult XmodemReceiver::settle() {
  // The sender may have sent more handshake bytes before it saw the answer, and it drops
  // its input when the transfer starts: the first request has to come after both.
  const auto deadline = SerialLine::Clock::now() + m_options.m_settle;
  for (;;) {
    const auto read = m_line.read_byte(deadline);
    if (read.m_status == LineStatus::timeout) {
      return {Outcome::success, {}};
    }
    if (read.m_status != LineStatus::ok) {
      return line_result(read.m_status, m_line, "settling after the handshake");
    }
    if (read.m_byte == kFlashHandshake || read.m_byte == kEepromHandshake) {
      m_log.event("ignored handshake byte " + std::to_string(read.m_byte) + " (already in flight)");
    } else {
      note_stray(read.m_byte);
    }
  }
}

XmodemReceiver::Arrival XmodemReceiver::arrival_from(LineStatus status) {
  m_last_line_status = status;
  switch (status) {
    case LineStatus::timeout: return Arrival::timeout;
    case LineStatus::stopped: return Arrival::stopped;
    case LineStatus::ok:
    case LineStatus::failed: break;
  }
  return Arrival::line_failed;
}

XmodemReceiver::Arrival XmodemReceiver::next_arrival(SerialLine::Clock::time_point deadline) {
  std::optional<std::uint8_t> pending;
  for (;;) {
    std::uint8_t byte = 0;
    if (pending) {
      byte = *pending;
      pending.reset();
    } else {
      const auto read = m_line.read_byte(deadline);
      if (read.m_status != LineStatus::ok) {
        return arrival_from(read.m_status);
      }
      byte = read.m_byte;
    }
    switch (byte) {
      case kSoh: return Arrival::short_block;
      case kStx: return Arrival::long_block;
      case kEot: return Arrival::end_of_transfer;
      case kCan: {
        // A single CAN may be line noise; a cancel is two in a row.
        const auto next = m_line.read_byte_within(kInterByteTimeout);
        if (next.m_status == LineStatus::ok && next.m_byte == kCan) {
          return Arrival::cancelled;
        }
        if (next.m_status == LineStatus::stopped || next.m_status == LineStatus::failed) {
          return arrival_from(next.m_status);
        }
        note_stray(kCan);
        if (next.m_status == LineStatus::ok) {
          pending = next.m_byte;
        }
        break;
      }
      default: note_stray(byte); break;
    }
  }
}

std::optional<StepResult> XmodemReceiver::on_block(std::size_t size) {
  const unsigned index = m_blocks + 1;
  const bool crc = m_options.m_mode != RequestMode::checksum;
  const std::size_t check_size = crc ? 2 : 1;
  m_frame.resize(kHeaderSize + size + check_size);
  for (std::size_t got = 0; got < m_frame.size(); ++got) {
    const auto read = m_line.read_byte_within(kInterByteTimeout);
    if (read.m_status == LineStatus::timeout) {
      // The header byte counts as received: the sizes are those of the block on the line.
      return on_error("block " + std::to_string(index) + ": timed out after " + std::to_string(got + 1) + " of " +
                      std::to_string(m_frame.size() + 1) + " bytes");
    }
    if (read.m_status != LineStatus::ok) {
      return line_result(read.m_status, m_line, "receiving a block");
    }
    m_frame[got] = read.m_byte;
  }

  const std::uint8_t number = m_frame[0];
  const std::uint8_t complement = m_frame[1];
  const std::span<const std::uint8_t> data(m_frame.data() + kHeaderSize, size);
  const std::uint8_t* check = m_frame.data() + kHeaderSize + size;
  if (number + complement != kComplementSum) {
    return on_error("block " + std::to_string(index) + ": number " + std::to_string(number) + " and its complement " +
                    std::to_string(complement) + " do not match");
  }
  if (crc) {
    const std::uint16_t received = static_cast<std::uint16_t>((check[0] << kBitsPerByte) | check[1]);
    const std::uint16_t computed = block_crc16(data);
    if (received != computed) {
      char text[64];
      std::snprintf(text, sizeof text, ": bad CRC (received 0x%04x, computed 0x%04x)", received, computed);
      return on_error(block_name(index, number, size) + text);
    }
  } else {
    const std::uint8_t computed = block_checksum(data);
    if (check[0] != computed) {
      return on_error(block_name(index, number, size) + ": bad checksum (received " + hex_byte(check[0]) +
                      ", computed " + hex_byte(computed) + ")");
    }
  }

  if (number == (index & kNumberMask)) {
    return accept_block(index, number, size);
  }
  if (m_blocks > 0 && number == ((index - 1) & kNumberMask)) {
    // Our answer to it was lost or spoilt; the sender repeats a block it has in hand.
    if (m_options.m_mode == RequestMode::streaming) {
      m_log.event(block_name(index - 1, number, size) + ": repeated, dropped");
      return std::nullopt;
    }
    if (const auto status = reply(kAck); status != LineStatus::ok) {
      return line_result(status, m_line, "answering a block");
    }
    m_log.event(block_name(index - 1, number, size) + ": repeated, ACK, dropped");
    return std::nullopt;
  }
  m_log.event("block " + std::to_string(index) + ": number " + std::to_string(number) + " arrived, " +
              std::to_string(index & kNumberMask) + " expected");
  return cancel("block sequence lost at block " + std::to_string(index));
}

std::optional<StepResult> XmodemReceiver::accept_block(unsigned index, std::uint8_t number, std::size_t size) {
  const std::string name = block_name(index, number, size);
  if (m_options.m_cancel_block && *m_options.m_cancel_block == index) {
    return cancel("cancelled by the target at block " + std::to_string(index) + " (--cancel-block)");
  }
  if (auto naks = m_naks_left.find(index); naks != m_naks_left.end() && naks->second > 0) {
    --naks->second;
    if (const auto status = reply(kNak); status != LineStatus::ok) {
      return line_result(status, m_line, "answering a block");
    }
    const unsigned total = m_options.m_nak_blocks.at(index);
    m_log.event(name + ": NAK (injected, " + std::to_string(total - naks->second) + " of " + std::to_string(total) +
                "), dropped");
    return std::nullopt;
  }
  if (m_data.size() + size > kMaxFileSize) {
    return cancel("the file is larger than " + std::to_string(kMaxFileSize) + " bytes");
  }
  const auto* first = m_frame.data() + kHeaderSize;
  m_data.insert(m_data.end(), first, first + size);
  ++m_blocks;
  m_errors = 0;

  LineStatus status = LineStatus::ok;
  std::string event;
  if (m_bad_replies_left.erase(index) > 0) {
    status = reply(kBadReplyByte);
    event = name + ": kept, answered " + hex_byte(kBadReplyByte) + " instead of ACK (injected)";
  } else if (m_no_replies_left.erase(index) > 0) {
    event = name + ": kept, not answered (injected)";
  } else if (m_options.m_mode == RequestMode::streaming) {
    event = name + ": kept";
  } else {
    status = reply(kAck);
    event = name + ": ACK";
  }
  if (status != LineStatus::ok) {
    return line_result(status, m_line, "answering a block");
  }
  m_log.event(event);
  return std::nullopt;
}

std::optional<StepResult> XmodemReceiver::on_eot() {
  if (m_eot_naks_left > 0) {
    --m_eot_naks_left;
    if (const auto status = reply(kNak); status != LineStatus::ok) {
      return line_result(status, m_line, "answering EOT");
    }
    m_log.event("EOT: NAK (injected, " + std::to_string(m_options.m_nak_eot - m_eot_naks_left) + " of " +
                std::to_string(m_options.m_nak_eot) + ")");
    return std::nullopt;
  }
  if (m_options.m_cancel_eot) {
    return cancel("cancelled by the target at EOT (--cancel-eot)");
  }
  std::string summary = "received " + std::to_string(m_blocks) + (m_blocks == 1 ? " block, " : " blocks, ") +
                        std::to_string(m_data.size()) + " bytes";
  // The file is in place before the sender hears that it arrived, so a failure to write
  // it can still be told to the sender.
  if (m_options.m_output) {
    const OutputFile output(*m_options.m_output);
    if (auto error = output.write_whole(m_data); !error.empty()) {
      m_log.event("cannot write the output: " + error);
      return cancel("the output could not be written");
    }
    summary += ", written to " + output.path();
  } else {
    summary += ", not stored (no --output)";
  }
  if (const auto status = reply(kAck); status != LineStatus::ok) {
    return line_result(status, m_line, "answering EOT");
  }
  m_log.event("EOT: ACK");
  return StepResult{Outcome::success, summary};
}

std::optional<StepResult> XmodemReceiver::on_error(const std::string& what) {
  ++m_errors;
  if (m_options.m_mode == RequestMode::streaming) {
    m_log.event(what);
    return cancel("a block failed in streaming mode, which cannot repeat blocks");
  }
  if (m_errors >= kErrorLimit) {
    m_log.event(what);
    return cancel(std::to_string(m_errors) + " bad or missing blocks in a row");
  }
  // What is still coming from a spoilt block would be taken for the start of the next one.
  m_line.discard_pending();
  if (const auto status = reply(kNak); status != LineStatus::ok) {
    return line_result(status, m_line, "answering a bad block");
  }
  m_log.event(what + ", NAK (error " + std::to_string(m_errors) + " of " + std::to_string(kErrorLimit) + ")");
  return std::nullopt;
}

StepResult XmodemReceiver::cancel(const std::string& why) {
  m_line.discard_pending();
  std::array<std::uint8_t, kCancelCount> cancel_bytes{};
  cancel_bytes.fill(kCan);
  if (const auto status = m_line.write(cancel_bytes); status != LineStatus::ok) {
    return line_result(status, m_line, "cancelling the transfer");
  }
  m_log.event("sent CAN CAN CAN");
  return {Outcome::failed, why};
}

LineStatus XmodemReceiver::reply(std::uint8_t byte) {
  if (const auto status = m_line.pause(m_options.m_reply_delay_each); status != LineStatus::ok) {
    return status;
  }
  return m_line.write_byte(byte);
}

void XmodemReceiver::note_stray(std::uint8_t byte) {
  if (m_stray_logged >= kStrayLogLimit) {
    return;
  }
  ++m_stray_logged;
  if (byte == kFlashHandshake || byte == kEepromHandshake) {
    m_log.event("ignored stray handshake byte " + std::to_string(byte));
  } else {
    m_log.event("ignored stray byte " + hex_byte(byte));
  }
  if (m_stray_logged == kStrayLogLimit) {
    m_log.event("further stray bytes are not logged");
  }
}

}  // namespace chipfeed::target
