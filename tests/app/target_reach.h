#pragma once
// How far an upload got, as the virtual target saw it: the check that closes every
// end-to-end run of a program against the target.

#include <QByteArray>
#include <QString>
#include <string>

#include "tests/app/target_loader.h"

namespace chipfeed::app::test {

// What the target must have got at the end.
enum class TReach {
  PortUntouched,  // not one byte: the upload was refused before the port was opened
  NoImage,        // the line was used, but nothing was stored
  Image,          // exactly the expected image, padded to whole blocks
};

// Waits for the target to end on its own where an image was due, otherwise stops it, and
// checks what it stored in `received`; `report` tells what the run said.
void ExpectTargetReached(TReach reach, TTargetLoader& target, const QString& received, const QByteArray& expected,
                         const std::string& report);

}  // namespace chipfeed::app::test
