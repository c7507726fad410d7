#pragma once

#include <filesystem>
#include <string>

namespace chipfeed::bound {

// The system's temporary folder, ending with a path separator.
std::string TempFolderPath();

// A folder inside the temporary folder that only the current user can enter
// ("chipfeed-<uid>", mode 0700). Created when missing; refused (ETempFolderError) when it
// is a symbolic link, not a folder, owned by someone else, or open to other users.
std::filesystem::path PrivateTempFolder();

} // namespace chipfeed::bound
