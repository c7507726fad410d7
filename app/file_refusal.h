#pragma once
// Files that no transfer could ever send, found before the target is reset for them.

#include <QString>
#include <optional>

namespace chipfeed::app {

// The message that tells the user why `path` cannot be sent, or nothing when the transfer
// may try. A file that does not exist is left to the transfer, which reports it with its
// own code.
std::optional<QString> WhyFileCannotBeSent(const QString& path);

}  // namespace chipfeed::app
