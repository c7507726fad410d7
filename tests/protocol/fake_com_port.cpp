/*
 * An in-memory serial port for the protocol tests, with the test itself playing the far end. One
 * mutex guards all state: the public calls take it, and RequireOpen, RoomLocked, Find and
 * QueueOutput expect it already held. Receive, Advance and SetCarrier feed in bytes, timer ticks
 * and carrier changes, and Deliver calls the attached trigger handlers on the caller's thread
 * without the lock, so handlers can call back into the port. A close first stops new deliveries,
 * then waits for those under way on other threads before clearing the port's state.
 */
#include "tests/protocol/fake_com_port.h"

#include <algorithm>
#include <limits>

#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::protocol::testing {

TFakeComPort::TFakeComPort() = default;

int TFakeComPort::ComNumber() const {
  std::scoped_lock lock(m_mutex);
  return m_comNumber;
}
void TFakeComPort::SetComNumber(int number) {
  std::scoped_lock lock(m_mutex);
  m_comNumber = number;
}
int TFakeComPort::Baud() const {
  std::scoped_lock lock(m_mutex);
  return m_line.Baud;
}
void TFakeComPort::SetBaud(int baud) {
  std::scoped_lock lock(m_mutex);
  m_line.Baud = baud;
}
bool TFakeComPort::Open() const {
  std::scoped_lock lock(m_mutex);
  return m_open;
}

// Watchers are called outside the lock from a copy, so one may use the port or change the watcher
// list while being told. On close, m_closing makes Deliver drop new notices before Closing is
// sent. The list is copied again for Closed because it may have changed meanwhile.
void TFakeComPort::SetOpen(bool open) {
  if (open == Open()) return;
  std::vector<port::TPortWatcher*> watchers;
  {
    std::scoped_lock lock(m_mutex);
    watchers = m_watchers;
  }
  if (open) {
    {
      std::scoped_lock lock(m_mutex);
      m_open = true;
      m_lineLost = false;
    }
    for (auto* w : watchers) w->HandlePortNotice(*this, port::TPortNotice::Opened);
    return;
  }
  {
    std::scoped_lock lock(m_mutex);
    m_closing = true;
  }
  for (auto* w : watchers) w->HandlePortNotice(*this, port::TPortNotice::Closing);
  // Handlers still running on other threads finish before the state they use is cleared.
  WaitForDispatcherIdle();
  CloseSilently();
  {
    std::scoped_lock lock(m_mutex);
    m_closing = false;
    watchers = m_watchers;
  }
  for (auto* w : watchers) w->HandlePortNotice(*this, port::TPortNotice::Closed);
}

void TFakeComPort::WaitForDispatcherIdle() {
  std::unique_lock lock(m_mutex);
  const auto self = std::this_thread::get_id();
  m_dispatcherIdle.wait(lock, [&] {
    // Deliveries on the closing thread itself are not waited for; a handler that closes the port
    // would otherwise wait on itself forever.
    return std::all_of(m_delivering.begin(), m_delivering.end(), [&](std::thread::id id) { return id == self; });
  });
}

// m_sent is kept, so a test can still take what was sent after the close.
void TFakeComPort::CloseSilently() {
  std::scoped_lock lock(m_mutex);
  m_open = false;
  m_input.clear();
  m_pending.clear();
  m_triggers.clear();
  m_handlers.clear();
}

bool TFakeComPort::DTR() const {
  std::scoped_lock lock(m_mutex);
  return m_dtr;
}
void TFakeComPort::SetDTR(bool on) {
  std::scoped_lock lock(m_mutex);
  m_dtr = on;
}
bool TFakeComPort::RTS() const {
  std::scoped_lock lock(m_mutex);
  return m_rts;
}
void TFakeComPort::SetRTS(bool on) {
  std::scoped_lock lock(m_mutex);
  m_rts = on;
}
bool TFakeComPort::CarrierPresent() {
  std::scoped_lock lock(m_mutex);
  // A closed port reports no carrier, whatever m_carrier holds.
  return m_open && m_carrier;
}

void TFakeComPort::RequireOpen() const {
  // Takes no lock, because every caller already holds the mutex.
  if (!m_open) port::RaiseForCode(port::ResultNotOpen);
}

void TFakeComPort::DiscardInput() {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  m_input.clear();
  // Counted so tests can check how often a discard was asked for.
  ++m_discardInputCount;
}

void TFakeComPort::DiscardOutput() {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  m_pending.clear();
  ++m_discardOutputCount;
}

// Room is kOutSize minus the held output, floored at zero, then capped by m_roomLimit. With 10
// bytes held and a limit of 4, room is 4 as long as kOutSize is at least 14.
unsigned TFakeComPort::RoomLocked() const {
  const auto used = static_cast<unsigned>(m_pending.size());
  const unsigned room = used >= kOutSize ? 0 : kOutSize - used;
  return std::min(room, m_roomLimit);
}

