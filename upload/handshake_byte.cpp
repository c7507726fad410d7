#include "upload/handshake_byte.h"

#include <algorithm>

namespace chipfeed::upload {

namespace {

constexpr std::string_view kEepromExtension = ".EEP";

// Only a to z change, so that no other letter can turn into "EEP".
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsEepromImage(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return std::ranges::equal(extension, kEepromExtension, [](char a, char b) { return AsciiUpper(a) == b; });
}

std::uint8_t HandshakeByteFor(std::string_view path) {
  return IsEepromImage(path) ? kEepromHandshake : kFlashHandshake;
}

}  // namespace chipfeed::upload
