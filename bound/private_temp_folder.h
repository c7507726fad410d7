#pragma once

#include "bound/file_descriptor.h"

#include <string>

namespace chipfeed::bound {

// The system's temporary folder, ending with a path separator.
std::string TempFolderPath();

// Opens the temporary folder at path. Refused (ETempFolderError) when every user may write
// to it and it lacks the sticky bit: anyone could then rename or replace what is put there.
TFileDescriptor OpenTempFolder(const std::string& path);

// "chipfeed-<uid>" of the current user.
std::string PrivateFolderName();

// Opens the user's private folder named name inside temp (shown as path in messages),
// creating it with mode 0700 when missing. Returns a closed descriptor when something
// else holds the name: a symbolic link, not a folder, a folder of another user or one that
// is not exactly 0700. Raises ETempFolderError when the folder cannot be created.
TFileDescriptor OpenPrivateFolder(int temp, const std::string& name, const std::string& path);

// A new folder with mode 0700 created inside parent and opened.
struct TFreshFolder {
  std::string Name;
  TFileDescriptor Descriptor;
};

// Creates a folder named prefix + a random tag inside parent (shown as parentPath, ending
// with a separator) and opens it, checking through the descriptor that it is the
// current user's and closed to others. Raises ETempFolderError on failure.
TFreshFolder MakeFreshFolder(int parent, const std::string& parentPath, const std::string& prefix);

}  // namespace chipfeed::bound
