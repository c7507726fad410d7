#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chipfeed::target::test {

// Bytes on the line, written out here so the tests do not share them with the target.
inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kCrcRequest = 'C';
inline constexpr std::uint8_t kStreamingRequest = 'G';
inline constexpr std::uint8_t kFlashHandshake = 123;
inline constexpr std::uint8_t kEepromHandshake = 124;
inline constexpr std::uint8_t kPadding = 0x1A;
inline constexpr std::size_t kShortBlock = 128;
inline constexpr std::size_t kLongBlock = 1024;

enum class TCheck { Checksum, Crc };

// Deterministic data that differs from block to block.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed);

// A block as a sender puts it on the line: header (SOH for 128 bytes, STX for 1024),
// number, complement, data, then checksum or CRC-16 high byte first.
std::vector<std::uint8_t> MakeBlock(std::uint8_t number, std::span<const std::uint8_t> data, TCheck check);

// CRC-16/XMODEM computed the way the textbook writes it, bit by bit, independently of the target.
std::uint16_t ReferenceCrc16(std::span<const std::uint8_t> data);

}  // namespace chipfeed::target::test
