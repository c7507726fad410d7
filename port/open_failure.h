#pragma once
// Why a device could not be opened, kept beside the result code: Windows reports a port in
// use as "access denied", which is why both a refused permission and a busy device give
// the code of a device already open. The application tells the user which it was.

#include <sys/types.h>

#include <string>

namespace chipfeed::port {

enum class TOpenProblem {
  NoSuchDevice,
  PermissionDenied,
  InUse,
  NotASerialDevice,
  Other,
};

struct TOpenFailure {
  TOpenProblem Problem = TOpenProblem::Other;
  std::string Device;   // the path that was opened
  int SystemError = 0;  // the errno value, 0 where the system gave none
  pid_t Holder = 0;     // with InUse: the process a lock file names, 0 when unknown
};

// The problem an errno value from open(2) or from taking the device describes.
TOpenProblem OpenProblemFor(int error);

}  // namespace chipfeed::port
