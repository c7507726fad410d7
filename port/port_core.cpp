/*
 * Holds an open port's shared state (the receive and send rings, the device, the triggers and the
 * handler list) behind one mutex. It links the port's API calls, the I/O thread and the dispatcher
 * thread. The I/O thread asks PlanIo what to wait for, then moves bytes with ReceiveFromDevice and
 * SendToDevice. The dispatcher sleeps in WaitForNotices until m_work is set or a timer or
 * modem-poll deadline passes, and CollectLocked turns the state into notices. Closing waits in
 * WaitForOutputSent, then ReleaseDevice sets m_released, after which PlanIo, the transfers,
 * CollectLocked and StillDeliverable all stand down.
 */
#include "port/port_core.h"

#include <algorithm>
#include <utility>

#include "port/line_trace.h"
#include "port/result_codes.h"
#include "port/ticks.h"

namespace chipfeed::port {
TPortCore::TPortCore(std::unique_ptr<TLineDevice> device, TCustomComPort& owner, int dispatcherIndex)
    : m_device(std::move(device)), m_owner(owner), m_dispatcherIndex(dispatcherIndex) {}

// ---------------------------------------------------------------- the port's operations

unsigned TPortCore::OutputRoom() {
  std::lock_guard lock(m_lock);
  return static_cast<unsigned>(m_output.Room());
}

unsigned TPortCore::OutputPending() {
  std::lock_guard lock(m_lock);
  return static_cast<unsigned>(m_output.Size());
}

int TPortCore::Write(const std::uint8_t* data, std::size_t size) {
  bool wake = false;
  {
    std::lock_guard lock(m_lock);
    // A write that does not fit whole is refused entirely: 10 bytes with 8 free returns
    // ResultOutputBufferTooSmall and queues nothing.
    if (size > m_output.Room()) return ResultOutputBufferTooSmall;
    // Nothing can go out on a lost line; taking the bytes keeps a writer from waiting for
    // room that would never come.
    if (m_lineLost || size == 0) return 0;
    wake = m_output.Empty();  // otherwise the I/O thread already waits for the device to take more
    m_output.Push(data, size);
  }
  if (wake) WakeWorker();
  return 0;
}

bool TPortCore::ByteWaiting() {
  std::lock_guard lock(m_lock);
  return !m_input.Empty();
}

int TPortCore::ReadByte(std::uint8_t& byte) {
  bool wake = false;
  {
    std::lock_guard lock(m_lock);
    if (m_input.Empty()) return ResultBufferIsEmpty;
    wake = m_input.Room() == 0;  // the I/O thread stopped reading while the ring was full
    byte = m_input.PopFront();
  }
  if (wake) WakeWorker();
  return 0;
}

unsigned TPortCore::InputCount() {
  std::lock_guard lock(m_lock);
  return static_cast<unsigned>(m_input.Size());
}

unsigned TPortCore::InputRoom() {
  std::lock_guard lock(m_lock);
  return static_cast<unsigned>(m_input.Room());
}

void TPortCore::DiscardInput() {
  bool wake = false;
  {
    std::lock_guard lock(m_lock);
    // Same test as ReadByte: a full ring means the I/O thread waits without reading, and clearing
    // gives it room again.
    wake = m_input.Room() == 0;
    m_input.Clear();
    // Clearing the flag drops a data notice for the discarded bytes that has not been collected
    // yet.
    m_dataArrived = false;
    if (!m_lineLost) m_device->FlushInput();
  }
  if (wake) WakeWorker();
}

void TPortCore::DiscardOutput() {
  std::lock_guard lock(m_lock);
  m_output.Clear();
  if (!m_lineLost) m_device->FlushOutput();
  // Room grew and nothing is pending, so an armed output-status trigger may now hold.
  if (m_triggers.OutputArmed()) WakeDispatcherLocked();
  m_outputSent.notify_all();
}

void TPortCore::SetModemLine(TModemLine line, bool on) {
  std::lock_guard lock(m_lock);
  if (m_lineLost) return;
  bool gone = false;
  m_device->SetModemLine(line, on, gone);
  // The device reported itself gone, so the line is marked lost, just as after a failed transfer.
  if (gone) MarkLineLostLocked();
}

std::optional<TModemLineRefusal> TPortCore::TakeModemLineRefusal() {
  std::lock_guard lock(m_lock);
  return m_device->TakeModemLineRefusal();
}

bool TPortCore::CarrierPresent() {
  std::lock_guard lock(m_lock);
  if (m_lineLost) return false;
  // Asks the device on each call instead of using m_modemLines, which is the value kept for the
  // triggers.
  return (m_device->ModemLines() & kLineDCD) != 0;
}

int TPortCore::SetBaud(int baud, std::string& detail) {
  std::lock_guard lock(m_lock);
  // On a lost line a new rate is accepted without effect and 0 is returned.
  if (m_lineLost) return 0;
  return m_device->SetBaud(baud, detail);
}

bool TPortCore::LineLost() {
  std::lock_guard lock(m_lock);
  return m_lineLost;
}

void TPortCore::SetDataThreshold(unsigned count) {
  std::lock_guard lock(m_lock);
  m_dataThreshold = count;
  // Wakes the dispatcher so that a threshold already met by buffered input is judged at once.
  WakeDispatcherLocked();
}

int TPortCore::CreateTrigger(TTriggerKind kind) {
  std::lock_guard lock(m_lock);
  return m_triggers.Create(kind);
}

int TPortCore::ArmTimer(int handle, long ticks, bool on) {
  std::lock_guard lock(m_lock);
  // Longer requests are cut to kMaxTimerTicks before they are turned into a deadline.
  const long bounded = std::min(ticks, kMaxTimerTicks);
  const int code = m_triggers.ArmTimer(handle, Clock::now() + TicksToDuration(bounded), on);
  // The dispatcher may be asleep until a later deadline than this one.
  if (code == 0) WakeDispatcherLocked();
  return code;
}

int TPortCore::ArmStatus(int handle, unsigned value, bool on) {
  std::lock_guard lock(m_lock);
  const std::optional<TTriggerKind> kind = m_triggers.KindOf(handle);
  if (!kind) return ResultBadTriggerHandle;
  // A modem trigger being armed reads the lines now and restarts the periodic poll, so it compares
  // against a fresh value; other kinds use the cached lines.
  unsigned lines = m_modemLines;
  if (*kind == TTriggerKind::Modem && on) {
    lines = m_lineLost ? 0 : m_device->ModemLines();
    m_modemLines = lines;
    m_nextModemCheck = Clock::now() + kModemCheckInterval;
  }
  const int code = m_triggers.ArmStatus(handle, value, lines, on);
  // An output condition may hold already.
  if (code == 0) WakeDispatcherLocked();
  return code;
}

int TPortCore::TimerLeft(int handle, long& ticks) {
  std::lock_guard lock(m_lock);
  return m_triggers.TimerLeft(handle, Clock::now(), ticks);
}

int TPortCore::DropTrigger(int handle) {
  std::lock_guard lock(m_lock);
  return m_triggers.Drop(handle);
}

void TPortCore::AttachHandler(TTriggerHandler handler) {
  std::lock_guard lock(m_lock);
  // Null handlers are ignored, and a handler already attached is not added twice, so it gets each
  // notice once.
  if (handler == nullptr) return;
  if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) m_handlers.push_back(handler);
}

