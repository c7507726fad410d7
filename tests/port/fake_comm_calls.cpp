/*
 * An in-memory Win32 communications device. Each override takes m_lock, notes a journal word where
 * it has one, and then either changes the device's state or fails: Fail stores the error in a
 * thread-local last error and returns FALSE. A read with no input waiting, or a write while
 * HoldWrites is set, stays under way. Its OVERLAPPED is marked kPending, its event is reset, and
 * the call fails with ERROR_IO_PENDING. Receive, Unplug, Purge, Cancel or Result later complete it
 * by filling Internal and InternalHigh and setting the event, and Result reports the outcome from
 * those two fields. CreateClaim is the only call that makes a real system object.
 */
#include "tests/port/fake_comm_calls.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace chipfeed::port::test {
namespace {

// The device's handle: any value that is not INVALID_HANDLE_VALUE; it is never given to
// the system.
HANDLE const kDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5EED));
// Internal holds this while a call is under way, and Result tests for it, so every completion must
// overwrite it with a real code such as ERROR_SUCCESS.
constexpr ULONG_PTR kPending = 0x103;  // STATUS_PENDING, as the system marks an OVERLAPPED

// Per thread, like the system's own last error: a failure on the port's I/O thread cannot
// overwrite the value another thread is about to read through LastError.
thread_local DWORD t_lastError = 0;

}  // namespace

// Returns FALSE so a BOOL override can end with `return Fail(...)`; the handle-returning calls
// ignore the result and return their own failure value.
BOOL TFakeCommCalls::Fail(DWORD error) {
  t_lastError = error;
  return FALSE;
}

DWORD TFakeCommCalls::LastError() { return t_lastError; }

// Every caller already holds m_lock, so the journal's order is the order in which the calls took
// the lock.
void TFakeCommCalls::NoteLocked(std::string word) { m_journal.push_back(std::move(word)); }

// The result fields are written before the event is set, so a waiter woken by the event already
// sees them.
void TFakeCommCalls::CompleteLocked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
  overlapped->Internal = error;
  overlapped->InternalHigh = bytes;
  ::SetEvent(overlapped->hEvent);
}

// A waiting read gets at most its own size and the rest stays for the next Read. For example, a
// pending 4-byte read followed by Receive("abcdef") gives count = min(4, 6) = 4, so "abcd"
// completes the read and "ef" stays in m_input.
void TFakeCommCalls::Receive(std::string_view bytes) {
  std::lock_guard lock(m_lock);
  m_input += bytes;
  if (m_pendingRead != nullptr) {
    const DWORD count = std::min<DWORD>(m_pendingReadSize, static_cast<DWORD>(m_input.size()));
    m_input.copy(m_pendingReadBuffer, count);
    m_input.erase(0, count);
    CompleteLocked(std::exchange(m_pendingRead, nullptr), ERROR_SUCCESS, count);
  }
}

// The read that is under way ends with ERROR_BAD_COMMAND and 0 bytes; every later call that checks
// m_unplugged fails the same way.
void TFakeCommCalls::Unplug() {
  std::lock_guard lock(m_lock);
  m_unplugged = true;
  if (m_pendingRead != nullptr) CompleteLocked(std::exchange(m_pendingRead, nullptr), ERROR_BAD_COMMAND, 0);
}

std::string TFakeCommCalls::Sent() const {
  std::lock_guard lock(m_lock);
  return m_sent;
}

std::vector<std::string> TFakeCommCalls::Journal() const {
  std::lock_guard lock(m_lock);
  return m_journal;
}

std::optional<DCB> TFakeCommCalls::State() const {
  std::lock_guard lock(m_lock);
  return m_state;
}

COMMTIMEOUTS TFakeCommCalls::Timeouts() const {
  std::lock_guard lock(m_lock);
  return m_timeouts;
}

std::wstring TFakeCommCalls::OpenedPath() const {
  std::lock_guard lock(m_lock);
  return m_path;
}

// False for a fake that was never opened, and false again once a later OpenDevice succeeds.
bool TFakeCommCalls::Closed() const {
  std::lock_guard lock(m_lock);
  return m_everClosed && !m_open;
}

