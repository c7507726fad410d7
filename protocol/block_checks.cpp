/*
 * Builds a block's arithmetic checksum and CRC-16/XMODEM from the per-byte steps in the header,
 * with the table checked at compile time.
 */
#include "protocol/block_checks.h"

namespace chipfeed::protocol {

static_assert(kCrc16Table[0] == 0x0000 && kCrc16Table[1] == kCrc16Polynomial && kCrc16Table[255] == 0x1EF0,
              "the CRC table must be the MSB-first table of polynomial 0x1021");

std::uint32_t BlockChecksum(std::span<const std::uint8_t> block) {
  std::uint32_t sum = 0;
  for (std::uint8_t byte : block) sum = ChecksumUpdate(byte, sum);
  return sum;
}

std::uint16_t BlockCrc16(std::span<const std::uint8_t> block) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : block) crc = Crc16Update(byte, crc);
  // Two zero steps flush the last data bytes through the table; an empty block gives 0.
  crc = Crc16Update(0, crc);
  return Crc16Update(0, crc);
}

}  // namespace chipfeed::protocol
