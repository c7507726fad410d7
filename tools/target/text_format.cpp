/*
 * Formats a byte as "0x" and two lowercase hex digits for log messages.
 */
#include "tools/target/text_format.h"

#include <cstdio>

namespace chipfeed::target {

std::string HexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(byte));
  return text;
}

}  // namespace chipfeed::target
