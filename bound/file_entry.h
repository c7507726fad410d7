#pragma once

#include <cstdint>
#include <string>

namespace chipfeed::bound {

// One directory record as read from a container.
struct TFileEntry {
  std::string Name;  // the name bytes as stored
  std::uint32_t DataOffset = 0;
  std::uint8_t Flags = 0;
  std::int32_t Size = -1;  // carried for listings, not used by extraction
  std::uint8_t CompressionLevel = 0;
  bool Encrypted = false;
};

}  // namespace chipfeed::bound
