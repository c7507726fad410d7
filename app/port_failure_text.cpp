/*
 * Turns the port layer's failure records into log lines. OpenFailureText starts each line with
 * "COMn (device): " and adds a reason chosen by the failure's kind; ModemLineRefusalText names the
 * device, the modem line and the system's error text.
 */
#include "app/port_failure_text.h"

#include <cstring>

namespace chipfeed::app {
namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString OpenFailureText(int comNumber, const port::TOpenFailure& failure) {
  const QString port = QStringLiteral("COM%1 (%2): ").arg(comNumber).arg(QString::fromLocal8Bit(failure.Device));
  switch (failure.Problem) {
    case port::TOpenProblem::PermissionDenied:
      return port + QStringLiteral("permission denied: add your user to the dialout group and log in again");
    case port::TOpenProblem::InUse:
      // The PID is named only when Holder is positive.
      return port + (failure.Holder > 0 ? QStringLiteral("in use by another program (PID %1)").arg(failure.Holder)
                                        : QStringLiteral("in use by another program"));
    case port::TOpenProblem::NoSuchDevice:
      return port + QStringLiteral(
                        "no such device; map COM%1 to its device in the Ports section of chipfeed.xml "
                        "(chipfeed --list-ports shows the devices present)")
                        .arg(comNumber);
    case port::TOpenProblem::NotASerialDevice: return port + QStringLiteral("not a serial device");
    case port::TOpenProblem::Other: break;
  }
  // Other, and any kind not handled above, ends here: the system's error text when SystemError is
  // set, a fixed sentence when it is 0.
  return port + (failure.SystemError != 0 ? SystemText(failure.SystemError) : QStringLiteral("the device was refused"));
}

QString ModemLineRefusalText(const port::TModemLineRefusal& refusal) {
  return QStringLiteral("The target was not reset: %1 refused to change %2 (%3).")
      .arg(QString::fromLocal8Bit(refusal.Device), QString::fromStdString(refusal.Line),
           SystemText(refusal.SystemError));
}

}  // namespace chipfeed::app