void TPortCore::DetachHandler(TTriggerHandler handler) {
  std::lock_guard lock(m_lock);
  std::erase(m_handlers, handler);
}

// ---------------------------------------------------------------- the I/O thread

TDeviceWait TPortCore::PlanIo() {
  std::lock_guard lock(m_lock);
  TDeviceWait plan;
  // Once lost, the device is left alone: a hung-up terminal reports POLLHUP at once for
  // ever, and polling it would spin.
  if (m_lineLost || m_released) return plan;
  plan.Device = true;
  // No read is asked for while the ring is full; ReadByte and DiscardInput wake the thread when
  // room returns.
  plan.Read = m_input.Room() > 0;
  plan.Write = !m_output.Empty();
  return plan;
}

bool TPortCore::ReceiveFromDevice() {
  std::lock_guard lock(m_lock);
  if (m_lineLost || m_released) return true;
  // Reads straight into the ring's free span; Commit then counts only the bytes the device gave.
  const std::span<std::uint8_t> free = m_input.FreeRun();
  if (free.empty()) return true;
  const TDeviceTransfer r = m_device->Read(free);
  if (r.Lost) return false;
  if (r.Count == 0) return true;
  // Traced before the bytes can be read, so that a trace shows them ahead of what they cause.
  TLineTrace::Process().Received(free.first(r.Count));
  m_input.Commit(r.Count);
  // m_dataArrived lets CollectLocked tell new data from data it has already reported.
  m_dataArrived = true;
  WakeDispatcherLocked();
  return true;
}

bool TPortCore::SendToDevice() {
  std::lock_guard lock(m_lock);
  if (m_lineLost || m_released) return true;
  const std::span<const std::uint8_t> pending = m_output.DataRun();
  if (pending.empty()) return true;
  const TDeviceTransfer r = m_device->Write(pending);
  if (r.Lost) return false;
  // Count may be less than pending; the rest stays queued for the next writable wait.
  TLineTrace::Process().Sent(pending.first(r.Count));
  m_output.Drop(r.Count);
  if (m_triggers.OutputArmed()) WakeDispatcherLocked();
  // Releases WaitForOutputSent once the last queued byte has gone to the device.
  if (m_output.Empty()) m_outputSent.notify_all();
  return true;
}

void TPortCore::MarkLineLost() {
  std::lock_guard lock(m_lock);
  MarkLineLostLocked();
}

void TPortCore::MarkLineLostLocked() {
  // A second loss changes nothing, so the lost-line notice is raised only once.
  if (m_lineLost) return;
  m_lineLost = true;
  m_lostNoticePending = true;
  // Queued output can no longer leave, so it is dropped, and waiters for output sent are released
  // below.
  m_output.Clear();
  WakeDispatcherLocked();
  m_outputSent.notify_all();
}