// The scripted failure is checked under the lock, but the lock is released before the real mutex
// is made.
HANDLE TFakeCommCalls::CreateClaim(const std::wstring& name) {
  {
    std::lock_guard lock(m_lock);
    NoteLocked("claim");
    if (ClaimError != 0) {
      Fail(ClaimError);
      return nullptr;
    }
  }
  // The process id in the name keeps the claim local to this test process.
  const std::wstring local = L"Local\\chipfeed-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + name;
  ::SetLastError(ERROR_SUCCESS);
  // Clearing the last error first means the value copied below is ERROR_ALREADY_EXISTS only when
  // another holder already made the mutex, and that value reaches the caller through LastError.
  HANDLE claim = ::CreateMutexW(nullptr, FALSE, local.c_str());
  t_lastError = ::GetLastError();
  return claim;
}

HANDLE TFakeCommCalls::OpenDevice(const std::wstring& path) {
  std::lock_guard lock(m_lock);
  // The path is kept even when the open fails, so tests can check which device was asked for;
  // "open" is journaled only on success.
  m_path = path;
  if (OpenError != 0) {
    Fail(OpenError);
    return INVALID_HANDLE_VALUE;
  }
  NoteLocked("open");
  m_open = true;
  DCB initial{};
  initial.DCBlength = sizeof initial;
  // A driver's state as another program may have left it: 7E2 with both kinds of flow
  // control and DTR handshaking.
  initial.BaudRate = CBR_9600;
  initial.ByteSize = 7;
  initial.Parity = EVENPARITY;
  initial.StopBits = TWOSTOPBITS;
  initial.fOutxCtsFlow = TRUE;
  initial.fOutX = TRUE;
  initial.fInX = TRUE;
  initial.fDtrControl = DTR_CONTROL_HANDSHAKE;
  // Only the first open sets this state; a reopen sees whatever an earlier SetState left.
  if (!m_state) m_state = initial;
  return kDevice;
}

BOOL TFakeCommCalls::Close(HANDLE) {
  std::lock_guard lock(m_lock);
  NoteLocked("close");
  m_open = false;
  m_everClosed = true;
  return TRUE;
}

// The scripted error wins over unplugging. Dereferencing m_state requires a successful OpenDevice
// first.
BOOL TFakeCommCalls::GetState(HANDLE, DCB* state) {
  std::lock_guard lock(m_lock);
  if (GetStateError != 0) return Fail(GetStateError);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  *state = *m_state;
  return TRUE;
}

// An unplugged device refuses without leaving a journal word.
BOOL TFakeCommCalls::SetState(HANDLE, DCB* state) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  NoteLocked("set-state");
  m_state = *state;
  return TRUE;
}

BOOL TFakeCommCalls::GetTimeouts(HANDLE, COMMTIMEOUTS* timeouts) {
  std::lock_guard lock(m_lock);
  *timeouts = m_timeouts;
  return TRUE;
}

BOOL TFakeCommCalls::SetTimeouts(HANDLE, COMMTIMEOUTS* timeouts) {
  std::lock_guard lock(m_lock);
  NoteLocked("set-timeouts");
  m_timeouts = *timeouts;
  return TRUE;
}

// Unplugging takes precedence over EscapeError. Functions other than the four modem-line ones are
// all journaled as "escape".
BOOL TFakeCommCalls::Escape(HANDLE, DWORD function) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  if (EscapeError != 0) return Fail(EscapeError);
  switch (function) {
    case SETDTR: NoteLocked("SETDTR"); break;
    case CLRDTR: NoteLocked("CLRDTR"); break;
    case SETRTS: NoteLocked("SETRTS"); break;
    case CLRRTS: NoteLocked("CLRRTS"); break;
    default: NoteLocked("escape"); break;
  }
  return TRUE;
}

BOOL TFakeCommCalls::ModemStatus(HANDLE, DWORD* status) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  *status = MS_CTS_ON | MS_DSR_ON;
  return TRUE;
}

