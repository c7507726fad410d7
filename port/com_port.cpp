/*
 * Keeps the port's settings under m_stateLock and pushes a change straight to the core while a
 * session is open. Opening and closing move m_state through Closed, Opening, Open and Closing, and
 * other callers wait on m_stateChanged until the state settles. The session (core, I/O worker,
 * dispatcher and a pooled index) is built and torn down outside the lock and published or
 * withdrawn under it. Every operation takes a shared_ptr copy of the core, so a close running at
 * the same time cannot free the core under a call.
 */
#include "port/com_port.h"

#include <algorithm>
#include <utility>

#include "port/baud_rates.h"
#include "port/dispatcher.h"
#include "port/dispatcher_index_pool.h"
#include "port/line_worker.h"
#include "port/port_core.h"
#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::port {
namespace {

// Slots are numbered from kFirstUserSlot, so slot 1 maps to element 0 and slot 3 to element 2.
std::size_t SlotIndex(int slot) { return static_cast<std::size_t>(slot - kFirstUserSlot); }

bool ValidSlot(int slot) { return slot >= kFirstUserSlot && slot <= kLastUserSlot; }

// Only negative results are failures; zero and positive results, such as trigger handles, pass
// through.
void RaiseIfFailed(int code, const std::string& detail = {}) {
  if (code < 0) RaiseForCode(code, detail);
}

}  // namespace

TComPort::TComPort() : TComPort(SystemSerialDevices()) {}

TComPort::TComPort(TLineDeviceFactory devices) : m_devices(std::move(devices)) {}

TComPort::~TComPort() {
  try {
    // Closing joins both port threads and releases the device.
    SetOpen(false);
  } catch (...) {
    // A destructor must not throw; the session's own destructors still release the device.
  }
}

// ---------------------------------------------------------------- settings

void TComPort::SetResolver(TPortResolver resolver) {
  std::lock_guard lock(m_stateLock);
  m_resolver = std::move(resolver);
}

void TComPort::SetDevices(TLineDeviceFactory devices) {
  std::lock_guard lock(m_stateLock);
  m_devices = std::move(devices);
}

TPortResolver TComPort::Resolver() const {
  std::lock_guard lock(m_stateLock);
  return m_resolver;
}

int TComPort::ComNumber() const {
  std::lock_guard lock(m_stateLock);
  return m_comNumber;
}

void TComPort::SetComNumber(int number) {
  std::lock_guard lock(m_stateLock);
  m_comNumber = number;
}

int TComPort::Baud() const {
  std::lock_guard lock(m_stateLock);
  return m_baud;
}

void TComPort::SetBaud(int baud) {
  // The rate is checked before the device is touched, so an unsupported rate changes neither the
  // device nor the stored value.
  if (!IsStandardBaud(baud)) RaiseForCode(ResultBadArgument, "unsupported baud rate " + std::to_string(baud));
  if (auto core = CoreIfOpen()) {
    std::string detail;
    // If the device refuses the rate, this raises and m_baud keeps the old rate.
    RaiseIfFailed(core->SetBaud(baud, detail), detail);
  }
  std::lock_guard lock(m_stateLock);
  m_baud = baud;
}

TLineSettings TComPort::ReadLineSettings() {
  TLineSettings settings;  // always 8N1
  std::lock_guard lock(m_stateLock);
  settings.Baud = m_baud;
  return settings;
}

bool TComPort::DTR() const {
  std::lock_guard lock(m_stateLock);
  return m_dtr;
}

void TComPort::SetDTR(bool on) {
  // The result of the device change is not checked here; a refusal is kept by the core for
  // TakeModemLineRefusal. The stored value is updated either way and is applied at the next open.
  if (auto core = CoreIfOpen()) core->SetModemLine(TModemLine::Dtr, on);
  std::lock_guard lock(m_stateLock);
  m_dtr = on;
}

std::optional<TModemLineRefusal> TComPort::TakeModemLineRefusal() {
  auto core = CoreIfOpen();
  return core ? core->TakeModemLineRefusal() : std::nullopt;
}

bool TComPort::RTS() const {
  std::lock_guard lock(m_stateLock);
  return m_rts;
}

void TComPort::SetRTS(bool on) {
  if (auto core = CoreIfOpen()) core->SetModemLine(TModemLine::Rts, on);
  std::lock_guard lock(m_stateLock);
  m_rts = on;
}

