#pragma once
// One serial device held for exclusive use: opened without becoming the controlling
// terminal and without waiting for carrier, locked against every other opener (TIOCEXCL
// and flock, the latter because root passes TIOCEXCL), set to raw 8N1 without flow control.
// Not synchronised: the port core makes the control calls under its lock, while the I/O
// thread alone reads and writes.

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "file_descriptor.h"

namespace chipfeed::port {

// The termios speed of a standard baud rate; none for any other rate.
std::optional<speed_t> SpeedForBaud(int baud);

class TSerialDevice {
 public:
  explicit TSerialDevice(std::shared_ptr<TSystemCalls> calls);
  ~TSerialDevice();

  TSerialDevice(const TSerialDevice&) = delete;
  TSerialDevice& operator=(const TSerialDevice&) = delete;

  // 0, or the port's result code with the system's reason in `detail`: the device is
  // missing (ResultBadId) or held by another opener (ResultAlreadyOpen).
  int Open(const std::string& path, int baud, std::string& detail);
  // Gives the device back: exclusive use ended, the settings it had restored, closed.
  void Release() noexcept;
  bool IsOpen() const { return m_fd.Valid(); }

  int SetBaud(int baud, std::string& detail);

  // A device without modem lines (a pseudo-terminal) takes changes as no-ops. 0, or a
  // negative code with the system's reason in `detail`; ENXIO-like failures mean the
  // device has gone and come back as `gone`.
  int SetModemLine(int tiocmBit, bool on, bool& gone, std::string& detail);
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

  TFileDescriptor m_fd;
  std::optional<termios> m_savedSettings;
  bool m_exclusive = false;
  bool m_hasModemLines = true;
};

// True for the errors with which a device that has disappeared answers.
bool IsDeviceGoneError(int error);

}  // namespace chipfeed::port
