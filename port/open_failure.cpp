/*
 * Sorts errno values into the problem groups a user is told about. Any value not listed here, 0
 * included, becomes Other.
 */
#include "port/open_failure.h"

#include <cerrno>

namespace chipfeed::port {

TOpenProblem OpenProblemFor(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return TOpenProblem::NoSuchDevice;
    case EACCES:
    case EPERM:
    case EROFS: return TOpenProblem::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK: return TOpenProblem::InUse;
    case ENOTTY: return TOpenProblem::NotASerialDevice;
    default: return TOpenProblem::Other;
  }
}

}  // namespace chipfeed::port