// ---------------------------------------------------------------- open and close

bool TComPort::Open() const { return CoreIfOpen() != nullptr; }

void TComPort::SetOpen(bool open) {
  if (open) {
    OpenPort();
  } else {
    ClosePort();
  }
}

void TComPort::OpenPort() {
  std::string path;
  TLineDeviceFactory devices;
  int baud = 0;
  bool dtr = false;
  bool rts = false;
  {
    std::unique_lock lock(m_stateLock);
    const std::thread::id me = std::this_thread::get_id();
    // A port that is already open is left as it is. If another thread is opening or closing it,
    // this one waits for that to finish.
    while (m_state != TState::Closed) {
      if (m_state == TState::Open) return;
      // Waiting would be waiting for this very thread: a watcher of the close, or the handler
      // that the close is waiting for.
      if (me == m_transitionThread || me == m_dispatcherThread) {
        RaiseForCode(ResultAlreadyOpen, "the port is being closed");
      }
      m_stateChanged.wait(lock);
    }
    // This raises before m_state changes, so the port stays Closed.
    if (m_comNumber == 0) RaiseForCode(ResultNoPortSelected);
    path = m_resolver.DevicePath(m_comNumber);
    devices = m_devices;
    baud = m_baud;
    dtr = m_dtr;
    rts = m_rts;
    m_state = TState::Opening;
    // The lock is released while the device opens, so other callers see Opening and wait.
    m_transitionThread = me;
  }

  TSession session;
  std::string detail;
  TOpenFailure failure;
  int code = 0;
  try {
    code = StartSession(devices, path, baud, dtr, rts, session, detail, failure);
  } catch (...) {
    // A throw from StartSession, such as a failed allocation, still returns the state to Closed
    // and wakes any waiters.
    EndTransition(TState::Closed);
    throw;
  }
  if (code != 0) {
    EndTransition(TState::Closed);
    RaiseForOpenFailure(code, detail, failure);
  }

  std::uint64_t serial = 0;
  {
    std::lock_guard lock(m_stateLock);
    // The dispatcher's thread id lets a handler that calls SetOpen on that thread be recognised
    // instead of waiting for itself.
    m_dispatcherThread = session.Dispatcher->ThreadId();
    m_session = std::move(session);
    // The serial marks this opening, so NotifyWatchers can tell if a watcher closed or reopened
    // the port meanwhile.
    serial = ++m_sessionSerial;
    m_state = TState::Open;
    m_transitionThread = {};
  }
  m_stateChanged.notify_all();
  NotifyWatchers(TPortNotice::Opened, serial);
}

int TComPort::StartSession(const TLineDeviceFactory& devices, const std::string& path, int baud, bool dtr, bool rts,
                           TSession& session, std::string& detail, TOpenFailure& failure) {
  // The factory makes a fresh device for each open; on any early return here the unique_ptr
  // destroys it.
  std::unique_ptr<TLineDevice> device = devices();
  if (int code = device->Open(path, baud, detail, failure); code != 0) return code;
  // DTR is applied before RTS. If the device disappears, the open fails as NoSuchDevice with
  // ResultBadId.
  for (const auto& [line, on] : {std::pair{TModemLine::Dtr, dtr}, std::pair{TModemLine::Rts, rts}}) {
    bool gone = false;
    device->SetModemLine(line, on, gone);
    if (gone) {
      detail = path + ": the device went away while opening";
      failure.Problem = TOpenProblem::NoSuchDevice;
      return ResultBadId;
    }
  }

  const int index = TDispatcherIndexPool::Process().Acquire();
  // A negative index means the process-wide pool has none left.
  if (index < 0) {
    detail = "too many open ports";
    return ResultAlreadyOpen;
  }
  try {
    session.Core = std::make_shared<TPortCore>(std::move(device), *this, index);
    session.Index = index;
    session.Worker = std::make_unique<TLineWorker>(session.Core);
    session.Dispatcher = std::make_unique<TDispatcher>(session.Core);
  } catch (...) {
    session = TSession{};  // stops whatever thread had started
    // The index goes back to the pool so that a failed open does not use one up.
    TDispatcherIndexPool::Process().Release(index);
    throw;
  }
  return 0;
}

