#pragma once

#include <string>
#include <string_view>

namespace chipfeed::bound {

// An entry name becomes a file name in a folder: it must name a file in that folder and
// nothing else.
bool IsPlainEntryName(std::string_view name) noexcept;

// Raises EBXInvalidEntryName unless IsPlainEntryName.
void ValidateEntryName(std::string_view name);

// The name an entry's file gets on disk: a name that is valid UTF-8 as it is; any other is
// taken as ISO-8859-1 (what binders on older systems write) and converted to UTF-8, so that
// the path survives the window's text handling. Raises EBXInvalidEntryName when the result
// is not a plain file name.
std::string EntryFileName(std::string_view rawName);

}  // namespace chipfeed::bound