// Takes no lock, since the device's Wake may be called from any thread.
void TPortCore::WakeWorker() { m_device->Wake(); }

// ---------------------------------------------------------------- the dispatcher thread

void TPortCore::WakeDispatcher() {
  std::lock_guard lock(m_lock);
  WakeDispatcherLocked();
}

void TPortCore::WakeDispatcherLocked() {
  // m_work is the predicate WaitForNotices tests, so a notify sent before the dispatcher sleeps is
  // not missed.
  m_work = true;
  m_dispatcherWake.notify_all();
}

bool TPortCore::DispatcherDeadlineLocked(Clock::time_point& deadline) const {
  std::optional<Clock::time_point> next = m_triggers.NextTimerDue();
  // Takes the earlier of the next timer and the next modem poll: a timer due in 50 ms and a poll
  // in 20 ms give 20 ms.
  if (m_triggers.ModemArmed() && (!next || m_nextModemCheck < *next)) next = m_nextModemCheck;
  if (!next) return false;
  deadline = *next;
  return true;
}

bool TPortCore::WaitForNotices(std::stop_token stop, std::vector<TNotice>& notices,
                               std::vector<TTriggerHandler>& handlers) {
  notices.clear();
  std::unique_lock lock(m_lock);
  for (;;) {
    const auto hasWork = [this, &stop] { return m_work || stop.stop_requested(); };
    Clock::time_point deadline;
    if (DispatcherDeadlineLocked(deadline)) {
      m_dispatcherWake.wait_until(lock, deadline, hasWork);
    } else {
      m_dispatcherWake.wait(lock, hasWork);
    }
    if (stop.stop_requested()) return false;
    // A deadline wake comes with m_work false but still collects; that is how timers and modem
    // polls get their turn.
    m_work = false;
    CollectLocked(Clock::now(), notices);
    // A round with nothing due loops back to sleep instead of returning.
    if (!notices.empty()) {
      // The handler list is copied under the lock so the dispatcher can call the handlers after
      // releasing it.
      handlers = m_handlers;
      return true;
    }
  }
}

void TPortCore::CollectLocked(Clock::time_point now, std::vector<TNotice>& notices) {
  if (m_released) return;
  if (m_triggers.ModemArmed() && now >= m_nextModemCheck) {
    // Polled at most once per kModemCheckInterval and only while a modem trigger is armed; a lost
    // line reads as all lines down.
    m_modemLines = m_lineLost ? 0 : m_device->ModemLines();
    m_nextModemCheck = now + kModemCheckInterval;
  }
  // Reported once per crossing. With a threshold of 4, three arriving bytes give no notice; two
  // more give a notice with Value 5, and m_dataArrived stays clear until the next read from the
  // device.
  const bool dataNotice = m_dataArrived && m_dataThreshold > 0 && m_input.Size() >= m_dataThreshold;
  if (dataNotice) m_dataArrived = false;
  // The lost line is told as data available, so a handler looks at the port and finds it.
  const bool lostNotice = std::exchange(m_lostNoticePending, false);
  if (dataNotice || lostNotice) {
    notices.push_back(TNotice{kNoticeDataAvailable, static_cast<unsigned>(m_input.Size()), 0, 0});
  }
  std::vector<TFiredTrigger> fired;
  const TLineSnapshot line{m_output.Room(), m_output.Size(), m_modemLines};
  m_triggers.CollectFired(now, line, fired);
  // Serial ties each notice to this creation of its handle, so a handle that is dropped and
  // created again does not get the old notice.
  for (const TFiredTrigger& f : fired) {
    notices.push_back(
        TNotice{f.IsTimer ? kNoticeTimer : kNoticeStatus, static_cast<unsigned>(f.Handle), f.Handle, f.Serial});
  }
  // Fired triggers are spent even when nobody listens.
  if (m_handlers.empty()) notices.clear();
}

bool TPortCore::StillDeliverable(const TNotice& notice, TTriggerHandler handler) {
  std::lock_guard lock(m_lock);
  // Checked again just before each call, because the lock was free between collecting and calling.
  // A port released, a handler detached or a trigger dropped in the meantime gets nothing, and
  // handle 0 marks the data notice, which has no trigger.
  if (m_released) return false;
  if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) return false;
  return notice.Handle == 0 || m_triggers.StillCreated(notice.Handle, notice.Serial);
}

// ---------------------------------------------------------------- closing

bool TPortCore::WaitForOutputSent(Clock::time_point deadline) {
  std::unique_lock lock(m_lock);
  // True only if the send ring is empty when the wait ends; a timeout with bytes still queued
  // gives false.
  return m_outputSent.wait_until(lock, deadline, [&] { return m_output.Empty() || m_lineLost || m_released; }) &&
         m_output.Empty();
}

void TPortCore::ReleaseDevice() {
  std::lock_guard lock(m_lock);
  m_released = true;
  // The device, triggers, handlers and rings are all cleared under one lock, so no caller that
  // takes the lock sees a half-closed port.
  m_device->Release();
  m_triggers.Clear();
  m_handlers.clear();
  m_input.Clear();
  m_output.Clear();
  WakeDispatcherLocked();
}

}  // namespace chipfeed::port
