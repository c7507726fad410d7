/*
 * Builds the bytes a sender would put on the line, so tests can feed the target. Pattern makes
 * repeatable pseudo-random data, ReferenceCrc16 computes the check bit by bit, and MakeBlock wraps
 * data in a numbered block carrying either check.
 */
#include "tests/tools/xmodem_frames.h"

namespace chipfeed::target::test {

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> data(size);
  // The seed is mixed into a fixed start value, so each seed gives a different sequence that is
  // the same every run. Only the top byte of each step is kept.
  std::uint32_t state = 2166136261u ^ seed;
  for (auto& byte : data) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return data;
}

std::uint16_t ReferenceCrc16(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0;
  for (const std::uint8_t byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = (crc & 0x8000u) != 0;
      const bool in = ((byte >> bit) & 1u) != 0;
      crc = (crc << 1) & 0xFFFFu;
      // The polynomial is applied when the bit shifted out of the top differs from the incoming
      // data bit: MSB first, starting from zero.
      if (top != in) {
        crc ^= 0x1021u;
      }
    }
  }
  return static_cast<std::uint16_t>(crc);
}

std::vector<std::uint8_t> MakeBlock(std::uint8_t number, std::span<const std::uint8_t> data, TCheck check) {
  std::vector<std::uint8_t> frame;
  // Any size other than 1024 gets SOH, and nothing here pads short data up to 128.
  frame.push_back(data.size() == kLongBlock ? kStx : kSoh);
  frame.push_back(number);
  // Example: block 1 is sent as 0x01 followed by 0xFE.
  frame.push_back(static_cast<std::uint8_t>(255 - number));
  frame.insert(frame.end(), data.begin(), data.end());
  if (check == TCheck::Crc) {
    const std::uint16_t crc = ReferenceCrc16(data);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  } else {
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : data) {
      sum = static_cast<std::uint8_t>(sum + byte);
    }
    frame.push_back(sum);
  }
  return frame;
}

}  // namespace chipfeed::target::test