unsigned TFakeComPort::OutputRoom() {
  std::scoped_lock lock(m_mutex);
  // A closed port reports the whole buffer as free.
  return m_open ? RoomLocked() : kOutSize;
}

unsigned TFakeComPort::OutputPending() {
  std::scoped_lock lock(m_mutex);
  return static_cast<unsigned>(m_pending.size());
}

// A write larger than the room is refused whole, with nothing queued. Held output waits in
// m_pending until TransmitPending; otherwise it goes straight to m_sent and takes no room.
void TFakeComPort::QueueOutput(const std::uint8_t* data, std::size_t size) {
  RequireOpen();
  if (size > RoomLocked()) port::RaiseForCode(port::ResultOutputBufferTooSmall);
  if (m_holdOutput) {
    m_pending.insert(m_pending.end(), data, data + size);
  } else {
    m_sent.insert(m_sent.end(), data, data + size);
  }
}

void TFakeComPort::WriteByte(std::uint8_t byte) {
  std::scoped_lock lock(m_mutex);
  QueueOutput(&byte, 1);
}

void TFakeComPort::WriteBlock(const void* data, std::size_t size) {
  std::scoped_lock lock(m_mutex);
  QueueOutput(static_cast<const std::uint8_t*>(data), size);
}

bool TFakeComPort::ByteWaiting() {
  std::scoped_lock lock(m_mutex);
  return m_open && !m_input.empty();
}

std::uint8_t TFakeComPort::ReadByte() {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  if (m_input.empty()) port::RaiseForCode(port::ResultBufferIsEmpty);
  const std::uint8_t byte = m_input.front();
  m_input.pop_front();
  return byte;
}

unsigned TFakeComPort::InputCount() {
  std::scoped_lock lock(m_mutex);
  return static_cast<unsigned>(m_input.size());
}

unsigned TFakeComPort::InputRoom() {
  std::scoped_lock lock(m_mutex);
  // Inject does not cap the input, so the min keeps the subtraction from wrapping when more than
  // kInSize bytes wait.
  return kInSize - static_cast<unsigned>(std::min<std::size_t>(m_input.size(), kInSize));
}

port::TLineSettings TFakeComPort::ReadLineSettings() {
  std::scoped_lock lock(m_mutex);
  return m_line;
}

bool TFakeComPort::LineLost() const {
  std::scoped_lock lock(m_mutex);
  return m_lineLost;
}

// The count is ignored; only the open state is checked.
void TFakeComPort::SetDataThreshold(unsigned /*count*/) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
}

int TFakeComPort::CreateTimerTrigger() {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  // The limit counts timer and status triggers together.
  if (static_cast<int>(m_triggers.size()) >= m_triggerLimit) port::RaiseForCode(port::ResultNoMoreTriggers);
  // Advance and FireOneStatusTrigger take handle 0 to mean that no trigger was found.
  const int handle = m_nextHandle++;
  m_triggers[handle] = TTrigger{.Timer = true};
  return handle;
}

int TFakeComPort::CreateStatusTrigger(int kind) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  if (kind < port::stModem || kind > port::stOutBuffUsed) port::RaiseForCode(port::ResultBadArgument);
  if (static_cast<int>(m_triggers.size()) >= m_triggerLimit) port::RaiseForCode(port::ResultNoMoreTriggers);
  const int handle = m_nextHandle++;
  m_triggers[handle] = TTrigger{.Timer = false, .Kind = kind};
  return handle;
}

TFakeComPort::TTrigger& TFakeComPort::Find(int handle) {
  auto it = m_triggers.find(handle);
  if (it == m_triggers.end()) port::RaiseForCode(port::ResultBadTriggerHandle);
  return it->second;
}

void TFakeComPort::ArmTimerTrigger(int handle, long ticks, bool on) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  TTrigger& t = Find(handle);
  if (!t.Timer) port::RaiseForCode(port::ResultBadTriggerHandle);
  t.Armed = on;
  t.ArmedTicks = ticks;
  // ArmedTicks keeps the length for TimerTicks, and Due is set even when disarming.
  t.Due = m_now + ticks;
}

void TFakeComPort::ArmStatusTrigger(int handle, unsigned value, bool on) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  TTrigger& t = Find(handle);
  if (t.Timer) port::RaiseForCode(port::ResultBadTriggerHandle);
  t.Armed = on;
  t.Value = value;
  // A modem trigger fires only for a carrier change that comes after it was armed.
  t.LineChanged = false;
}

long TFakeComPort::TimerTriggerLeft(int handle) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  const TTrigger& t = Find(handle);
  return t.Armed ? t.Due - m_now : 0;
}

