#pragma once
// A Win32 communications device (\\.\COMn) held for exclusive use: claimed by a named mutex
// that other instances of this program find, and opened shared with nobody (a second opener
// is refused, as Windows does for its serial ports), set to 8N1 at the port's baud rate
// without flow control. I/O is overlapped: a read of one byte is kept in flight, and once it
// has its byte, a second read takes what else the driver holds; the I/O thread waits for
// that read, for the write in flight, or for Wake's event.
// Communications events are not used: Wine's serial driver ends every WaitCommEvent on a
// device without modem lines at once, and its reads that wait for a first byte never end.
// Everything changed is given back at release.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/line_device.h"
#include "port/win32_calls.h"

namespace chipfeed::port {

// An owned event object.
class TWin32Event {
 public:
  explicit TWin32Event(bool manualReset);
  ~TWin32Event();
  TWin32Event(const TWin32Event&) = delete;
  TWin32Event& operator=(const TWin32Event&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

class TWin32SerialDevice final : public TLineDevice {
 public:
  // Time allowed for the output still in the driver at close beyond what its bytes need at
  // the line's speed: USB round trips and the adapter's own buffer.
  static constexpr std::chrono::milliseconds kDrainMargin{250};
  // The most handed to one overlapped write; the driver queues it whole.
  static constexpr std::size_t kWriteChunk = 4096;
  // The most one read takes from the driver.
  static constexpr std::size_t kReadChunk = 4096;
  // How long a cancelled read may take to end.
  static constexpr std::chrono::milliseconds kCancelWait{1000};

  explicit TWin32SerialDevice(std::shared_ptr<TWin32Calls> calls);
  ~TWin32SerialDevice() override;

  TWin32SerialDevice(const TWin32SerialDevice&) = delete;
  TWin32SerialDevice& operator=(const TWin32SerialDevice&) = delete;

  int Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) override;
  void Release() noexcept override;
  bool IsOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }

  int SetBaud(int baud, std::string& detail) override;
  void SetModemLine(TModemLine line, bool on, bool& gone) override;
  std::optional<TModemLineRefusal> TakeModemLineRefusal() override { return std::exchange(m_refusal, std::nullopt); }
  unsigned ModemLines() override;

  void FlushInput() override;
  void FlushOutput() override;

  TDeviceTransfer Read(std::span<std::uint8_t> buffer) override;
  TDeviceTransfer Write(std::span<const std::uint8_t> data) override;
  TDeviceReady Wait(TDeviceWait wanted) override;
  void Wake() override;

 private:
  int Configure(int baud, std::string& detail);
  // Collects the write in flight, waiting for it when `wait`; false while it is still under
  // way. A failed write is kept in m_writeFailed.
  bool FinishWriteLocked(bool wait);
  // Starts the next read; false when the device refused it (the line is gone).
  bool StartReadLocked();
  // Collects the read in flight, waiting for it when `wait`; false while it is under way.
  // A failed read is kept in m_readFailed.
  bool FinishReadLocked(bool wait);
  // After the waiting read's byte: takes what else the driver holds.
  void TakeWhatIsQueuedLocked();
  // Cuts the read in flight off and collects it, dropping its bytes; false when it did not
  // end within kCancelWait.
  bool CancelReadLocked();
  void EndRead();
  void DrainOutput();

  std::shared_ptr<TWin32Calls> m_calls;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  HANDLE m_claim = nullptr;  // held from before the open until after the close
  std::string m_path;
  int m_baud = 0;
  std::optional<DCB> m_savedState;
  std::optional<COMMTIMEOUTS> m_savedTimeouts;
  bool m_hasModemLines = true;
  std::optional<TModemLineRefusal> m_refusal;

  TWin32Event m_wake{false};
  TWin32Event m_readDone{true};
  TWin32Event m_writeDone{true};

  // The read in flight and the bytes it brought are the I/O thread's, except that a
  // discard from any thread throws them away.
  std::mutex m_readLock;
  OVERLAPPED m_readOverlapped{};
  std::vector<std::uint8_t> m_readBuffer = std::vector<std::uint8_t>(kReadChunk);
  std::size_t m_readStart = 0;  // the bytes not handed out yet: [m_readStart, m_readEnd)
  std::size_t m_readEnd = 0;
  bool m_readInFlight = false;
  bool m_readDiscarded = false;  // the read in flight was started before a discard
  bool m_readFailed = false;

  // The write in flight is looked at by the I/O thread's wait and changed by its writes and
  // by a discard from any thread.
  std::mutex m_writeLock;
  OVERLAPPED m_writeOverlapped{};
  std::vector<std::uint8_t> m_writeBuffer;
  bool m_writeInFlight = false;
  bool m_writeFailed = false;
};

// The Win32 devices, through `calls`.
TLineDeviceFactory Win32SerialDevices(std::shared_ptr<TWin32Calls> calls);

// True for the errors with which a device that has disappeared (an unplugged USB adapter)
// answers.
bool IsDeviceGoneError(DWORD error);

}  // namespace chipfeed::port
