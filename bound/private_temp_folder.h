#pragma once

#include "bound/file_descriptor.h"

#include <string>

namespace chipfeed::bound {

// The system's temporary folder, ending with a path separator.
std::string TempFolderPath();

// Opens the temporary folder at path. On POSIX refused (ETempFolderError) when every user
// may write to it and it lacks the sticky bit: anyone could then rename or replace what is
// put there. On Windows the temporary folder is the user's own, in the user's profile.
TFileDescriptor OpenTempFolder(const std::string& path);

// "chipfeed-<uid>" of the current user; on Windows the user's security identifier
// ("chipfeed-S-1-5-21-...") stands for the uid.
std::string PrivateFolderName();

// Opens the user's private folder named name inside temp (shown as path in messages),
// creating it closed to others when missing: mode 0700, on Windows owned by the user with
// access for the user alone. Returns a closed descriptor when something else holds the
// name: a symbolic link, not a folder, a folder of another user or one that is not closed
// to others as it would be created (see MakeFreshFolder). Raises ETempFolderError when the
// folder cannot be created.
TFileDescriptor OpenPrivateFolder(TNativeFile temp, const std::string& name, const std::string& path);

// A new folder closed to others created inside parent and opened.
struct TFreshFolder {
  std::string Name;
  TFileDescriptor Descriptor;
};

// Creates a folder named prefix + a random tag inside parent (shown as parentPath, ending
// with a separator) and opens it, checking through the descriptor that it is the
// current user's and closed to others. Raises ETempFolderError on failure. On Windows a
// folder counts as closed to others when it grants access to no one but the user, the
// system and the administrators (who can take any file anyway).
TFreshFolder MakeFreshFolder(TNativeFile parent, const std::string& parentPath, const std::string& prefix);

// Clean-up inside a folder held open: what cannot be removed stays, as nothing else can be
// done about it then.
void RemoveFileAt(TNativeFile folder, const std::string& name) noexcept;
// Removes the folder name inside parent only if it is empty.
void RemoveEmptyFolderAt(TNativeFile parent, const std::string& name) noexcept;

}  // namespace chipfeed::bound