void TFakeComPort::DropTrigger(int handle) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  // Called only to throw for an unknown handle.
  Find(handle);
  m_triggers.erase(handle);
}

void TFakeComPort::AttachTriggerHandler(port::TTriggerHandler handler) {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  // A handler attached twice is kept once, so it is called once per notice.
  if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) m_handlers.push_back(handler);
}

void TFakeComPort::DetachTriggerHandler(port::TTriggerHandler handler) {
  std::scoped_lock lock(m_mutex);
  // Works on a closed port too, where the close has already dropped all handlers.
  std::erase(m_handlers, handler);
}

void TFakeComPort::SetUserSlot(int slot, void* value) {
  std::scoped_lock lock(m_mutex);
  if (slot < port::kFirstUserSlot || slot > port::kLastUserSlot) port::RaiseForCode(port::ResultBadArgument);
  m_userSlots[slot] = value;
}

void* TFakeComPort::GetUserSlot(int slot) const {
  std::scoped_lock lock(m_mutex);
  if (slot < port::kFirstUserSlot || slot > port::kLastUserSlot) port::RaiseForCode(port::ResultBadArgument);
  return m_userSlots[slot];
}

int TFakeComPort::DispatcherIndex() const {
  std::scoped_lock lock(m_mutex);
  RequireOpen();
  return kDispatcherIndex;
}

void TFakeComPort::AddPortWatcher(port::TPortWatcher* watcher) {
  std::scoped_lock lock(m_mutex);
  // No duplicate check is made; RemovePortWatcher takes out one entry per call.
  m_watchers.push_back(watcher);
}

void TFakeComPort::RemovePortWatcher(port::TPortWatcher* watcher) {
  std::scoped_lock lock(m_mutex);
  auto it = std::find(m_watchers.begin(), m_watchers.end(), watcher);
  if (it != m_watchers.end()) m_watchers.erase(it);
}

// ---- the far end ------------------------------------------------------------------------------

