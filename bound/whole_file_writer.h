#pragma once

#include "bound/file_descriptor.h"

#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string>

namespace chipfeed::bound {

// Writes the file whole or not at all: the bytes go to a temporary name in the same folder,
// are flushed to the disk, and the temporary file is then renamed over fileName (replacing
// an earlier file). Failures raise EFCreateError and leave no temporary file behind.
// mode gives the permission bits on POSIX. On Windows a mode that gives the group and
// others nothing makes the file the user's alone (an access list of its own); with any
// other the file gets the permissions its folder passes on.
void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode);

// The same inside a folder already open as folder, so that no path is walked again (on
// Windows the folder's own path is, which cannot change while the folder is held open):
// name is a plain file name in that folder, shownPath names the file in messages.
void WriteWholeFile(TNativeFile folder, const std::string& name, const std::string& shownPath,
                    std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace chipfeed::bound
