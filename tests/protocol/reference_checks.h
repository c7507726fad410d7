#pragma once
// Plain bit-by-bit versions of the XModem block checks, written straight from the published
// definitions, to check the engine's table-driven code against.

#include <cstdint>
#include <span>

namespace chipfeed::protocol::testing {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final xor.
inline std::uint16_t BitwiseCrc16Xmodem(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

inline std::uint8_t ArithmeticChecksum8(std::span<const std::uint8_t> data) {
  unsigned sum = 0;
  for (std::uint8_t byte : data) sum += byte;
  return static_cast<std::uint8_t>(sum & 0xFF);
}

}  // namespace chipfeed::protocol::testing
