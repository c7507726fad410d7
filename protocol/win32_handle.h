#pragma once
// An owned Windows handle, closed when it goes out of scope. Windows only.

#include <windows.h>

namespace chipfeed::protocol {

class TWin32Handle {
 public:
  TWin32Handle() = default;
  // Takes `handle`; INVALID_HANDLE_VALUE and null both mean none.
  explicit TWin32Handle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~TWin32Handle() {
    if (m_handle != nullptr) ::CloseHandle(m_handle);
  }
  TWin32Handle(const TWin32Handle&) = delete;
  TWin32Handle& operator=(const TWin32Handle&) = delete;

  bool Valid() const { return m_handle != nullptr; }
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace chipfeed::protocol
