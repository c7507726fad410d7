/*
 * Forwards each device call straight to the Win32 API, so that a derived class can stand in for
 * any of them, and converts text between UTF-8 and UTF-16. The real calls form one shared
 * instance.
 */
#include "port/win32_calls.h"

namespace chipfeed::port {

// A share mode of 0 asks for exclusive access, and FILE_FLAG_OVERLAPPED makes every Read and Write
// on the handle asynchronous.
HANDLE TWin32Calls::OpenDevice(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

BOOL TWin32Calls::Close(HANDLE handle) { return ::CloseHandle(handle); }

// Global: a device is one for every session on the machine, a remote desktop's included.
// Only file mappings need a privilege there; a mutex does not.
HANDLE TWin32Calls::CreateClaim(const std::wstring& name) {
  // CreateMutexW documents the last error only for a mutex that was there already; an
  // earlier ERROR_ALREADY_EXISTS must not read as somebody else's claim.
  ::SetLastError(ERROR_SUCCESS);
  // The "Global\" prefix places the mutex in the namespace shared by all sessions.
  return ::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
}
BOOL TWin32Calls::GetState(HANDLE handle, DCB* state) { return ::GetCommState(handle, state); }
BOOL TWin32Calls::SetState(HANDLE handle, DCB* state) { return ::SetCommState(handle, state); }
BOOL TWin32Calls::GetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) { return ::GetCommTimeouts(handle, timeouts); }
BOOL TWin32Calls::SetTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) { return ::SetCommTimeouts(handle, timeouts); }

BOOL TWin32Calls::Escape(HANDLE handle, DWORD function) { return ::EscapeCommFunction(handle, function); }
BOOL TWin32Calls::ModemStatus(HANDLE handle, DWORD* status) { return ::GetCommModemStatus(handle, status); }
BOOL TWin32Calls::Purge(HANDLE handle, DWORD flags) { return ::PurgeComm(handle, flags); }

BOOL TWin32Calls::ClearError(HANDLE handle, DWORD* errors, COMSTAT* status) {
  return ::ClearCommError(handle, errors, status);
}

BOOL TWin32Calls::Cancel(HANDLE handle, OVERLAPPED* overlapped) { return ::CancelIoEx(handle, overlapped); }

// The byte count is passed as null because the I/O is overlapped; the caller learns it through
// Result.
BOOL TWin32Calls::Read(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped) {
  return ::ReadFile(handle, buffer, size, nullptr, overlapped);
}

BOOL TWin32Calls::Write(HANDLE handle, const void* data, DWORD size, OVERLAPPED* overlapped) {
  return ::WriteFile(handle, data, size, nullptr, overlapped);
}

// When wait is TRUE the call blocks until the operation ends; when FALSE it can fail with
// ERROR_IO_INCOMPLETE.
BOOL TWin32Calls::Result(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  return ::GetOverlappedResult(handle, overlapped, transferred, wait);
}

// FALSE waits for any one handle; the result is WAIT_OBJECT_0 plus that handle's index.
DWORD TWin32Calls::WaitForAny(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
  return ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
}

DWORD TWin32Calls::LastError() { return ::GetLastError(); }

// A function-local static is built once, and every caller shares that same instance.
std::shared_ptr<TWin32Calls> Win32SystemCalls() {
  static const auto calls = std::make_shared<TWin32Calls>();
  return calls;
}

namespace {

// Two passes: the first asks for the UTF-16 length, the second fills a string of exactly that
// length. Empty input returns at once, without calling the API.
std::optional<std::wstring> ConvertUtf8(const std::string& text, DWORD flags) {
  if (text.empty()) return std::wstring{};
  const int size = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A size of zero or less means the text could not be converted under these flags.
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

// If the conversion fails, the result is an empty string.
std::wstring WideFromUtf8(const std::string& text) { return ConvertUtf8(text, 0).value_or(std::wstring{}); }

std::optional<std::wstring> ExactWideFromUtf8(const std::string& text) {
  return ConvertUtf8(text, MB_ERR_INVALID_CHARS);
}

// Uses the same two passes as ConvertUtf8; both empty input and failure give an empty string.
std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace chipfeed::port
