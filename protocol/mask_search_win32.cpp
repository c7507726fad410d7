#include <windows.h>

#include <optional>

#include "protocol/mask_search_system.h"
#include "protocol/wide_text.h"

namespace chipfeed::protocol {
namespace {

// File names are compared without regard to case, as the file system compares them.
std::optional<std::wstring> UpperWide(const std::string& text) {
  std::optional<std::wstring> wide = WideFromUtf8(text);
  if (wide && !wide->empty()) ::CharUpperBuffW(wide->data(), static_cast<DWORD>(wide->size()));
  return wide;
}

// '*' stands for any run of characters, '?' for one; nothing else is special.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::wstring_view::npos;  // the last '*' seen, to go back to
  std::size_t starName = 0;                    // where the name stood when it was seen
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      starName = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

// Windows takes both slashes, and a drive's current folder is named by its letter alone.
std::size_t FolderPartLength(std::string_view mask) {
  const std::size_t cut = mask.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  const std::optional<std::wstring> upperPattern = UpperWide(pattern);
  const std::optional<std::wstring> upperName = UpperWide(name);
  return upperPattern && upperName && WildcardMatch(*upperPattern, *upperName);
}

}  // namespace chipfeed::protocol
