#pragma once
// The program's text is UTF-8; the Windows API takes and gives UTF-16. Windows only
// (wide_text_win32.cpp).

#include <optional>
#include <string>
#include <string_view>

namespace chipfeed::protocol {

// Nothing when `text` is not UTF-8: such a name is refused, never guessed at.
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// Unpaired surrogates (a name Windows allows) become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace chipfeed::protocol
