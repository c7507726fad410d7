/*
 * Helpers for the Windows file layer: conversion between UTF-8 and UTF-16 by a size query followed
 * by a fill, the system's error texts, folders held open together with their final path, and a
 * security descriptor that grants access to the current user alone. TCurrentUser::Read must
 * succeed before Sid or SidText is used, since both read the TOKEN_USER it stores.
 * UserOnlySecurity builds on SidText.
 */
#include "bound/win32_system.h"

#include <sddl.h>

#include <limits>

namespace chipfeed::bound::win32 {

bool Utf8ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) {
    return true;
  }
  // The API takes an int length, so longer input is refused up front and never cut short by the
  // cast.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail the call instead of turning into replacement
  // characters.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    return false;
  }
  wide.resize(static_cast<std::size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) == needed;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  // Paths and messages are far below this.
  if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    return {};
  }
  const int length = static_cast<int>(wide.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length > 0 && buffer != nullptr) {
    message.assign(buffer, length);
  }
  LocalFree(buffer);
  // The trailing CR, LF and blanks are stripped. A code with no system text falls back to a form
  // such as "Error 1234.".
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) {
    return "Error " + std::to_string(error) + ".";
  }
  return WideToUtf8(message);
}

TFileDescriptor OpenFolder(const std::wstring& path, bool noFollow) {
  // Reading the folder's list is a data access, so the share mode takes part: without
  // FILE_SHARE_DELETE nobody can rename or remove the folder while it is held. Creating,
  // renaming and removing files inside it stays open to everyone.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return Own(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

bool FolderPath(TNativeFile folder, std::wstring& path) {
  // A volume without a drive letter (mounted in a folder, or none at all) has a GUID path.
  for (const DWORD volumeName : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
    // First a MAX_PATH buffer is tried. When it is too small, the call returns the size it needs,
    // and the buffer grows once to that size.
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(AsHandle(folder), buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | volumeName);
    if (length >= buffer.size()) {
      buffer.resize(length + 1);
      length = GetFinalPathNameByHandleW(AsHandle(folder), buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | volumeName);
    }
    // A return between 0 and the buffer size is the path length; a failure falls through to the
    // GUID form, and after it to false.
    if (length > 0 && length < buffer.size()) {
      buffer.resize(length);
      if (buffer.back() != L'\\') {
        buffer += L'\\';
      }
      path = std::move(buffer);
      return true;
    }
  }
  return false;
}

bool TCurrentUser::Read() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  DWORD size = 0;
  // This first call only reports the size needed for TOKEN_USER and its SID.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  m_tokenUser.resize(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, m_tokenUser.data(), size, &size);
  // CloseHandle may change the last error, so the error is saved and set again for the caller.
  const DWORD error = GetLastError();
  CloseHandle(token);
  SetLastError(error);
  return read;
}

PSID TCurrentUser::Sid() const noexcept { return reinterpret_cast<const TOKEN_USER*>(m_tokenUser.data())->User.Sid; }

std::wstring TCurrentUser::SidText() const {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(Sid(), &text)) {
    return {};
  }
  // Frees the string from ConvertSidToStringSidW once the return value has copied it.
  const TLocalMemory owned(text);
  return text;
}

TLocalMemory UserOnlySecurity(const TCurrentUser& user, bool inheritable) {
  const std::wstring sid = user.SidText();
  if (sid.empty()) {
    return {};
  }
  // Protected (P): the entries of the folder above are not added.
  const std::wstring form = L"O:" + sid + L"D:P(A;" + (inheritable ? L"OICI" : L"") + L";FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(form.c_str(), SDDL_REVISION_1, &security, nullptr)) {
    return {};
  }
  return TLocalMemory(security);
}

}  // namespace chipfeed::bound::win32
