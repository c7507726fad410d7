#pragma once
// The state one open port shares between the calling threads, its I/O thread and its
// dispatcher thread: the receive ring, the output buffer, the triggers, the attached
// handlers and the line's condition, all behind one lock. It is held by shared pointer, so
// a dispatcher thread that outlives a close made from inside a handler still finds it.
//
// Operations return 0 or a negative result code; the port turns codes into exceptions.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "port/byte_ring.h"
#include "port/custom_com_port.h"
#include "port/line_device.h"
#include "port/ticks.h"
#include "port/trigger_table.h"

namespace chipfeed::port {

class TPortCore {
 public:
  using Clock = std::chrono::steady_clock;
  // How often modem lines are looked at while a modem trigger is armed; the kernel has no
  // wake-up for a line change that poll could wait on.
  static constexpr std::chrono::milliseconds kModemCheckInterval{50};
  static constexpr unsigned kDefaultDataThreshold = 1;
  // Longer timers are cut to this (a day), which keeps the deadline arithmetic in range.
  static constexpr long kMaxTimerTicks = static_cast<long>(std::chrono::hours(24) / kTickLength);

  // A handler call the dispatcher owes: a data notice (Handle 0) or a fired trigger.
  struct TNotice {
    unsigned Message = 0;
    unsigned Value = 0;
    int Handle = 0;
    std::uint64_t Serial = 0;
  };

  TPortCore(std::unique_ptr<TLineDevice> device, TCustomComPort& owner, int dispatcherIndex);

  TPortCore(const TPortCore&) = delete;
  TPortCore& operator=(const TPortCore&) = delete;

  int DispatcherIndex() const { return m_dispatcherIndex; }
  TCustomComPort& Owner() const { return m_owner; }

  // --- the port's operations, from any thread
  unsigned OutputRoom();
  unsigned OutputPending();
  int Write(const std::uint8_t* data, std::size_t size);
  bool ByteWaiting();
  int ReadByte(std::uint8_t& byte);
  unsigned InputCount();
  unsigned InputRoom();
  void DiscardInput();
  void DiscardOutput();
  void SetModemLine(TModemLine line, bool on);
  std::optional<TModemLineRefusal> TakeModemLineRefusal();
  bool CarrierPresent();
  int SetBaud(int baud, std::string& detail);
  bool LineLost();

  void SetDataThreshold(unsigned count);
  int CreateTrigger(TTriggerKind kind);
  int ArmTimer(int handle, long ticks, bool on);
  int ArmStatus(int handle, unsigned value, bool on);
  int TimerLeft(int handle, long& ticks);
  int DropTrigger(int handle);
  void AttachHandler(TTriggerHandler handler);
  void DetachHandler(TTriggerHandler handler);

  // --- the I/O thread
  // The device is non-blocking, so its reads and writes are made under the lock: a discard
  // then never meets bytes that are half moved.
  // What the I/O thread should wait for on the device.
  TDeviceWait PlanIo();
  // Reads what the device has into the ring. False when the line turned out lost.
  bool ReceiveFromDevice();
  // Hands pending output to the device. False when the line turned out lost.
  bool SendToDevice();
  void MarkLineLost();
  TLineDevice& Device() const { return *m_device; }
  void WakeWorker();

  // --- the dispatcher thread
  // Sleeps until something is owed or the deadline of a timer (or of a modem-line check)
  // comes, then hands out the notices and the handlers attached now. False once stopped;
  // a stop is told by WakeDispatcher after it was requested.
  bool WaitForNotices(std::stop_token stop, std::vector<TNotice>& notices, std::vector<TTriggerHandler>& handlers);
  // A handler detached, or a trigger dropped, by an earlier call is passed over.
  bool StillDeliverable(const TNotice& notice, TTriggerHandler handler);
  void WakeDispatcher();

  // --- closing
  // Waits until the device has taken every pending output byte, the line is lost or
  // `deadline` has come; true when nothing is left to send. The I/O thread must still run.
  bool WaitForOutputSent(Clock::time_point deadline);
  // The threads are stopped; the device goes and every trigger with it.
  void ReleaseDevice();

 private:
  void MarkLineLostLocked();
  void WakeDispatcherLocked();
  bool DispatcherDeadlineLocked(Clock::time_point& deadline) const;
  void CollectLocked(Clock::time_point now, std::vector<TNotice>& notices);

  std::mutex m_lock;
  // A plain condition variable, woken under the lock when the dispatcher is to stop: a
  // wait with a stop token registers a stop_callback, whose removal can hang for good in
  // MinGW-w64's libstdc++ 12 (its atomic waits lose wake-ups without a futex).
  std::condition_variable m_dispatcherWake;
  std::condition_variable m_outputSent;  // the output buffer emptied or was given up

  const std::unique_ptr<TLineDevice> m_device;
  TCustomComPort& m_owner;
  const int m_dispatcherIndex;

  TByteRing m_input{TCustomComPort::kInSize};
  TByteRing m_output{TCustomComPort::kOutSize};
  TTriggerTable m_triggers;
  std::vector<TTriggerHandler> m_handlers;
  unsigned m_dataThreshold = kDefaultDataThreshold;
  unsigned m_modemLines = 0;
  Clock::time_point m_nextModemCheck{};
  bool m_work = false;         // the dispatcher has something to look at
  bool m_dataArrived = false;  // new bytes since the last data notice
  bool m_lineLost = false;
  bool m_lostNoticePending = false;
  bool m_released = false;
};

}  // namespace chipfeed::port
