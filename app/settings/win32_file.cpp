/*
 * Gets the system's message text for a GetLastError value as UTF-8. TLocalText frees the buffer
 * that FormatMessageW allocates on every return path. Trailing CR, LF and blanks are trimmed, then
 * one full stop. The text is then converted in two WideCharToMultiByte calls, the first measuring
 * and the second filling. When either step yields nothing, "system error N" is returned instead.
 */
#include "app/settings/win32_file.h"

#include <climits>

namespace chipfeed::app {

namespace {

class TLocalText {
 public:
  ~TLocalText() {
    if (Text != nullptr) ::LocalFree(Text);
  }
  wchar_t* Text = nullptr;
};

}  // namespace

std::string SystemErrorText(DWORD error) {
  TLocalText message;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a pointer, hence the address
  // of Text is passed.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&message.Text), 0, nullptr);
  if (length == 0 || message.Text == nullptr) return "system error " + std::to_string(error);
  std::wstring_view wide(message.Text, length);
  // The texts end with a full stop and a line break; strerror's texts have neither.
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.remove_suffix(1);
  if (!wide.empty() && wide.back() == L'.') wide.remove_suffix(1);
  const int size = static_cast<int>(wide.size());
  // The null output buffer makes this call return only the needed byte count.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "system error " + std::to_string(error);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace chipfeed::app
