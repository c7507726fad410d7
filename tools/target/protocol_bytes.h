#pragma once

#include <cstddef>
#include <cstdint>

namespace chipfeed::target {

// Bytes of the loader handshake.
inline constexpr std::uint8_t kFlashHandshake = 123;   // "{"
inline constexpr std::uint8_t kEepromHandshake = 124;  // "|"
// What --junk answers before the real reply: any byte that is not a handshake byte.
inline constexpr std::uint8_t kJunkByte = 0x55;

// XModem line bytes (the classic XModem, XModem-CRC, XModem-1K and XModem-G descriptions).
inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kCrcRequest = 'C';
inline constexpr std::uint8_t kStreamingRequest = 'G';
// What --bad-reply-block answers instead of ACK: neither ACK, NAK nor CAN.
inline constexpr std::uint8_t kBadReplyByte = 0x3F;

inline constexpr std::size_t kShortBlockSize = 128;
inline constexpr std::size_t kLongBlockSize = 1024;
// Classic receivers send at least two CANs so that one lost or garbled CAN cannot
// leave the sender running; three is what most of them send.
inline constexpr std::size_t kCancelCount = 3;

}  // namespace chipfeed::target
