#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace chipfeed::bound {

// Writes the file whole or not at all: the bytes go to a temporary name in the same folder,
// are flushed to the disk, and the temporary file is then renamed over fileName (replacing
// an earlier file). Failures raise EFCreateError and leave no temporary file behind.
void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode);

} // namespace chipfeed::bound
