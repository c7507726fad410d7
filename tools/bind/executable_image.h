#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

namespace chipfeed::bind {

// An executable read whole, with any container already bound to it cut off.
struct TExecutableImage {
  std::vector<std::uint8_t> Bytes;
  mode_t Mode = 0;  // see TFileStatus::Mode
  bool HadContainer = false;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, mode_t* mode = nullptr);

// Throws when the file ends in a trailer signature but what it points at is no container:
// cutting there could destroy a file that merely happens to end in those bytes.
TExecutableImage ReadExecutableImage(const std::string& path);

}  // namespace chipfeed::bind
