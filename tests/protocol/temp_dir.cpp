/*
 * Produces repeatable pseudo-random bytes from a seed. Any 26 is turned into 27, so no data byte
 * equals the padding byte.
 */
#include "tests/protocol/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace chipfeed::protocol::testing {

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) {
    int v = byte(random);
    if (v == 26) v = 27;  // keep the padding byte out of the data
    b = static_cast<std::uint8_t>(v);
  }
  return out;
}

}  // namespace chipfeed::protocol::testing
