#pragma once
// A serial port with a scripted line and a hand-driven clock, for the transfer engine's tests
// and benchmarks. Nothing happens by itself: the test injects the far end's bytes, moves the
// clock, and lets the port fire its triggers; every handler call happens inside one of those
// calls, on the calling thread.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "port/custom_com_port.h"

namespace chipfeed::protocol::testing {

class TFakeComPort : public port::TCustomComPort {
 public:
  static constexpr int kDispatcherIndex = 3;
  static constexpr int kDefaultTriggerLimit = 16;

  TFakeComPort();

  // ---- TCustomComPort ----
  int ComNumber() const override;
  void SetComNumber(int number) override;
  int Baud() const override;
  void SetBaud(int baud) override;
  bool Open() const override;
  void SetOpen(bool open) override;
  bool DTR() const override;
  void SetDTR(bool on) override;
  bool RTS() const override;
  void SetRTS(bool on) override;
  bool CarrierPresent() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  unsigned OutputRoom() override;
  unsigned OutputPending() override;
  void WriteByte(std::uint8_t byte) override;
  void WriteBlock(const void* data, std::size_t size) override;
  bool ByteWaiting() override;
  std::uint8_t ReadByte() override;
  unsigned InputCount() override;
  unsigned InputRoom() override;
  port::TLineSettings ReadLineSettings() override;
  bool LineLost() const override;
  void SetDataThreshold(unsigned count) override;
  int CreateTimerTrigger() override;
  int CreateStatusTrigger(int kind) override;
  void ArmTimerTrigger(int handle, long ticks, bool on) override;
  void ArmStatusTrigger(int handle, unsigned value, bool on) override;
  long TimerTriggerLeft(int handle) override;
  void DropTrigger(int handle) override;
  void AttachTriggerHandler(port::TTriggerHandler handler) override;
  void DetachTriggerHandler(port::TTriggerHandler handler) override;
  void SetUserSlot(int slot, void* value) override;
  void* GetUserSlot(int slot) const override;
  int DispatcherIndex() const override;
  void AddPortWatcher(port::TPortWatcher* watcher) override;
  void RemovePortWatcher(port::TPortWatcher* watcher) override;

  // ---- the far end of the line ----
  // Bytes from the receiver, announced with a data notice; then fires what became due.
  void Receive(std::initializer_list<std::uint8_t> bytes);
  void Receive(std::span<const std::uint8_t> bytes);
  // Bytes from the receiver without a notice (they arrive while the handler is busy).
  void Inject(std::span<const std::uint8_t> bytes);
  // Everything written that has left the output buffer, in order.
  const std::vector<std::uint8_t>& Sent() const { return m_sent; }
  std::vector<std::uint8_t> TakeSent();
  // While held, written bytes stay pending in the output buffer.
  void SetHoldOutput(bool hold);
  void TransmitPending();
  // The output buffer pretends to have at most this much room (a slow line).
  void SetOutputRoomLimit(unsigned room);

  // ---- clock and triggers ----
  // Moves the clock; every timer that runs out fires in turn, each followed by Pump.
  void Advance(long ticks);
  long Now() const;
  bool TimerArmed(int handle) const;
  long TimerTicks(int handle) const;  // the ticks it was last armed with
  // Fires the armed status triggers whose condition holds, until none is left.
  void Pump();
  // Calls every attached handler, as the dispatcher does.
  void Deliver(unsigned message, unsigned value);

  // ---- line events ----
  void SetCarrier(bool present);
  // The device vanishes: LineLost becomes true and, when `announce`, a data notice follows.
  void LoseLine(bool announce);
  // Closes without telling the watchers or waiting for handler calls in progress.
  void CloseSilently();
  void SetLineSettings(port::TLineSettings settings);
  void SetTriggerLimit(int limit);

  // ---- observation ----
  std::size_t AttachedHandlerCount() const;
  std::size_t LiveTriggerCount() const;
  std::size_t WatcherCount() const;
  int DiscardInputCount() const;
  int DiscardOutputCount() const;

 private:
  struct TTrigger {
    bool Timer = false;
    int Kind = 0;  // status triggers: port::stModem, stOutBuffFree or stOutBuffUsed
    bool Armed = false;
    long Due = 0;         // timers: the tick it runs out
    long ArmedTicks = 0;  // timers: the ticks it was armed with
    unsigned Value = 0;   // status triggers: threshold or line mask
    bool LineChanged = false;
  };

  void RequireOpen() const;
  // Closing waits for a handler call in progress on another thread, as closing a real port
  // joins its dispatcher thread.
  void WaitForDispatcherIdle();
  TTrigger& Find(int handle);
  void QueueOutput(const std::uint8_t* data, std::size_t size);
  unsigned RoomLocked() const;
  bool FireOneStatusTrigger();

  mutable std::mutex m_mutex;
  int m_comNumber = 1;
  bool m_open = true;
  bool m_closing = false;  // no new handler calls once closing has begun
  std::vector<std::thread::id> m_delivering;
  std::condition_variable m_dispatcherIdle;
  bool m_dtr = false;
  bool m_rts = true;
  bool m_carrier = true;
  bool m_lineLost = false;
  port::TLineSettings m_line{115200, port::TParity::pNone, 8, 1};
  std::deque<std::uint8_t> m_input;
  std::vector<std::uint8_t> m_pending;
  std::vector<std::uint8_t> m_sent;
  bool m_holdOutput = false;
  unsigned m_roomLimit = kOutSize;
  long m_now = 0;
  int m_nextHandle = 1;
  int m_triggerLimit = kDefaultTriggerLimit;
  std::map<int, TTrigger> m_triggers;
  std::vector<port::TTriggerHandler> m_handlers;
  std::vector<port::TPortWatcher*> m_watchers;
  std::array<void*, port::kLastUserSlot + 1> m_userSlots{};
  int m_discardInputCount = 0;
  int m_discardOutputCount = 0;
};

}  // namespace chipfeed::protocol::testing
