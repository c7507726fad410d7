#pragma once
// One serial device held for exclusive use: opened without becoming the controlling
// terminal and without waiting for carrier, locked against every other opener (the UUCP
// lock file other terminal programs check, TIOCEXCL, and flock because root passes
// TIOCEXCL), set to raw 8N1 without flow control, and asked for low latency (USB-serial
// drivers otherwise hold received bytes for up to 16 ms, a long pause for every XModem
// answer). Everything changed is given back at release.
// Not synchronised: the port core makes the control calls under its lock, while the I/O
// thread alone reads and writes.

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/custom_com_port.h"
#include "port/file_descriptor.h"
#include "port/open_failure.h"
#include "port/uucp_lock.h"

namespace chipfeed::port {

// The termios speed of a standard baud rate; none for any other rate.
std::optional<speed_t> SpeedForBaud(int baud);

class TSerialDevice {
 public:
  // Time allowed for the driver's queue to leave the device at close beyond what its bytes
  // need at the line's speed: USB round trips and the adapter's own buffer.
  static constexpr std::chrono::milliseconds kDrainMargin{250};

  explicit TSerialDevice(std::shared_ptr<TSystemCalls> calls,
                         std::vector<std::string> lockFolders = DefaultLockFolders());
  ~TSerialDevice();

  TSerialDevice(const TSerialDevice&) = delete;
  TSerialDevice& operator=(const TSerialDevice&) = delete;

  // 0, or the port's result code with the system's reason in `detail` and `failure`: the
  // device is missing (ResultBadId) or held by another opener or not ours to open
  // (ResultAlreadyOpen).
  int Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure);
  // Gives the device back: what was written leaves the device (for no longer than its bytes
  // need, see kDrainMargin; the rest is dropped), the driver's settings and the terminal
  // settings it had are restored, exclusive use ends, and the device and its lock file are
  // released.
  void Release() noexcept;
  bool IsOpen() const { return m_fd.Valid(); }

  int SetBaud(int baud, std::string& detail);

  // A device without modem lines (a pseudo-terminal) takes changes as no-ops. A device that
  // has them but refuses the change is used on: the refusal is kept for TakeModemLineRefusal.
  // ENXIO-like failures mean the device has gone and come back as `gone`.
  void SetModemLine(int tiocmBit, bool on, bool& gone);
  // The first refused modem-line change since the last call, if any.
  std::optional<TModemLineRefusal> TakeModemLineRefusal() { return std::exchange(m_refusal, std::nullopt); }
  // The modem lines as kLine* bits; 0 for a device without them or on any failure.
  unsigned ModemLines();
  bool HasModemLines() const { return m_hasModemLines; }

  void FlushInput();
  void FlushOutput();

  TSysResult Read(void* buffer, std::size_t size) const { return m_fd.Read(buffer, size); }
  TSysResult Write(const void* data, std::size_t size) const { return m_fd.Write(data, size); }
  int Descriptor() const { return m_fd.Get(); }
  TSystemCalls& Calls() const { return m_fd.Calls(); }

 private:
  int Configure(speed_t speed, std::string& detail);
  void AskForLowLatency();
  void DrainOutput();

  TFileDescriptor m_fd;
  std::vector<std::string> m_lockFolders;
  TUucpLock m_lock;
  std::string m_path;
  int m_baud = 0;
  std::optional<termios> m_savedSettings;
  std::optional<int> m_savedSerialFlags;  // set when low latency was asked for and given
  bool m_exclusive = false;
  bool m_hasModemLines = true;
  std::optional<TModemLineRefusal> m_refusal;
};

// True for the errors with which a device that has disappeared answers.
bool IsDeviceGoneError(int error);

}  // namespace chipfeed::port
