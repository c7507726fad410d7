#pragma once

#include <cstdint>
#include <string>

namespace chipfeed::target {

// "0x1a": how the log shows a byte that is not a number of the protocol.
std::string HexByte(std::uint8_t byte);

}  // namespace chipfeed::target