void TComPort::ClosePort() {
  {
    std::unique_lock lock(m_stateLock);
    const std::thread::id me = std::this_thread::get_id();
    // A port that is already closed is left as it is, and a concurrent transition by another
    // thread is waited for.
    while (m_state != TState::Open) {
      if (m_state == TState::Closed) return;
      // A close already under way around this call (a watcher of it, or the handler it
      // waits for) is left to finish.
      if (me == m_transitionThread || me == m_dispatcherThread) return;
      m_stateChanged.wait(lock);
    }
    // From here, concurrent SetOpen calls wait. Open() still reports true until the session is
    // withdrawn below.
    m_state = TState::Closing;
    m_transitionThread = me;
  }

  // Before the threads stop, so that a watcher can release a handler that waits for it.
  NotifyWatchers(TPortNotice::Closing, 0);

  // Only the closing thread changes m_session now; handlers go on reaching the core
  // through it until both threads have ended.
  m_session.Dispatcher->Stop();
  // What was written last is often what matters most to the far end (the cancel sequence
  // of a transfer that ends in this close, or just before it), so the I/O thread gets to
  // hand it over before it stops.
  m_session.Core->WaitForOutputSent(TPortCore::Clock::now() + kCloseDrainLimit);
  // Once both threads are joined, only this thread touches the session's worker and dispatcher.
  m_session.Worker->Stop();

  TSession session;
  {
    std::lock_guard lock(m_stateLock);
    // After this, CoreIfOpen returns null, while callers that already hold a copy keep the core
    // alive.
    session = std::move(m_session);
    m_session = TSession{};
  }
  session.Core->ReleaseDevice();
  // The device is released before the index returns to the pool.
  TDispatcherIndexPool::Process().Release(session.Index);
  // The session's parts are destroyed before the state becomes Closed, so waiters see Closed only
  // after they are gone.
  session = TSession{};
  EndTransition(TState::Closed);
  NotifyWatchers(TPortNotice::Closed, 0);
}

void TComPort::EndTransition(TState state) {
  {
    std::lock_guard lock(m_stateLock);
    m_state = state;
    m_transitionThread = {};
    // The dispatcher's id is kept through Closing, so a handler on that thread can still be
    // recognised until the close ends.
    if (state == TState::Closed) m_dispatcherThread = {};
  }
  m_stateChanged.notify_all();
}

void TComPort::NotifyWatchers(TPortNotice notice, std::uint64_t sessionSerial) {
  std::vector<TPortWatcher*> watchers;
  {
    std::lock_guard lock(m_stateLock);
    // The list is copied, so a watcher may add or remove watchers while it is called.
    watchers = m_watchers;
  }
  for (TPortWatcher* watcher : watchers) {
    {
      std::lock_guard lock(m_stateLock);
      // A watcher removed during this loop is skipped.
      if (std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end()) continue;
      // A watcher closed the port again: the rest would hear of an opening that is over.
      if (notice == TPortNotice::Opened && (m_state != TState::Open || m_sessionSerial != sessionSerial)) return;
    }
    try {
      // Called without the lock, so a watcher may call back into the port.
      watcher->HandlePortNotice(*this, notice);
    } catch (...) {
      // One failing watcher must not keep the others from hearing, nor undo the open or close.
    }
  }
}

std::shared_ptr<TPortCore> TComPort::CoreIfOpen() const {
  std::lock_guard lock(m_stateLock);
  // A null pointer means no session is open.
  return m_session.Core;
}

std::shared_ptr<TPortCore> TComPort::OpenCore() const {
  std::shared_ptr<TPortCore> core = CoreIfOpen();
  if (!core) RaiseForCode(ResultNotOpen);
  return core;
}

bool TComPort::LineLost() const {
  auto core = CoreIfOpen();
  // A closed port reports no lost line.
  return core && core->LineLost();
}

int TComPort::DispatcherIndex() const { return OpenCore()->DispatcherIndex(); }

// ---------------------------------------------------------------- modem lines and buffers

bool TComPort::CarrierPresent() { return OpenCore()->CarrierPresent(); }

void TComPort::DiscardInput() { OpenCore()->DiscardInput(); }

void TComPort::DiscardOutput() { OpenCore()->DiscardOutput(); }

unsigned TComPort::OutputRoom() {
  auto core = CoreIfOpen();
  // A closed port reports the whole buffer, kOutSize, as room.
  return core ? core->OutputRoom() : kOutSize;
}

