#pragma once
// Qt's own notes about its platform ("This plugin does not support propagateSizeHints()" on
// the offscreen platform, the XDG_RUNTIME_DIR notice) tell a user of Chipfeed nothing they
// could act on, and a calling tool may take any text on standard error for a failure. They
// are dropped; every other message goes where Qt would have sent it.

#include <QString>

namespace chipfeed::app {

// Whether a message of Qt's is one of its platform notes.
bool IsPlatformNoise(const QString& message);

// Installs the filter for the rest of the process.
void QuietPlatformNoise();

}  // namespace chipfeed::app
