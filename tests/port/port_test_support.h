#pragma once
// Small helpers shared by the port tests.

#include <string>

#include "port/com_port.h"
#include "port/port_exception.h"
#include "port/port_resolver.h"

namespace chipfeed::port::test {

inline constexpr int kTestComNumber = 7;

// Points the port's COM number at `devicePath`.
inline void UseDevice(TComPort& port, const std::string& devicePath, int comNumber = kTestComNumber) {
  TPortResolver resolver;
  resolver.Map(comNumber, devicePath);
  port.SetResolver(resolver);
  port.SetComNumber(comNumber);
}

// Closes the port when the test body is left, before the locals its handlers use go away.
// Declare it after those locals.
class TClosePortAtExit {
 public:
  explicit TClosePortAtExit(TComPort& port) : m_port(port) {}
  ~TClosePortAtExit() { m_port.SetOpen(false); }
  TClosePortAtExit(const TClosePortAtExit&) = delete;
  TClosePortAtExit& operator=(const TClosePortAtExit&) = delete;

 private:
  TComPort& m_port;
};

// The result code an operation raised, 0 when it raised nothing.
template <class Operation>
int CodeRaisedBy(Operation&& operation) {
  try {
    operation();
  } catch (const EPortException& e) {
    return e.ErrorCode();
  } catch (const EInOutError& e) {
    return -e.ErrorCode();
  }
  return 0;
}

}  // namespace chipfeed::port::test
