#pragma once
// What went wrong with the serial line, in words a user can act on. The message box of a
// failed upload keeps its fixed text; these lines go to the log before it.

#include <QString>

#include "port/custom_com_port.h"
#include "port/open_failure.h"

namespace chipfeed::app {

// "COM3 (/dev/ttyUSB0): permission denied: add your user to the dialout group and log in
// again", and so on for each reason a device cannot be opened.
QString OpenFailureText(int comNumber, const port::TOpenFailure& failure);

// The reset pulse that did not happen because the device refused to move a modem line.
QString ModemLineRefusalText(const port::TModemLineRefusal& refusal);

}  // namespace chipfeed::app
