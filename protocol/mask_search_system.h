#pragma once
// How this system's file searches read a mask, once per system: mask_search_posix.cpp
// (fnmatch(3)) and mask_search_win32.cpp (the wildcards of the Windows file functions).

#include <cstddef>
#include <string>
#include <string_view>

namespace chipfeed::protocol {

// The length of the folder part of `mask`, up to and with its last separator; 0 without one.
std::size_t FolderPartLength(std::string_view mask);

// Whether the file name `name` matches `pattern`, a mask without its folder part.
bool NameMatches(const std::string& pattern, const std::string& name);

}  // namespace chipfeed::protocol
