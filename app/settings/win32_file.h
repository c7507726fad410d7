#pragma once
// An owned Windows file handle of the settings code, and the system's text for an error, as
// strerror(3) gives it on POSIX systems. Windows only (win32_file.cpp); the Windows
// counterpart of file_descriptor.h.

#include <windows.h>

#include <string>

namespace chipfeed::app {

class TWin32File {
 public:
  // Takes `handle`; INVALID_HANDLE_VALUE means none.
  explicit TWin32File(HANDLE handle) : m_handle(handle) {}
  ~TWin32File() {
    if (Valid()) ::CloseHandle(m_handle);
  }
  TWin32File(const TWin32File&) = delete;
  TWin32File& operator=(const TWin32File&) = delete;

  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE Get() const { return m_handle; }
  // Where the result matters: a written file is only safe once it is closed without error.
  bool Close() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The system's text for `error` (a GetLastError value) in UTF-8, without the closing full stop.
std::string SystemErrorText(DWORD error);

}  // namespace chipfeed::app
