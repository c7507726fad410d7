#pragma once
// Exceptions raised by the serial port and by misuse of the transfer components. The class
// follows from the result code and the message is the code's text.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "port/open_failure.h"

namespace chipfeed::port {

class EPortException : public std::runtime_error {
 public:
  EPortException(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  int ErrorCode() const noexcept { return m_code; }
  // Set when opening the device failed: what the system said, in terms a user can act on.
  const std::optional<TOpenFailure>& OpenFailure() const noexcept { return m_openFailure; }
  void SetOpenFailure(TOpenFailure failure) { m_openFailure = std::move(failure); }

 private:
  int m_code = 0;
  std::optional<TOpenFailure> m_openFailure;
};

#define CHIPFEED_PORT_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                            \
   public:                                                              \
    Name(int code, const std::string& message) : Base(code, message) {} \
  };

CHIPFEED_PORT_EXCEPTION(EBadId, EPortException)
CHIPFEED_PORT_EXCEPTION(ECommNotOpen, EPortException)
CHIPFEED_PORT_EXCEPTION(EAlreadyOpen, EPortException)
CHIPFEED_PORT_EXCEPTION(ENoPortSelected, EPortException)
CHIPFEED_PORT_EXCEPTION(EOutputBufferTooSmall, EPortException)
CHIPFEED_PORT_EXCEPTION(EBufferIsEmpty, EPortException)
CHIPFEED_PORT_EXCEPTION(ENoMoreTriggers, EPortException)
CHIPFEED_PORT_EXCEPTION(EBadTriggerHandle, EPortException)
CHIPFEED_PORT_EXCEPTION(EBadArgument, EPortException)
CHIPFEED_PORT_EXCEPTION(EPortNotAssigned, EPortException)
CHIPFEED_PORT_EXCEPTION(EInternal, EPortException)
CHIPFEED_PORT_EXCEPTION(EProtocol, EPortException)

#undef CHIPFEED_PORT_EXCEPTION

// The run-time library's input/output failure; ErrorCode holds the positive I/O result.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int ioResult, const std::string& message) : std::runtime_error(message), m_ioResult(ioResult) {}
  int ErrorCode() const noexcept { return m_ioResult; }

 private:
  int m_ioResult = 0;
};

// Raises the exception that belongs to a negative code; codes of 0 and above raise nothing.
// An operating-system failure can be described further by `detail` (its errno text), which
// follows the code's text after ": ".
void RaiseForCode(int code, const std::string& detail = {});
// The same for a failed open, the exception carrying why.
void RaiseForOpenFailure(int code, const std::string& detail, const TOpenFailure& failure);

}  // namespace chipfeed::port
