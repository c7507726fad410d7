/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page API, first asking for the output
 * length, then converting into a string of that size.
 */
#include <windows.h>

#include <climits>

#include "protocol/wide_text.h"

namespace chipfeed::protocol {

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  // The API takes an int length, so longer text is refused.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 return 0, which becomes nullopt.
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide) != wide) {
    return std::nullopt;
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  // Empty or overlong text gives an empty string.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::string();
  const int size = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace chipfeed::protocol
