/*
 * Names the modem lines and runs the checks every backend shares before it opens a device; the
 * baud rate is checked before the path.
 */
#include "port/line_device.h"

#include "port/baud_rates.h"
#include "port/result_codes.h"

namespace chipfeed::port {

const char* ModemLineName(TModemLine line) { return line == TModemLine::Dtr ? "DTR" : "RTS"; }

int CheckOpenRequest(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) {
  // Reset before any check, so every return, success included, leaves `failure` naming `path` with
  // no system error.
  failure = TOpenFailure{TOpenProblem::Other, path, 0, 0};
  if (!IsStandardBaud(baud)) {
    detail = "unsupported baud rate " + std::to_string(baud);
    return ResultBadArgument;
  }
  if (path.empty()) {
    detail = "no device path";
    failure.Problem = TOpenProblem::NoSuchDevice;
    return ResultBadId;
  }
  return 0;
}

}  // namespace chipfeed::port
