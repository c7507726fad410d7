/*
 * Turns a negative result code into the matching exception and throws it. Listed codes get their
 * own class, three protocol codes share EProtocol and the out-of-memory code becomes
 * std::bad_alloc; other run-time I/O results become EInOutError, and anything left takes the base
 * class. Messages are the code's text, followed by ": " and the detail when one is given.
 */
#include "port/port_exception.h"

#include <new>

#include "port/result_codes.h"

namespace chipfeed::port {
namespace {

// I/O results arrive negated: -5 lies in this range and raises EInOutError with code 5.
constexpr int kFirstIoResult = 2;
constexpr int kLastIoResult = 162;

template <class E>
[[noreturn]] void Raise(int code, const std::string& detail, const std::optional<TOpenFailure>& failure = {}) {
  std::string message = CodeText(code);
  if (!detail.empty()) message += ": " + detail;
  E exception(code, message);
  if (failure) exception.SetOpenFailure(*failure);
  throw exception;
}

}  // namespace

// Only these codes attach the open failure; each Raise throws, so no case falls through.
void RaiseForOpenFailure(int code, const std::string& detail, const TOpenFailure& failure) {
  switch (code) {
    case ResultAlreadyOpen: Raise<EAlreadyOpen>(code, detail, failure);
    case ResultBadId: Raise<EBadId>(code, detail, failure);
    case ResultBadArgument: Raise<EBadArgument>(code, detail, failure);
    default: break;
  }
  // Any other code an open can end with: the class that code takes, without the reason.
  RaiseForCode(code, detail);
}

void RaiseForCode(int code, const std::string& detail) {
  // Zero and positive codes are success and raise nothing.
  if (code >= 0) return;
  switch (code) {
    case ResultBadId: Raise<EBadId>(code, detail);
    case ResultNotOpen: Raise<ECommNotOpen>(code, detail);
    case ResultAlreadyOpen: Raise<EAlreadyOpen>(code, detail);
    case ResultNoPortSelected: Raise<ENoPortSelected>(code, detail);
    case ResultOutputBufferTooSmall: Raise<EOutputBufferTooSmall>(code, detail);
    case ResultBufferIsEmpty: Raise<EBufferIsEmpty>(code, detail);
    case ResultNoMoreTriggers: Raise<ENoMoreTriggers>(code, detail);
    case ResultBadTriggerHandle: Raise<EBadTriggerHandle>(code, detail);
    case ResultBadArgument: Raise<EBadArgument>(code, detail);
    case ResultPortNotAssigned: Raise<EPortNotAssigned>(code, detail);
    case ResultInternal: Raise<EInternal>(code, detail);
    case ResultFatalTimeout:
    case ResultTooManyErrors:
    case ResultBlockSequence: Raise<EProtocol>(code, detail);
    // Out of memory is thrown as the standard allocation failure, not as a port class.
    case -IoNotEnoughMemory: throw std::bad_alloc();
    default: break;
  }
  // The run-time I/O results are 2 to 162; -1 is no I/O result and takes the base class.
  if (code <= -kFirstIoResult && code >= -kLastIoResult) {
    std::string message = CodeText(code);
    if (!detail.empty()) message += ": " + detail;
    throw EInOutError(-code, message);
  }
  std::string message = "Port exception";
  if (!detail.empty()) message += ": " + detail;
  throw EPortException(code, message);
}

}  // namespace chipfeed::port
