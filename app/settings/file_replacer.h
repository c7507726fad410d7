#pragma once
// Replaces a file as a whole: the new contents go to a temporary file in the same folder,
// which is then renamed over the old one. Readers (and a crash) see either the old file or
// the complete new one, never a part of it.

#include <filesystem>
#include <string_view>

namespace chipfeed::app {

// Creates the folder when it is missing. A symbolic link is followed, so the file it points
// to is replaced, not the link. An existing file's permission bits are kept. False when
// anything fails; the old file is then untouched and no temporary file is left behind.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace chipfeed::app