// Purge does not check m_unplugged, so it still journals and aborts after an Unplug.
BOOL TFakeCommCalls::Purge(HANDLE, DWORD flags) {
  std::lock_guard lock(m_lock);
  if ((flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0) {
    NoteLocked("purge-tx");
    if (m_pendingWrite != nullptr) {
      // The held bytes are dropped and never reach m_sent.
      m_heldWrite.clear();
      CompleteLocked(std::exchange(m_pendingWrite, nullptr), ERROR_OPERATION_ABORTED, 0);
    }
  }
  if ((flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0) {
    NoteLocked("purge-rx");
    m_input.clear();
  }
  // Either RX flag empties the input, but only PURGE_RXABORT ends a waiting read, and only while
  // IgnoreReadAbort is off.
  if ((flags & PURGE_RXABORT) != 0 && m_pendingRead != nullptr && !IgnoreReadAbort) {
    CompleteLocked(std::exchange(m_pendingRead, nullptr), ERROR_OPERATION_ABORTED, 0);
  }
  return TRUE;
}

BOOL TFakeCommCalls::ClearError(HANDLE, DWORD* errors, COMSTAT* status) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  *errors = 0;
  *status = COMSTAT{};
  status->cbInQue = static_cast<DWORD>(m_input.size());
  // A held write counts as queued output, which is how a caller sees that the far end has not
  // taken it.
  status->cbOutQue = static_cast<DWORD>(m_heldWrite.size());
  return TRUE;
}

BOOL TFakeCommCalls::Cancel(HANDLE, OVERLAPPED* overlapped) {
  std::lock_guard lock(m_lock);
  // Only the waiting read can be cancelled; a held write or an unknown OVERLAPPED fails with
  // ERROR_NOT_FOUND.
  if (overlapped == m_pendingRead) {
    CompleteLocked(std::exchange(m_pendingRead, nullptr), ERROR_OPERATION_ABORTED, 0);
    return TRUE;
  }
  return Fail(ERROR_NOT_FOUND);
}

BOOL TFakeCommCalls::Read(HANDLE, void* buffer, DWORD size, OVERLAPPED* overlapped) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  // Without time limits, a read with nothing to give stays under way until bytes come.
  if (m_input.empty()) {
    ::ResetEvent(overlapped->hEvent);
    overlapped->Internal = kPending;
    m_pendingRead = overlapped;
    m_pendingReadBuffer = static_cast<char*>(buffer);
    m_pendingReadSize = size;
    return Fail(ERROR_IO_PENDING);
  }
  // With input present, the read completes at once: it returns TRUE and its event is already set.
  const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(m_input.size()));
  m_input.copy(static_cast<char*>(buffer), count);
  m_input.erase(0, count);
  CompleteLocked(overlapped, ERROR_SUCCESS, count);
  return TRUE;
}

BOOL TFakeCommCalls::Write(HANDLE, const void* data, DWORD size, OVERLAPPED* overlapped) {
  std::lock_guard lock(m_lock);
  if (m_unplugged) return Fail(ERROR_BAD_COMMAND);
  // The write is journaled before HoldWrites is looked at, so held writes appear in the journal
  // too.
  NoteLocked("write");
  const std::string bytes(static_cast<const char*>(data), size);
  if (HoldWrites) {
    ::ResetEvent(overlapped->hEvent);
    overlapped->Internal = kPending;
    m_pendingWrite = overlapped;
    m_heldWrite = bytes;
    return Fail(ERROR_IO_PENDING);
  }
  m_sent += bytes;
  CompleteLocked(overlapped, ERROR_SUCCESS, size);
  return TRUE;
}

BOOL TFakeCommCalls::Result(HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  std::lock_guard lock(m_lock);
  // A non-waiting query of an unfinished call fails with ERROR_IO_INCOMPLETE and changes nothing.
  if (overlapped->Internal == kPending) {
    if (!wait) return Fail(ERROR_IO_INCOMPLETE);
    // Waited for: the far end takes the held write after all.
    if (overlapped == m_pendingWrite) {
      m_sent += m_heldWrite;
      CompleteLocked(overlapped, ERROR_SUCCESS, static_cast<DWORD>(std::exchange(m_heldWrite, {}).size()));
      m_pendingWrite = nullptr;
    } else {
      // A waiting read is aborted rather than blocked on, so a waited-for read can never hang a
      // test.
      if (overlapped == m_pendingRead) m_pendingRead = nullptr;
      CompleteLocked(overlapped, ERROR_OPERATION_ABORTED, 0);
    }
  }
  // For example, a held write of "abc" that is waited for adds "abc" to m_sent and reports 3
  // bytes, while an aborted read fails here with ERROR_OPERATION_ABORTED.
  if (overlapped->Internal != ERROR_SUCCESS) return Fail(static_cast<DWORD>(overlapped->Internal));
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  return TRUE;
}

}  // namespace chipfeed::port::test
