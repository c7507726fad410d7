#pragma once
// The byte that asks the target loader for the kind of image a file holds.

#include <cstdint>
#include <string_view>

namespace chipfeed::upload {

// The handshake bytes the target loader understands.
inline constexpr std::uint8_t kFlashHandshake = 123;   // "{"
inline constexpr std::uint8_t kEepromHandshake = 124;  // "|"

// An EEPROM image is a file whose extension (from the last "." of the name after the last
// "/"), with a to z upper-cased, is exactly ".EEP". `path` is in UTF-8 or the locale's bytes:
// only ASCII bytes can match, so both read alike.
bool IsEepromImage(std::string_view path);

std::uint8_t HandshakeByteFor(std::string_view path);

}  // namespace chipfeed::upload
