#pragma once

#include <cstdint>
#include <string>

namespace chipfeed::bound {

// One directory record as read from a container.
struct TFileEntry {
  std::string m_Name;  // the name bytes as stored
  std::uint32_t m_DataOffset = 0;
  std::uint8_t m_Flags = 0;
  std::int32_t m_Size = -1;  // carried for listings, not used by extraction
  std::uint8_t m_CompressionLevel = 0;
  bool m_Encrypted = false;
};

}  // namespace chipfeed::bound
