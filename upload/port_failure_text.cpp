/*
 * Formats port failures as log lines. An open failure becomes "COMn (device): " plus a reason
 * picked by its TOpenProblem. A refused modem line becomes one sentence with the system's error
 * text.
 */
#include "upload/port_failure_text.h"

#include "port/line_device.h"

namespace chipfeed::upload {
namespace {

std::string SystemText(int error) { return port::SystemErrorText(error); }

}  // namespace

std::string OpenFailureText(int comNumber, const port::TOpenFailure& failure) {
  const std::string com = "COM" + std::to_string(comNumber);
  const std::string port = com + " (" + failure.Device + "): ";
  switch (failure.Problem) {
    case port::TOpenProblem::PermissionDenied:
      return port + "permission denied: add your user to the dialout group and log in again";
    case port::TOpenProblem::InUse:
      // A Holder of 0 or less leaves the PID out; for example, 1234 gives "in use by another
      // program (PID 1234)".
      return port + (failure.Holder > 0 ? "in use by another program (PID " + std::to_string(failure.Holder) + ")"
                                        : std::string("in use by another program"));
    case port::TOpenProblem::NoSuchDevice:
      return port + "no such device; map " + com +
             " to its device in the Ports section of chipfeed.xml (chipfeed --list-ports shows the devices present)";
    case port::TOpenProblem::NotASerialDevice: return port + "not a serial device";
    // Other, like any value the switch does not name, ends with the system error text, or with a
    // generic refusal when the error is 0.
    case port::TOpenProblem::Other: break;
  }
  return port + (failure.SystemError != 0 ? SystemText(failure.SystemError) : std::string("the device was refused"));
}

std::string ModemLineRefusalText(const port::TModemLineRefusal& refusal) {
  return "The target was not reset: " + refusal.Device + " refused to change " + refusal.Line + " (" +
         SystemText(refusal.SystemError) + ").";
}

}  // namespace chipfeed::upload