unsigned TComPort::OutputPending() { return OpenCore()->OutputPending(); }

void TComPort::WriteByte(std::uint8_t byte) { WriteBlock(&byte, 1); }

void TComPort::WriteBlock(const void* data, std::size_t size) {
  // A null pointer with size 0 is passed through as an empty write.
  if (data == nullptr && size > 0) RaiseForCode(ResultBadArgument, "no data to write");
  RaiseIfFailed(OpenCore()->Write(static_cast<const std::uint8_t*>(data), size));
}

bool TComPort::ByteWaiting() { return OpenCore()->ByteWaiting(); }

std::uint8_t TComPort::ReadByte() {
  std::uint8_t byte = 0;
  RaiseIfFailed(OpenCore()->ReadByte(byte));
  return byte;
}

unsigned TComPort::InputCount() { return OpenCore()->InputCount(); }

unsigned TComPort::InputRoom() { return OpenCore()->InputRoom(); }

// ---------------------------------------------------------------- triggers and handlers

void TComPort::SetDataThreshold(unsigned count) { OpenCore()->SetDataThreshold(count); }

int TComPort::CreateTimerTrigger() {
  // A negative result from the core is an error code and raises; any other result is the handle.
  const int handle = OpenCore()->CreateTrigger(TTriggerKind::Timer);
  RaiseIfFailed(handle);
  return handle;
}

int TComPort::CreateStatusTrigger(int kind) {
  TTriggerKind triggerKind = TTriggerKind::Modem;
  // An unknown kind raises before the core is asked for a trigger.
  switch (kind) {
    case stModem: triggerKind = TTriggerKind::Modem; break;
    case stOutBuffFree: triggerKind = TTriggerKind::OutputFree; break;
    case stOutBuffUsed: triggerKind = TTriggerKind::OutputUsed; break;
    default: RaiseForCode(ResultBadArgument, "status trigger kind " + std::to_string(kind));
  }
  const int handle = OpenCore()->CreateTrigger(triggerKind);
  RaiseIfFailed(handle);
  return handle;
}

void TComPort::ArmTimerTrigger(int handle, long ticks, bool on) {
  RaiseIfFailed(OpenCore()->ArmTimer(handle, ticks, on));
}

void TComPort::ArmStatusTrigger(int handle, unsigned value, bool on) {
  RaiseIfFailed(OpenCore()->ArmStatus(handle, value, on));
}

long TComPort::TimerTriggerLeft(int handle) {
  long ticks = 0;
  RaiseIfFailed(OpenCore()->TimerLeft(handle, ticks));
  return ticks;
}

void TComPort::DropTrigger(int handle) { RaiseIfFailed(OpenCore()->DropTrigger(handle)); }

void TComPort::AttachTriggerHandler(TTriggerHandler handler) {
  // Only attaching checks for null; detaching passes the pointer to the core as given.
  if (handler == nullptr) RaiseForCode(ResultBadArgument, "no handler");
  OpenCore()->AttachHandler(handler);
}

void TComPort::DetachTriggerHandler(TTriggerHandler handler) { OpenCore()->DetachHandler(handler); }

// ---------------------------------------------------------------- user slots and watchers

void TComPort::SetUserSlot(int slot, void* value) {
  // The slot is checked against 1..3 before the lock is taken.
  if (!ValidSlot(slot)) RaiseForCode(ResultBadArgument, "user slot " + std::to_string(slot));
  std::lock_guard lock(m_stateLock);
  m_userSlots[SlotIndex(slot)] = value;
}

void* TComPort::GetUserSlot(int slot) const {
  if (!ValidSlot(slot)) RaiseForCode(ResultBadArgument, "user slot " + std::to_string(slot));
  std::lock_guard lock(m_stateLock);
  return m_userSlots[SlotIndex(slot)];
}

void TComPort::AddPortWatcher(TPortWatcher* watcher) {
  // Null watchers are ignored, and adding a watcher twice leaves one entry.
  if (watcher == nullptr) return;
  std::lock_guard lock(m_stateLock);
  if (std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end()) m_watchers.push_back(watcher);
}

void TComPort::RemovePortWatcher(TPortWatcher* watcher) {
  std::lock_guard lock(m_stateLock);
  // Removing a watcher that is not listed does nothing.
  std::erase(m_watchers, watcher);
}

}  // namespace chipfeed::port