void TFakeComPort::Receive(std::initializer_list<std::uint8_t> bytes) {
  Receive(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

void TFakeComPort::Receive(std::span<const std::uint8_t> bytes) {
  Inject(bytes);
  // The notice carries the count of all waiting bytes, not just the new ones, and status triggers
  // are checked after it.
  Deliver(port::kNoticeDataAvailable, InputCount());
  Pump();
}

void TFakeComPort::Inject(std::span<const std::uint8_t> bytes) {
  std::scoped_lock lock(m_mutex);
  m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> TFakeComPort::TakeSent() {
  std::scoped_lock lock(m_mutex);
  std::vector<std::uint8_t> sent;
  // Swapping hands each sent byte to the test once.
  sent.swap(m_sent);
  return sent;
}

void TFakeComPort::SetHoldOutput(bool hold) {
  std::scoped_lock lock(m_mutex);
  m_holdOutput = hold;
}

void TFakeComPort::TransmitPending() {
  std::scoped_lock lock(m_mutex);
  // Moves held output to m_sent, which frees room for free-room status triggers.
  m_sent.insert(m_sent.end(), m_pending.begin(), m_pending.end());
  m_pending.clear();
}

void TFakeComPort::SetOutputRoomLimit(unsigned room) {
  std::scoped_lock lock(m_mutex);
  m_roomLimit = room;
}

// ---- clock and triggers -----------------------------------------------------------------------

void TFakeComPort::Advance(long ticks) {
  // Fires due timers one at a time in order of due tick, each outside the lock so a handler can
  // arm another; a timer armed during the call fires in the same call if it is due by the target.
  // From tick 0, Advance(100) with a timer due at 30 whose handler arms 50 ticks fires at 30 and
  // at 80, then the clock stops at 100.
  long target = 0;
  {
    std::scoped_lock lock(m_mutex);
    target = m_now + ticks;
  }
  for (;;) {
    int handle = 0;
    {
      std::scoped_lock lock(m_mutex);
      long earliest = std::numeric_limits<long>::max();
      for (auto& [h, t] : m_triggers) {
        if (t.Timer && t.Armed && t.Due <= target && t.Due < earliest) {
          earliest = t.Due;
          handle = h;
        }
      }
      if (handle == 0) {
        m_now = target;
        return;
      }
      // Never moves the clock back when a due tick lies before the current one.
      m_now = std::max(m_now, earliest);
      m_triggers[handle].Armed = false;  // an armed trigger fires once
    }
    Deliver(port::kNoticeTimer, static_cast<unsigned>(handle));
    Pump();
  }
}

long TFakeComPort::Now() const {
  std::scoped_lock lock(m_mutex);
  return m_now;
}

bool TFakeComPort::TimerArmed(int handle) const {
  std::scoped_lock lock(m_mutex);
  auto it = m_triggers.find(handle);
  return it != m_triggers.end() && it->second.Armed;
}

long TFakeComPort::TimerTicks(int handle) const {
  std::scoped_lock lock(m_mutex);
  auto it = m_triggers.find(handle);
  return it == m_triggers.end() ? -1 : it->second.ArmedTicks;
}

// Finds the first armed status trigger whose condition holds, disarms it and delivers its notice
// outside the lock. Free-room triggers hold at room >= Value, used-buffer triggers at held bytes
// <= Value, and modem triggers once a watched line has changed.
bool TFakeComPort::FireOneStatusTrigger() {
  int handle = 0;
  {
    std::scoped_lock lock(m_mutex);
    if (!m_open) return false;
    for (auto& [h, t] : m_triggers) {
      if (t.Timer || !t.Armed) continue;
      bool holds = false;
      switch (t.Kind) {
        case port::stOutBuffFree: holds = RoomLocked() >= t.Value; break;
        case port::stOutBuffUsed: holds = m_pending.size() <= t.Value; break;
        case port::stModem: holds = t.LineChanged; break;
        default: break;
      }
      if (holds) {
        t.Armed = false;
        handle = h;
        break;
      }
    }
  }
  if (handle == 0) return false;
  Deliver(port::kNoticeStatus, static_cast<unsigned>(handle));
  return true;
}

void TFakeComPort::Pump() {
  // Each firing disarms its trigger, so the loop ends unless handlers keep re-arming triggers
  // whose conditions hold.
  while (FireOneStatusTrigger()) {
  }
}

void TFakeComPort::Deliver(unsigned message, unsigned value) {
  std::vector<port::TTriggerHandler> handlers;
  const auto self = std::this_thread::get_id();
  {
    std::scoped_lock lock(m_mutex);
    // Nothing is delivered while the port is closed or while a close is under way.
    if (!m_open || m_closing) return;
    handlers = m_handlers;
    m_delivering.push_back(self);
  }
  // Removes this thread's entry and wakes the closing thread at scope end, also when a handler
  // throws.
  struct TDone {
    TFakeComPort& Port;
    std::thread::id Id;
    ~TDone() {
      {
        std::scoped_lock lock(Port.m_mutex);
        // Removes one entry, so nested deliveries on one thread are undone one at a time.
        Port.m_delivering.erase(std::find(Port.m_delivering.begin(), Port.m_delivering.end(), Id));
      }
      Port.m_dispatcherIdle.notify_all();
    }
  } done{*this, self};
  const auto index = static_cast<std::uint32_t>(kDispatcherIndex);
  // The dispatcher index goes into lparam shifted up by kDispatcherIndexShift.
  const auto lparam = static_cast<std::int32_t>(index << port::kDispatcherIndexShift);
  for (auto handler : handlers) handler(*this, message, value, lparam);
}

// ---- line events ------------------------------------------------------------------------------

void TFakeComPort::SetCarrier(bool present) {
  {
    std::scoped_lock lock(m_mutex);
    // Only a real change counts, and it marks just the modem triggers that watch DCD.
    if (m_carrier == present) return;
    m_carrier = present;
    for (auto& [h, t] : m_triggers) {
      if (!t.Timer && t.Kind == port::stModem && (t.Value & port::kLineDCD) != 0) t.LineChanged = true;
    }
  }
  Pump();
}

void TFakeComPort::LoseLine(bool announce) {
  {
    std::scoped_lock lock(m_mutex);
    // The carrier drops without marking modem triggers; announce only sends a data-available
    // notice with the current count.
    m_lineLost = true;
    m_carrier = false;
  }
  if (announce) Deliver(port::kNoticeDataAvailable, InputCount());
}

void TFakeComPort::SetLineSettings(port::TLineSettings settings) {
  std::scoped_lock lock(m_mutex);
  m_line = settings;
}

void TFakeComPort::SetTriggerLimit(int limit) {
  std::scoped_lock lock(m_mutex);
  m_triggerLimit = limit;
}

std::size_t TFakeComPort::AttachedHandlerCount() const {
  std::scoped_lock lock(m_mutex);
  return m_handlers.size();
}

std::size_t TFakeComPort::LiveTriggerCount() const {
  std::scoped_lock lock(m_mutex);
  return m_triggers.size();
}

std::size_t TFakeComPort::WatcherCount() const {
  std::scoped_lock lock(m_mutex);
  return m_watchers.size();
}

int TFakeComPort::DiscardInputCount() const {
  std::scoped_lock lock(m_mutex);
  return m_discardInputCount;
}

int TFakeComPort::DiscardOutputCount() const {
  std::scoped_lock lock(m_mutex);
  return m_discardOutputCount;
}

}  // namespace chipfeed::protocol::testing
