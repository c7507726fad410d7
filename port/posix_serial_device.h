#pragma once
// A POSIX terminal device held for exclusive use: opened without becoming the controlling
// terminal and without waiting for carrier, locked against every other opener (the UUCP
// lock file other terminal programs check, TIOCEXCL, and flock because root passes
// TIOCEXCL), set to raw 8N1 without flow control, and asked for low latency (USB-serial
// drivers otherwise hold received bytes for up to 16 ms, a long pause for every XModem
// answer). Everything changed is given back at release. The I/O thread waits in poll(2) on
// the device and on an eventfd that Wake writes to.

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/file_descriptor.h"
#include "port/line_device.h"
#include "port/uucp_lock.h"

namespace chipfeed::port {

// The termios speed of a standard baud rate; none for any other rate.
std::optional<speed_t> SpeedForBaud(int baud);

class TPosixSerialDevice final : public TLineDevice {
 public:
  // Time allowed for the driver's queue to leave the device at close beyond what its bytes
  // need at the line's speed: USB round trips and the adapter's own buffer.
  static constexpr std::chrono::milliseconds kDrainMargin{250};

  explicit TPosixSerialDevice(std::shared_ptr<TSystemCalls> calls,
                              std::vector<std::string> lockFolders = DefaultLockFolders());
  ~TPosixSerialDevice() override;

  TPosixSerialDevice(const TPosixSerialDevice&) = delete;
  TPosixSerialDevice& operator=(const TPosixSerialDevice&) = delete;

  int Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) override;
  void Release() noexcept override;
  bool IsOpen() const override { return m_fd.Valid(); }

  int SetBaud(int baud, std::string& detail) override;
  void SetModemLine(TModemLine line, bool on, bool& gone) override;
  std::optional<TModemLineRefusal> TakeModemLineRefusal() override { return std::exchange(m_refusal, std::nullopt); }
  unsigned ModemLines() override;
  bool HasModemLines() const { return m_hasModemLines; }

  void FlushInput() override;
  void FlushOutput() override;

  TDeviceTransfer Read(std::span<std::uint8_t> buffer) override;
  TDeviceTransfer Write(std::span<const std::uint8_t> data) override;
  TDeviceReady Wait(TDeviceWait wanted) override;
  void Wake() override;

 private:
  int Configure(speed_t speed, std::string& detail);
  void AskForLowLatency();
  void DrainOutput();

  TFileDescriptor m_fd;
  TFileDescriptor m_wake;  // eventfd that ends the I/O thread's poll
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

// The POSIX devices, through `calls`, honouring and making UUCP lock files in `lockFolders`.
TLineDeviceFactory PosixSerialDevices(std::shared_ptr<TSystemCalls> calls,
                                      std::vector<std::string> lockFolders = DefaultLockFolders());

// True for the errors with which a device that has disappeared answers.
bool IsDeviceGoneError(int error);

}  // namespace chipfeed::port
