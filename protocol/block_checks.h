#pragma once
// The two checks an XModem block carries after its data: the 8-bit arithmetic checksum and
// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final xor).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace chipfeed::protocol {

inline constexpr std::uint16_t kCrc16Polynomial = 0x1021;
inline constexpr std::size_t kCrc16TableSize = 256;

// Entry i is the CRC of the single byte i, most significant bit first.
constexpr std::array<std::uint16_t, kCrc16TableSize> MakeCrc16Table() {
  std::array<std::uint16_t, kCrc16TableSize> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint32_t crc = static_cast<std::uint32_t>(i) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ kCrc16Polynomial : crc << 1;
      crc &= 0xFFFFu;
    }
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

inline constexpr std::array<std::uint16_t, kCrc16TableSize> kCrc16Table = MakeCrc16Table();

// Adds one byte to a running checksum; the sum is not reduced between bytes, only its low
// eight bits go on the line.
constexpr std::uint32_t ChecksumUpdate(std::uint8_t byte, std::uint32_t sum) { return sum + byte; }

// One step of the table-driven CRC. This form feeds the byte in at the low end, so a block's
// CRC needs two trailing zero steps (see BlockCrc16).
constexpr std::uint16_t Crc16Update(std::uint8_t byte, std::uint16_t crc) {
  return static_cast<std::uint16_t>(kCrc16Table[crc >> 8] ^ static_cast<std::uint16_t>(crc << 8) ^ byte);
}

// The checksum of a whole block (padding included); the low eight bits are the check byte.
std::uint32_t BlockChecksum(std::span<const std::uint8_t> block);

// The CRC of a whole block: every byte, then two zero steps. Sent high byte first.
std::uint16_t BlockCrc16(std::span<const std::uint8_t> block);

}  // namespace chipfeed::protocol
