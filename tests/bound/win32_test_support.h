#pragma once
// What the Windows tests share: handles, the system's texts, and the security of files.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

namespace chipfeed::bound::test::win32 {

struct THandleCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using THandle = std::unique_ptr<void, THandleCloser>;

inline bool IsValid(const THandle& handle) { return handle && handle.get() != INVALID_HANDLE_VALUE; }

// The system's message for error, without its line end.
std::string MessageOf(DWORD error);

// The current user's security identifier, as text (S-1-5-21-...).
std::string UserSidText();

// Creates a folder whose security is given in SDDL, with "{user}" standing for the current
// user; throws when that fails.
void CreateFolderWithSecurity(const std::filesystem::path& path, const std::string& sddl);

// Gives the current user full access to path again, so that a test's folder can go.
void GiveBackFullAccess(const std::filesystem::path& path);

}  // namespace chipfeed::bound::test::win32
