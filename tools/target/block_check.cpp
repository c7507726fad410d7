/*
 * Computes the two XModem block checks over a block's data bytes; an empty block gives 0 for both.
 */
#include "tools/target/block_check.h"

namespace chipfeed::target {

namespace {

constexpr std::uint16_t kCrcPolynomial = 0x1021;
constexpr std::uint16_t kCrcTopBit = 0x8000;
constexpr int kBitsPerByte = 8;

}  // namespace

std::uint8_t BlockChecksum(std::span<const std::uint8_t> data) noexcept {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : data) {
    // Wraps modulo 256: 0xFF plus 0x02 leaves 0x01.
    sum = static_cast<std::uint8_t>(sum + byte);
  }
  return sum;
}

std::uint16_t BlockCrc16(std::span<const std::uint8_t> data) noexcept {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : data) {
    // Each byte enters the top of the register, then eight shifts feed the polynomial back
    // whenever a 1 leaves bit 15.
    crc = static_cast<std::uint16_t>(crc ^ (byte << kBitsPerByte));
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
      crc = (crc & kCrcTopBit) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ kCrcPolynomial)
                                    : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

}  // namespace chipfeed::target
