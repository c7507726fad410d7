#pragma once
// Files that no transfer could ever send, found before the target is reset for them.

#include <optional>
#include <string>

namespace chipfeed::upload {

// The message that tells the user why `path` (the file system's bytes) cannot be sent, or
// nothing when the transfer may try. A file that does not exist is left to the transfer,
// which reports it with its own code.
std::optional<std::string> WhyFileCannotBeSent(const std::string& path);

}  // namespace chipfeed::upload
