#pragma once
// A communications device kept in memory behind the Win32 seam, for the tests of the Win32
// backend: what is written is kept, what the far end sends is handed in by the test, and
// the refusals and failures of real drivers (a port in use, a driver without modem lines,
// an unplugged adapter, a write the far end holds back) are scripted. Overlapped calls
// complete through the OVERLAPPED's own event, as the system's do, so the device's waits
// are real waits.

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/win32_calls.h"

namespace chipfeed::port::test {

class TFakeCommCalls : public TWin32Calls {
 public:
  // --- the script; set before the port opens
  DWORD OpenError = 0;      // CreateFile fails with this
  DWORD ClaimError = 0;     // the claim's CreateMutex fails with this
  DWORD GetStateError = 0;  // GetCommState fails with this: not a communications device
  DWORD EscapeError = 0;    // EscapeCommFunction fails with this
  bool HoldWrites = false;  // writes stay under way until the device is purged or closed
  // PurgeComm's PURGE_RXABORT leaves the read under way, as Wine's serial driver does; only
  // CancelIoEx ends it.
  bool IgnoreReadAbort = false;

  // --- the far end
  void Receive(std::string_view bytes);
  // The adapter is pulled out: every call on the device fails from now on.
  void Unplug();

  // --- what the device saw
  std::string Sent() const;
  // One word per call on the device, in order: "claim", "open", "set-state", "set-timeouts",
  // "SETDTR", "CLRDTR", "SETRTS", "CLRRTS", "write", "purge-tx", "purge-rx", "close".
  std::vector<std::string> Journal() const;
  std::optional<DCB> State() const;
  COMMTIMEOUTS Timeouts() const;
  std::wstring OpenedPath() const;
  bool Closed() const;

  // A real named mutex, in a namespace of this test process's own: two devices over fakes
  // of one process meet in it as two programs would, and other test processes never do.
  HANDLE CreateClaim(const std::wstring& name) override;
  HANDLE OpenDevice(const std::wstring& path) override;
  BOOL Close(HANDLE handle) override;
  BOOL GetState(HANDLE handle, DCB* state) override;
  BOOL SetState(HANDLE handle, DCB* state) override;
  BOOL GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override;
  BOOL SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override;
  BOOL Escape(HANDLE handle, DWORD function) override;
  BOOL ModemStatus(HANDLE handle, DWORD* status) override;
  BOOL Purge(HANDLE handle, DWORD flags) override;
  BOOL ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) override;
  BOOL Cancel(HANDLE handle, OVERLAPPED* overlapped) override;
  BOOL Read(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped) override;
  BOOL Write(HANDLE handle, const void* data, DWORD size, OVERLAPPED* overlapped) override;
  BOOL Result(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override;
  DWORD LastError() override;

 private:
  BOOL Fail(DWORD error);
  void CompleteLocked(OVERLAPPED* overlapped, DWORD error, DWORD bytes);
  void NoteLocked(std::string word);

  mutable std::mutex m_lock;
  std::vector<std::string> m_journal;
  std::string m_input;
  std::string m_sent;
  std::string m_heldWrite;
  std::optional<DCB> m_state;
  COMMTIMEOUTS m_timeouts{};
  // The read waiting for bytes: its OVERLAPPED and where its bytes go.
  OVERLAPPED* m_pendingRead = nullptr;
  char* m_pendingReadBuffer = nullptr;
  DWORD m_pendingReadSize = 0;
  OVERLAPPED* m_pendingWrite = nullptr;
  std::wstring m_path;
  bool m_open = false;
  bool m_everClosed = false;
  bool m_unplugged = false;
};

}  // namespace chipfeed::port::test
