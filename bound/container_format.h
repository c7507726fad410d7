#pragma once

#include <cstddef>
#include <cstdint>

// Layout of the container appended to an executable. All numbers are little-endian.
//
//   ... executable ... | container (S bytes) | S (u32) | trailer signature (u32)
//
// Inside the container the last 14 bytes are the central information; the directory and
// the data records lie wherever their offsets say.
namespace chipfeed::bound::format {

inline constexpr std::uint32_t kTrailerSignature = 0x07085842;
inline constexpr std::size_t kTrailerSize = 8;       // S, then the signature
inline constexpr std::size_t kTrailerSizeField = 0;  // offsets within the trailer
inline constexpr std::size_t kTrailerSignatureField = 4;

inline constexpr std::uint32_t kCentralSignature = 0x06055842;
inline constexpr std::size_t kCentralInfoSize = 14;
inline constexpr std::size_t kCentralSignatureField = 0;
inline constexpr std::size_t kCentralCountField = 4;
inline constexpr std::size_t kCentralReservedField = 6;  // not read; our writer stores the directory size
inline constexpr std::size_t kCentralDirectoryField = 10;

// Directory record: data offset u32, flags u8, size i32, name length u16, name bytes.
inline constexpr std::size_t kDirectoryRecordFixedSize = 11;
inline constexpr std::size_t kMaxNameLength = 0xFFFF;
inline constexpr std::size_t kMaxEntryCount = 0xFFFF;

inline constexpr std::uint8_t kFlagEncrypted = 0x80;
inline constexpr std::uint8_t kFlagLevelMask = 0x7F;

// Data record: marker u8 (not read; our writer stores the entry's flags), stored length u32,
// unpacked length i32, stored bytes.
inline constexpr std::size_t kDataHeaderSize = 9;
inline constexpr std::size_t kDataMarkerField = 0;
inline constexpr std::size_t kDataStoredLengthField = 1;
inline constexpr std::size_t kDataUnpackedLengthField = 5;

inline constexpr std::int64_t kMaxUnpackedLength = 0x7FFFFFFF;

inline std::uint16_t ReadLe16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t ReadLe32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteLe16(std::uint8_t* p, std::uint16_t value) noexcept {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLe32(std::uint8_t* p, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace chipfeed::bound::format
