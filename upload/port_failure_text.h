#pragma once
// What went wrong with the serial line, in words a user can act on. The message of a failed
// upload keeps its fixed text; these lines go to the log before it.

#include <string>

#include "port/custom_com_port.h"
#include "port/open_failure.h"

namespace chipfeed::upload {

// "COM3 (/dev/ttyUSB0): permission denied: add your user to the dialout group and log in
// again", and so on for each reason a device cannot be opened.
std::string OpenFailureText(int comNumber, const port::TOpenFailure& failure);

// The reset pulse that did not happen because the device refused to move a modem line.
std::string ModemLineRefusalText(const port::TModemLineRefusal& refusal);

}  // namespace chipfeed::upload
