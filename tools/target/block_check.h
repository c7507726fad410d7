#pragma once

#include <cstdint>
#include <span>

namespace chipfeed::target {

// The 8-bit arithmetic sum of the data bytes, as classic XModem carries it.
std::uint8_t BlockChecksum(std::span<const std::uint8_t> data) noexcept;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// XModem-CRC sends it high byte first.
std::uint16_t BlockCrc16(std::span<const std::uint8_t> data) noexcept;

}  // namespace chipfeed::target
