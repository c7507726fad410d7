#pragma once
// The serial port as the upload command and the transfer engine see it. `TComPort` drives a
// real device; tests put a scripted line behind the same interface.
//
// Threads: an open port calls attached trigger handlers on its own dispatcher thread, one
// call at a time, never while holding a lock of its own, so a handler may call back into the
// port (read, write, arm or drop triggers, detach itself). Port watchers run on the thread
// that opens or closes the port. Every failure raises the exception of its result code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace chipfeed::port {

class TCustomComPort;

// Notices passed to trigger handlers as their message.
inline constexpr unsigned kNoticeDataAvailable = 32257;  // value: bytes waiting
inline constexpr unsigned kNoticeTimer = 32259;          // value: the timer trigger's handle
inline constexpr unsigned kNoticeStatus = 32260;         // value: the status trigger's handle

// Kinds of status trigger.
inline constexpr int stModem = 0;        // armed with a mask of modem lines; fires when one changes
inline constexpr int stOutBuffFree = 1;  // armed with n; fires when output room >= n
inline constexpr int stOutBuffUsed = 2;  // armed with n; fires when output pending <= n

// Modem-line bits, as in a 16550 modem status register.
inline constexpr unsigned kLineCTS = 0x10;
inline constexpr unsigned kLineDSR = 0x20;
inline constexpr unsigned kLineRI = 0x40;
inline constexpr unsigned kLineDCD = 0x80;

// User slots hold one pointer each for whoever drives the port (slots 1 to 3).
inline constexpr int kFirstUserSlot = 1;
inline constexpr int kLastUserSlot = 3;
// Who holds which slot, so that two drivers of one port never take the same one.
inline constexpr int kTransferUserSlot = 1;   // the transfer engine's record
inline constexpr int kHandshakeUserSlot = 2;  // the upload command's wait for the loader's handshake

enum class TParity { pNone, pOdd, pEven, pMark, pSpace };

struct TLineSettings {
  int Baud = 0;
  TParity Parity = TParity::pNone;
  int DataBits = 8;
  int StopBits = 1;
};

// A trigger handler. `lparam` carries the port's dispatcher index in its high 16 bits.
inline constexpr unsigned kDispatcherIndexShift = 16;
// Handlers are told apart by their address, so attaching the same function twice is one
// registration.
using TTriggerHandler = int (*)(TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);

enum class TPortNotice { Opened = 0, Closing = 1, Closed = 2 };

class TPortWatcher {
 public:
  virtual ~TPortWatcher() = default;
  virtual void HandlePortNotice(TCustomComPort& port, TPortNotice notice) = 0;
};

// A modem-line change the device refused: on a board wired to DTR, no reset happened.
struct TModemLineRefusal {
  std::string Line;  // "DTR" or "RTS"
  std::string Device;
  int SystemError = 0;
};

class TCustomComPort {
 public:
  static constexpr unsigned kInSize = 8192;   // receive ring
  static constexpr unsigned kOutSize = 4096;  // output buffer

  virtual ~TCustomComPort() = default;

  // Line settings; stored while closed, applied at open (Baud also at once while open).
  virtual int ComNumber() const = 0;
  virtual void SetComNumber(int number) = 0;
  virtual int Baud() const = 0;
  virtual void SetBaud(int baud) = 0;

  // Open: device opened, DTR low, RTS high; a failure raises and leaves the port closed.
  virtual bool Open() const = 0;
  virtual void SetOpen(bool open) = 0;

  // Modem lines; a change takes effect before the call returns. A device without modem
  // lines takes changes as no-ops and reports no carrier.
  virtual bool DTR() const = 0;
  virtual void SetDTR(bool on) = 0;
  virtual bool RTS() const = 0;
  virtual void SetRTS(bool on) = 0;
  virtual bool CarrierPresent() = 0;
  // A device that has modem lines but refuses a change is used on as it is; the first such
  // refusal since the last call is kept here.
  virtual std::optional<TModemLineRefusal> TakeModemLineRefusal() { return std::nullopt; }

  virtual void DiscardInput() = 0;
  virtual void DiscardOutput() = 0;

  // Output: room and pending bytes of the output buffer (room is kOutSize while closed).
  virtual unsigned OutputRoom() = 0;
  virtual unsigned OutputPending() = 0;
  virtual void WriteByte(std::uint8_t byte) = 0;
  virtual void WriteBlock(const void* data, std::size_t size) = 0;

  // Input: bytes waiting in the receive ring, in arrival order.
  virtual bool ByteWaiting() = 0;
  virtual std::uint8_t ReadByte() = 0;
  virtual unsigned InputCount() = 0;
  virtual unsigned InputRoom() = 0;

  virtual TLineSettings ReadLineSettings() = 0;

  // True once the device went away while open (hang-up, read error); stays true until
  // the port is closed. The port keeps answering its calls meanwhile.
  virtual bool LineLost() const = 0;

  // Triggers. Handles are never 0. An armed trigger fires once.
  virtual void SetDataThreshold(unsigned count) = 0;
  virtual int CreateTimerTrigger() = 0;
  virtual int CreateStatusTrigger(int kind) = 0;
  virtual void ArmTimerTrigger(int handle, long ticks, bool on) = 0;
  virtual void ArmStatusTrigger(int handle, unsigned value, bool on) = 0;
  virtual long TimerTriggerLeft(int handle) = 0;  // ticks until the timer fires, <= 0 when due
  virtual void DropTrigger(int handle) = 0;
  virtual void AttachTriggerHandler(TTriggerHandler handler) = 0;
  virtual void DetachTriggerHandler(TTriggerHandler handler) = 0;

  virtual void SetUserSlot(int slot, void* value) = 0;
  virtual void* GetUserSlot(int slot) const = 0;

  // The index of the open port's dispatcher; raises the not-open exception when closed.
  virtual int DispatcherIndex() const = 0;

  virtual void AddPortWatcher(TPortWatcher* watcher) = 0;
  virtual void RemovePortWatcher(TPortWatcher* watcher) = 0;
};

}  // namespace chipfeed::port
