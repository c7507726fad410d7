#pragma once
// One serial device held for exclusive use, as an open port's core and I/O thread see it.
// Each system has its own backend (a POSIX terminal, a Win32 communications device);
// nothing outside the port knows which one runs.
//
// Threads: the I/O thread alone calls Wait, Read and Write; the core makes the control
// calls under its lock, also while the I/O thread waits; Wake may come from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "port/custom_com_port.h"
#include "port/open_failure.h"

namespace chipfeed::port {

enum class TModemLine { Dtr, Rts };

// "DTR" or "RTS", as a refusal names the line.
const char* ModemLineName(TModemLine line);

// What every backend refuses before it touches a device: a rate that is not a standard baud
// rate, and no path. 0, or the result code with `detail` and `failure` filled in; `failure`
// names `path` either way.
int CheckOpenRequest(const std::string& path, int baud, std::string& detail, TOpenFailure& failure);

// The outcome of a read or a write that does not block.
struct TDeviceTransfer {
  std::size_t Count = 0;  // bytes moved; 0 when the device has none, or no room, now
  bool Lost = false;      // the device failed or hung up: the line is gone
};

// What the I/O thread waits for: the device at all (its hang-up), and whether it has bytes
// to read into room it has, or bytes to hand over.
struct TDeviceWait {
  bool Device = false;
  bool Read = false;
  bool Write = false;
};

// What ended a wait. Several may hold at once; none when Wake ended it.
struct TDeviceReady {
  bool Readable = false;
  bool Writable = false;
  bool HungUp = false;
  bool Failed = false;  // the wait itself failed, for a reason the next one would meet again
};

class TLineDevice {
 public:
  virtual ~TLineDevice() = default;

  // 0, or the port's result code with the system's reason in `detail` and `failure`: the
  // device is missing (ResultBadId) or held by another opener or not ours to open
  // (ResultAlreadyOpen).
  virtual int Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) = 0;
  // Gives the device back: what was written leaves it (for no longer than its bytes need;
  // the rest is dropped), the settings it had are restored and it is closed.
  virtual void Release() noexcept = 0;
  virtual bool IsOpen() const = 0;

  virtual int SetBaud(int baud, std::string& detail) = 0;
  // A device without modem lines (a pseudo-terminal) takes changes as no-ops. A device that
  // has them but refuses the change is used on: the refusal is kept for
  // TakeModemLineRefusal. A device that has gone is told by `gone`.
  virtual void SetModemLine(TModemLine line, bool on, bool& gone) = 0;
  // The first refused modem-line change since the last call, if any.
  virtual std::optional<TModemLineRefusal> TakeModemLineRefusal() = 0;
  // The modem lines as kLine* bits; 0 for a device without them or on any failure.
  virtual unsigned ModemLines() = 0;

  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;

  virtual TDeviceTransfer Read(std::span<std::uint8_t> buffer) = 0;
  virtual TDeviceTransfer Write(std::span<const std::uint8_t> data) = 0;
  // Blocks until what `wanted` names can be done without blocking, the device hangs up, or
  // Wake is called.
  virtual TDeviceReady Wait(TDeviceWait wanted) = 0;
  virtual void Wake() = 0;
};

// Makes the device of each open; tests give the port one of their own.
using TLineDeviceFactory = std::function<std::unique_ptr<TLineDevice>()>;

// This system's serial devices.
TLineDeviceFactory SystemSerialDevices();

// This system's name for serial port `comNumber` (1 and up): /dev/ttyS<n-1> on Linux,
// \\.\COM<n> on Windows.
std::string SystemDevicePath(int comNumber);

// The system's text for an error number of the device calls (errno on POSIX systems, a
// Win32 error code on Windows), as it appears in TOpenFailure and TModemLineRefusal.
std::string SystemErrorText(int error);

}  // namespace chipfeed::port
