#pragma once

#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string>

namespace chipfeed::bound {

// Writes the file whole or not at all: the bytes go to a temporary name in the same folder,
// are flushed to the disk, and the temporary file is then renamed over fileName (replacing
// an earlier file). Failures raise EFCreateError and leave no temporary file behind.
void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode);

// The same inside a folder already open as folder, so that no path is walked again: name is
// a plain file name in that folder, shownPath names the file in messages.
void WriteWholeFile(int folder, const std::string& name, const std::string& shownPath,
                    std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace chipfeed::bound
