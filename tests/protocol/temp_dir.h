#pragma once
// A scratch directory for one test, removed with everything in it afterwards.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace chipfeed::protocol::testing {

using TTempDir = chipfeed::test::TTempFolder;

// Bytes that differ from block to block and from the padding byte, so that a misplaced or
// repeated block shows.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace chipfeed::protocol::testing
