/*
 * Receives one XModem transfer over a TSerialLine. Run waits out the settle time and sends the
 * request byte until something arrives. It then hands each arrival to OnBlock or OnEot until one
 * of them returns a result. OnBlock checks a frame in m_frame, and AcceptBlock appends the data to
 * m_data and answers. The fault options are copied into counters that are used up as they fire, so
 * one object serves only one transfer.
 */
#include "tools/target/xmodem_receiver.h"

#include "tools/target/block_check.h"
#include "tools/target/output_file.h"
#include "tools/target/protocol_bytes.h"
#include "tools/target/text_format.h"

#include <array>
#include <cstdio>
#include <span>

namespace chipfeed::target {

namespace {

constexpr std::size_t kHeaderSize = 2;  // block number and its complement
constexpr unsigned kNumberMask = 0xFF;
constexpr unsigned kComplementSum = 0xFF;
constexpr int kBitsPerByte = 8;

// Checksum mode asks with NAK; the two CRC modes use their own request bytes.
std::uint8_t RequestByte(TRequestMode mode) {
  switch (mode) {
    case TRequestMode::Crc: return kCrcRequest;
    case TRequestMode::Streaming: return kStreamingRequest;
    case TRequestMode::Checksum: break;
  }
  return kNak;
}

std::string RequestName(TRequestMode mode) {
  // NAK is logged by name; the other request bytes are logged as their character.
  return mode == TRequestMode::Checksum ? "NAK" : std::string(1, static_cast<char>(RequestByte(mode)));
}

// index counts blocks from 1 without wrapping, while number is the byte from the line, so block
// 257 shows as number 1.
std::string BlockName(unsigned index, std::uint8_t number, std::size_t size) {
  return "block " + std::to_string(index) + " (number " + std::to_string(number) + ", " + std::to_string(size) +
         " bytes)";
}

}  // namespace

TXmodemReceiver::TXmodemReceiver(TSerialLine& line, TEventLog& log, const TTargetOptions& options)
    : m_line(line),
      m_log(log),
      m_options(options),
      m_naksLeft(options.NakBlocks),
      m_badRepliesLeft(options.BadReplyBlocks),
      m_noRepliesLeft(options.NoReplyBlocks),
      m_eotNaksLeft(options.NakEot) {}

TStepResult TXmodemReceiver::Run() {
  // A failed or interrupted settle ends the transfer before any request is sent.
  if (auto settled = Settle(); settled.Outcome != TOutcome::Success) {
    return settled;
  }
  if (m_options.CancelHandshake) {
    return Cancel("cancelled by the target instead of requesting the file (--cancel-handshake)");
  }

  const std::uint8_t request = RequestByte(m_options.Mode);
  TArrival arrival = TArrival::Timeout;
  // Stray bytes do not end the wait, because NextArrival keeps reading until its deadline. Any
  // other arrival, Stopped and LineFailed included, leaves this loop and is handled below. With
  // RequestLimit 0 the requests repeat until something arrives.
  for (unsigned requests = 1;; ++requests) {
    if (const auto status = m_line.WriteByte(request); status != TLineStatus::Ok) {
      return LineResult(status, m_line, "requesting the file");
    }
    m_log.Event("sent request " + RequestName(m_options.Mode) + " (" + std::to_string(requests) + ")");
    arrival = NextArrival(TSerialLine::Clock::now() + m_options.RequestInterval);
    if (arrival != TArrival::Timeout) {
      break;
    }
    if (m_options.RequestLimit != 0 && requests >= m_options.RequestLimit) {
      return {TOutcome::Failed, "no block came after " + std::to_string(requests) + " requests"};
    }
  }

  // Each pass handles one arrival. A handler that returns nothing means the transfer goes on, and
  // the next arrival is awaited for up to kBlockWait.
  for (;;) {
    std::optional<TStepResult> end;
    switch (arrival) {
      case TArrival::ShortBlock: end = OnBlock(kShortBlockSize); break;
      case TArrival::LongBlock: end = OnBlock(kLongBlockSize); break;
      case TArrival::EndOfTransfer: end = OnEot(); break;
      case TArrival::Timeout:
        // A wait that ends with no block goes through OnError like a bad block.
        end = OnError("block " + std::to_string(m_blocks + 1) + ": nothing came within " +
                      std::to_string(kBlockWait.count()) + " ms");
        break;
      // Pending input, such as the rest of the sender's CAN burst, is dropped before returning.
      case TArrival::Cancelled: m_line.DiscardPending(); return {TOutcome::Failed, "cancelled by the sender (CAN CAN)"};
      case TArrival::Stopped:
      case TArrival::LineFailed: return LineResult(m_lastLineStatus, m_line, "receiving the file");
    }
    if (end) {
      return *end;
    }
    arrival = NextArrival(TSerialLine::Clock::now() + kBlockWait);
  }
}

TStepResult TXmodemReceiver::Settle() {
  // The sender may have sent more handshake bytes before it saw the answer, and it drops
  // its input when the transfer starts: the first request has to come after both.
  const auto deadline = TSerialLine::Clock::now() + m_options.Settle;
  // The deadline is fixed before the loop, so bytes that keep coming do not extend the settle
  // time. Only its silent end counts as success.
  for (;;) {
    const auto read = m_line.ReadByte(deadline);
    if (read.Status == TLineStatus::Timeout) {
      return {TOutcome::Success, {}};
    }
    if (read.Status != TLineStatus::Ok) {
      return LineResult(read.Status, m_line, "settling after the handshake");
    }
    if (read.Byte == kFlashHandshake || read.Byte == kEepromHandshake) {
      m_log.Event("ignored handshake byte " + std::to_string(read.Byte) + " (already in flight)");
    } else {
      NoteStray(read.Byte);
    }
  }
}

TXmodemReceiver::TArrival TXmodemReceiver::ArrivalFrom(TLineStatus status) {
  // Only statuses other than Ok reach here. The status is kept so that Run can report it through
  // LineResult.
  m_lastLineStatus = status;
  switch (status) {
    case TLineStatus::Timeout: return TArrival::Timeout;
    case TLineStatus::Stopped: return TArrival::Stopped;
    case TLineStatus::Ok:
    case TLineStatus::Failed: break;
  }
  return TArrival::LineFailed;
}

TXmodemReceiver::TArrival TXmodemReceiver::NextArrival(TSerialLine::Clock::time_point deadline) {
  // Holds the byte read after a lone CAN so that it is examined next instead of being lost. For
  // example, CAN followed by SOH still starts a short block.
  std::optional<std::uint8_t> pending;
  for (;;) {
    std::uint8_t byte = 0;
    if (pending) {
      byte = *pending;
      pending.reset();
    } else {
      // Every read uses the same deadline, so stray bytes do not extend the wait.
      const auto read = m_line.ReadByte(deadline);
      if (read.Status != TLineStatus::Ok) {
        return ArrivalFrom(read.Status);
      }
      byte = read.Byte;
    }
    switch (byte) {
      case kSoh: return TArrival::ShortBlock;
      case kStx: return TArrival::LongBlock;
      case kEot: return TArrival::EndOfTransfer;
      case kCan: {
        // A single CAN may be line noise; a cancel is two in a row.
        const auto next = m_line.ReadByteWithin(kInterByteTimeout);
        if (next.Status == TLineStatus::Ok && next.Byte == kCan) {
          return TArrival::Cancelled;
        }
        if (next.Status == TLineStatus::Stopped || next.Status == TLineStatus::Failed) {
          return ArrivalFrom(next.Status);
        }
        // A lone CAN followed by a timeout counts as stray too, and the wait goes on until the
        // original deadline.
        NoteStray(kCan);
        if (next.Status == TLineStatus::Ok) {
          pending = next.Byte;
        }
        break;
      }
      default: NoteStray(byte); break;
    }
  }
}

std::optional<TStepResult> TXmodemReceiver::OnBlock(std::size_t size) {
  const unsigned index = m_blocks + 1;
  const bool crc = m_options.Mode != TRequestMode::Checksum;
  const std::size_t checkSize = crc ? 2 : 1;
  // After the header byte the frame holds the block number, its complement, the data, and one
  // checksum byte or two CRC bytes.
  m_frame.resize(kHeaderSize + size + checkSize);
  for (std::size_t got = 0; got < m_frame.size(); ++got) {
    const auto read = m_line.ReadByteWithin(kInterByteTimeout);
    if (read.Status == TLineStatus::Timeout) {
      // The header byte counts as received: the sizes are those of the block on the line.
      return OnError("block " + std::to_string(index) + ": timed out after " + std::to_string(got + 1) + " of " +
                     std::to_string(m_frame.size() + 1) + " bytes");
    }
    if (read.Status != TLineStatus::Ok) {
      return LineResult(read.Status, m_line, "receiving a block");
    }
    m_frame[got] = read.Byte;
  }

  const std::uint8_t number = m_frame[0];
  const std::uint8_t complement = m_frame[1];
  const std::span<const std::uint8_t> data(m_frame.data() + kHeaderSize, size);
  const std::uint8_t* check = m_frame.data() + kHeaderSize + size;
  // Both bytes are promoted to int, so the sum cannot wrap. Number 3 with complement 252 gives 255
  // and passes.
  if (number + complement != kComplementSum) {
    return OnError("block " + std::to_string(index) + ": number " + std::to_string(number) + " and its complement " +
                   std::to_string(complement) + " do not match");
  }
  if (crc) {
    // The CRC arrives high byte first.
    const std::uint16_t received = static_cast<std::uint16_t>((check[0] << kBitsPerByte) | check[1]);
    const std::uint16_t computed = BlockCrc16(data);
    if (received != computed) {
      char text[64];
      std::snprintf(text, sizeof text, ": bad CRC (received 0x%04x, computed 0x%04x)", received, computed);
      return OnError(BlockName(index, number, size) + text);
    }
  } else {
    const std::uint8_t computed = BlockChecksum(data);
    if (check[0] != computed) {
      return OnError(BlockName(index, number, size) + ": bad checksum (received " + HexByte(check[0]) + ", computed " +
                     HexByte(computed) + ")");
    }
  }

  // The expected number is the unwrapped index masked to a byte: block 256 must carry number 0,
  // and block 257 number 1.
  if (number == (index & kNumberMask)) {
    return AcceptBlock(index, number, size);
  }
  // With 5 blocks kept (index 6), a block numbered 5 is such a repeat. Before the first block is
  // kept there is nothing to repeat.
  if (m_blocks > 0 && number == ((index - 1) & kNumberMask)) {
    // Our answer to it was lost or spoilt; the sender repeats a block it has in hand.
    if (m_options.Mode == TRequestMode::Streaming) {
      m_log.Event(BlockName(index - 1, number, size) + ": repeated, dropped");
      return std::nullopt;
    }
    if (const auto status = Reply(kAck); status != TLineStatus::Ok) {
      return LineResult(status, m_line, "answering a block");
    }
    m_log.Event(BlockName(index - 1, number, size) + ": repeated, ACK, dropped");
    return std::nullopt;
  }
  m_log.Event("block " + std::to_string(index) + ": number " + std::to_string(number) + " arrived, " +
              std::to_string(index & kNumberMask) + " expected");
  // A NAK cannot resolve any other number, so the transfer is cancelled.
  return Cancel("block sequence lost at block " + std::to_string(index));
}

std::optional<TStepResult> TXmodemReceiver::AcceptBlock(unsigned index, std::uint8_t number, std::size_t size) {
  const std::string name = BlockName(index, number, size);
  // Order matters here. A cancel block is cancelled even when NAKs are also injected for it, and
  // injected NAKs fire before the size check.
  if (m_options.CancelBlock && *m_options.CancelBlock == index) {
    return Cancel("cancelled by the target at block " + std::to_string(index) + " (--cancel-block)");
  }
  // Injected NAKs leave m_blocks unchanged, so the resent block arrives with the same index. If
  // block 4 has two NAKs, its first arrival is logged as 1 of 2, the second as 2 of 2, and the
  // third is kept.
  if (auto naks = m_naksLeft.find(index); naks != m_naksLeft.end() && naks->second > 0) {
    --naks->second;
    if (const auto status = Reply(kNak); status != TLineStatus::Ok) {
      return LineResult(status, m_line, "answering a block");
    }
    const unsigned total = m_options.NakBlocks.at(index);
    m_log.Event(name + ": NAK (injected, " + std::to_string(total - naks->second) + " of " + std::to_string(total) +
                "), dropped");
    return std::nullopt;
  }
  // Checked before appending, so m_data never grows past kMaxFileSize.
  if (m_data.size() + size > kMaxFileSize) {
    return Cancel("the file is larger than " + std::to_string(kMaxFileSize) + " bytes");
  }
  const auto* first = m_frame.data() + kHeaderSize;
  m_data.insert(m_data.end(), first, first + size);
  ++m_blocks;
  // A kept block ends a run of errors, so kErrorLimit counts only consecutive failures.
  m_errors = 0;

  TLineStatus status = TLineStatus::Ok;
  std::string event;
  // erase makes each of these faults fire once per block. The block is kept regardless, so if the
  // sender repeats it, OnBlock takes it as a repeat of the kept block.
  if (m_badRepliesLeft.erase(index) > 0) {
    status = Reply(kBadReplyByte);
    event = name + ": kept, answered " + HexByte(kBadReplyByte) + " instead of ACK (injected)";
  } else if (m_noRepliesLeft.erase(index) > 0) {
    event = name + ": kept, not answered (injected)";
  } else if (m_options.Mode == TRequestMode::Streaming) {
    event = name + ": kept";
  } else {
    status = Reply(kAck);
    event = name + ": ACK";
  }
  if (status != TLineStatus::Ok) {
    return LineResult(status, m_line, "answering a block");
  }
  m_log.Event(event);
  return std::nullopt;
}

std::optional<TStepResult> TXmodemReceiver::OnEot() {
  // EOT NAKs count down like block NAKs. With NakEot 2, the first two EOTs are NAKed and logged as
  // 1 of 2 and 2 of 2, and the third EOT ends the transfer.
  if (m_eotNaksLeft > 0) {
    --m_eotNaksLeft;
    if (const auto status = Reply(kNak); status != TLineStatus::Ok) {
      return LineResult(status, m_line, "answering EOT");
    }
    m_log.Event("EOT: NAK (injected, " + std::to_string(m_options.NakEot - m_eotNaksLeft) + " of " +
                std::to_string(m_options.NakEot) + ")");
    return std::nullopt;
  }
  if (m_options.CancelEot) {
    return Cancel("cancelled by the target at EOT (--cancel-eot)");
  }
  std::string summary = "received " + std::to_string(m_blocks) + (m_blocks == 1 ? " block, " : " blocks, ") +
                        std::to_string(m_data.size()) + " bytes";
  // The file is in place before the sender hears that it arrived, so a failure to write
  // it can still be told to the sender.
  if (m_options.Output) {
    const TOutputFile output(*m_options.Output);
    if (auto error = output.WriteWhole(m_data); !error.empty()) {
      m_log.Event("cannot write the output: " + error);
      return Cancel("the output could not be written");
    }
    summary += ", written to " + output.Path();
  } else {
    summary += ", not stored (no --output)";
  }
  if (const auto status = Reply(kAck); status != TLineStatus::Ok) {
    return LineResult(status, m_line, "answering EOT");
  }
  m_log.Event("EOT: ACK");
  return TStepResult{TOutcome::Success, summary};
}

std::optional<TStepResult> TXmodemReceiver::OnError(const std::string& what) {
  ++m_errors;
  if (m_options.Mode == TRequestMode::Streaming) {
    m_log.Event(what);
    return Cancel("a block failed in streaming mode, which cannot repeat blocks");
  }
  // m_errors is raised before this check, so errors 1 to 9 are NAKed and the tenth cancels.
  if (m_errors >= kErrorLimit) {
    m_log.Event(what);
    return Cancel(std::to_string(m_errors) + " bad or missing blocks in a row");
  }
  // What is still coming from a spoilt block would be taken for the start of the next one.
  m_line.DiscardPending();
  if (const auto status = Reply(kNak); status != TLineStatus::Ok) {
    return LineResult(status, m_line, "answering a bad block");
  }
  m_log.Event(what + ", NAK (error " + std::to_string(m_errors) + " of " + std::to_string(kErrorLimit) + ")");
  return std::nullopt;
}

TStepResult TXmodemReceiver::Cancel(const std::string& why) {
  // Incoming input is dropped first, and the CAN bytes go out without the ReplyDelayEach pause
  // that Reply adds.
  m_line.DiscardPending();
  std::array<std::uint8_t, kCancelCount> cancelBytes{};
  cancelBytes.fill(kCan);
  if (const auto status = m_line.Write(cancelBytes); status != TLineStatus::Ok) {
    return LineResult(status, m_line, "cancelling the transfer");
  }
  m_log.Event("sent CAN CAN CAN");
  return {TOutcome::Failed, why};
}

TLineStatus TXmodemReceiver::Reply(std::uint8_t byte) {
  // Every ACK and NAK waits ReplyDelayEach first. A stop or failure during the pause is returned
  // without writing.
  if (const auto status = m_line.Pause(m_options.ReplyDelayEach); status != TLineStatus::Ok) {
    return status;
  }
  return m_line.WriteByte(byte);
}

void TXmodemReceiver::NoteStray(std::uint8_t byte) {
  // The counter lives in the object, so the limit holds per transfer. The first 32 stray bytes are
  // logged, the notice follows the 32nd, and later stray bytes are dropped silently.
  if (m_strayLogged >= kStrayLogLimit) {
    return;
  }
  ++m_strayLogged;
  if (byte == kFlashHandshake || byte == kEepromHandshake) {
    m_log.Event("ignored stray handshake byte " + std::to_string(byte));
  } else {
    m_log.Event("ignored stray byte " + HexByte(byte));
  }
  if (m_strayLogged == kStrayLogLimit) {
    m_log.Event("further stray bytes are not logged");
  }
}

}  // namespace chipfeed::target
