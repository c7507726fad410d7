#include <windows.h>

#include <string>

#include "port/win32_calls.h"
#include "protocol/mask_search_system.h"

namespace chipfeed::protocol {
namespace {

// File names are compared without regard to case, as the file system compares them.
std::wstring UpperWide(const std::string& text) {
  std::wstring wide = port::WideFromUtf8(text);
  if (!wide.empty()) ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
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
  return WildcardMatch(UpperWide(pattern), UpperWide(name));
}

}  // namespace chipfeed::protocol
