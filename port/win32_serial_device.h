#pragma once
// A Win32 communications device (\\.\COMn) held for exclusive use: opened shared with
// nobody (a second opener is refused, as Windows does for every serial port), set to 8N1
// at the port's baud rate without flow control, with reads that return at once with what
// has arrived. I/O is overlapped: the I/O thread waits for a communications event (a byte
// received), for the write in flight to complete, or for Wake's event. Everything changed
// is given back at release.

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
  void EndEventWait();
  void DrainOutput();

  std::shared_ptr<TWin32Calls> m_calls;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::string m_path;
  int m_baud = 0;
  std::optional<DCB> m_savedState;
  std::optional<COMMTIMEOUTS> m_savedTimeouts;
  bool m_hasModemLines = true;
  std::optional<TModemLineRefusal> m_refusal;

  TWin32Event m_wake{false};
  TWin32Event m_readDone{true};
  TWin32Event m_eventDone{true};
  TWin32Event m_writeDone{true};
  OVERLAPPED m_readOverlapped{};
  OVERLAPPED m_eventOverlapped{};  // the I/O thread's WaitCommEvent
  DWORD m_eventMask = 0;
  bool m_eventPending = false;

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
