#pragma once

#include <string_view>

namespace chipfeed::bound {

// An entry name becomes a file name in a folder: it must name a file in that folder and
// nothing else.
bool IsPlainEntryName(std::string_view name) noexcept;

// Raises EBXInvalidEntryName unless IsPlainEntryName.
void ValidateEntryName(std::string_view name);

} // namespace chipfeed::bound
