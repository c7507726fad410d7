#pragma once
// The Win32 calls the serial device makes, behind one seam. Each keeps the API's own
// contract: a BOOL (or a handle, or a wait result) with the reason in LastError. Tests hand
// the device a derived class that scripts refusals and lost devices, which a real port
// cannot be made to give on demand.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace chipfeed::port {

class TWin32Calls {
 public:
  virtual ~TWin32Calls() = default;

  // Opened for reading and writing, shared with nobody, for overlapped I/O.
  virtual HANDLE OpenDevice(const std::wstring& path);
  virtual BOOL Close(HANDLE handle);
  // The named mutex (created, not owned) by which instances of this program tell each other
  // that a device is taken: LastError is ERROR_ALREADY_EXISTS when another holds it, or
  // ERROR_ACCESS_DENIED when another user's does. `name` is the device's part of the name;
  // the handle is a real one, closed with CloseHandle.
  virtual HANDLE CreateClaim(const std::wstring& name);
  virtual BOOL GetState(HANDLE handle, DCB* state);
  virtual BOOL SetState(HANDLE handle, DCB* state);
  virtual BOOL GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
  virtual BOOL SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
  virtual BOOL Escape(HANDLE handle, DWORD function);
  virtual BOOL ModemStatus(HANDLE handle, DWORD* status);
  virtual BOOL Purge(HANDLE handle, DWORD flags);
  virtual BOOL ClearError(HANDLE handle, DWORD* errors, COMSTAT* status);
  // Cancels the overlapped operation, whichever thread started it (CancelIoEx).
  virtual BOOL Cancel(HANDLE handle, OVERLAPPED* overlapped);
  virtual BOOL Read(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped);
  virtual BOOL Write(HANDLE handle, const void* data, DWORD size, OVERLAPPED* overlapped);
  virtual BOOL Result(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
  virtual DWORD WaitForAny(DWORD count, const HANDLE* handles, DWORD timeoutMs);
  virtual DWORD LastError();
};

// The real calls, shared by every device that is not given others.
std::shared_ptr<TWin32Calls> Win32SystemCalls();

// UTF-8 to UTF-16 and back, for paths and the system's texts. WideFromUtf8 puts U+FFFD for
// what is not UTF-8; ExactWideFromUtf8 gives nothing then, for a path that must name the
// file it was given or none.
std::wstring WideFromUtf8(const std::string& text);
std::optional<std::wstring> ExactWideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace chipfeed::port
