#include "bound/private_temp_folder.h"

#include "bound/random_name.h"
#include "bound/stream_errors.h"
#include "bound/temp_folder_texts.h"
#include "bound/win32_system.h"

#include <aclapi.h>

namespace chipfeed::bound {

namespace {

using namespace temp_folder_text;

constexpr int kFreshNameAttempts = 100;
const char kPrivateFolderPrefix[] = "chipfeed-";

using win32::TCurrentUser;
using win32::TLocalMemory;

TCurrentUser CurrentUser(const std::string& shownPath) {
  TCurrentUser user;
  if (!user.Read()) {
    throw ETempFolderError(shownPath, LastErrorText());
  }
  return user;
}

TLocalMemory PrivateSecurity(const TCurrentUser& user, const std::string& shownPath) {
  TLocalMemory security = win32::UserOnlySecurity(user, true);
  if (!security) {
    throw ETempFolderError(shownPath, LastErrorText());
  }
  return security;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The system and the administrators can take any file of the user anyway.
bool MayAccessEverything(PSID sid) {
  return IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
}

ACCESS_MASK Specific(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

enum class TFolderFault { None, Unreadable, NotAFolder, NotOurs, OpenToOthers, OwnerLacksAccess };

// What the access list grants: every entry that lets someone in must name the user, the
// system or the administrators (an entry that only passes on to what is put in the folder
// counts too), and the user must have full access to the folder itself. Entries of kinds not
// examined here are taken as letting others in.
TFolderFault AccessFault(const ACL* access, PSID user) {
  if (access == nullptr) {
    return TFolderFault::OpenToOthers;  // no list at all grants everyone everything
  }
  ACCESS_MASK granted = 0;
  ACCESS_MASK denied = 0;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(access), i, &entry)) {
      return TFolderFault::OpenToOthers;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    const bool forTheFolder = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      if (EqualSid(sid, user)) {
        granted |= forTheFolder ? Specific(allowed->Mask) : 0;
      } else if (!MayAccessEverything(sid)) {
        return TFolderFault::OpenToOthers;
      }
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* refused = static_cast<ACCESS_DENIED_ACE*>(entry);
      if (forTheFolder && EqualSid(const_cast<DWORD*>(&refused->SidStart), user)) {
        denied |= Specific(refused->Mask);
      }
    } else {
      return TFolderFault::OpenToOthers;
    }
  }
  const bool full = (granted & FILE_ALL_ACCESS) == FILE_ALL_ACCESS && (denied & FILE_ALL_ACCESS) == 0;
  return full ? TFolderFault::None : TFolderFault::OwnerLacksAccess;
}

// Checked on what was opened, not on the name: between creating and opening, the name could
// have been taken over in a temporary folder that others may write to.
TFolderFault FolderFault(const TFileDescriptor& folder, const TCurrentUser& user, DWORD& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(win32::AsHandle(folder.Get()), &info)) {
    error = GetLastError();
    return TFolderFault::Unreadable;
  }
  // A link or junction planted under the name was opened as itself: it is no folder of ours.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return TFolderFault::NotAFolder;
  }
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  error = GetSecurityInfo(win32::AsHandle(folder.Get()), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &access, nullptr,
                          &security);
  if (error != ERROR_SUCCESS) {
    return TFolderFault::Unreadable;
  }
  const TLocalMemory owned(security);
  if (owner == nullptr || !EqualSid(owner, user.Sid())) {
    return TFolderFault::NotOurs;
  }
  return AccessFault(access, user.Sid());
}

std::wstring Wide(const std::string& text, const std::string& shownPath) {
  std::wstring wide;
  if (!win32::Utf8ToWide(text, wide)) {
    throw ETempFolderError(shownPath, LastErrorText());
  }
  return wide;
}

std::wstring PathOf(TNativeFile folder, const std::string& shownPath) {
  std::wstring path;
  if (!win32::FolderPath(folder, path)) {
    throw ETempFolderError(shownPath, LastErrorText());
  }
  return path;
}

}  // namespace

std::string TempFolderPath() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length > buffer.size()) {
    throw ETempFolderError("", LastErrorText());
  }
  buffer.resize(length);
  if (buffer.back() != L'\\') {
    buffer += L'\\';
  }
  return win32::WideToUtf8(buffer);
}

TFileDescriptor OpenTempFolder(const std::string& path) {
  // The temporary folder itself may be a link (a user's choice), so it is followed.
  TFileDescriptor folder = win32::OpenFolder(Wide(path, path), false);
  if (!folder.IsOpen()) {
    throw ETempFolderError(path, LastErrorText());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(win32::AsHandle(folder.Get()), &info)) {
    throw ETempFolderError(path, LastErrorText());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw ETempFolderError(path, win32::SystemErrorText(ERROR_DIRECTORY));
  }
  return folder;
}

std::string PrivateFolderName() {
  const std::wstring sid = CurrentUser("").SidText();
  if (sid.empty()) {
    throw ETempFolderError("", LastErrorText());
  }
  return kPrivateFolderPrefix + win32::WideToUtf8(sid);
}

TFileDescriptor OpenPrivateFolder(TNativeFile temp, const std::string& name, const std::string& path) {
  const TCurrentUser user = CurrentUser(path);
  const std::wstring full = PathOf(temp, path) + Wide(name, path);
  const TLocalMemory security = PrivateSecurity(user, path);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
  if (!CreateDirectoryW(full.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw ETempFolderError(path, LastErrorText());
  }
  TFileDescriptor folder = win32::OpenFolder(full, true);
  if (!folder.IsOpen()) {
    return {};
  }
  // Unlike on POSIX nothing is repaired: the folder is made as it must be, in one call.
  DWORD error = ERROR_SUCCESS;
  if (FolderFault(folder, user, error) != TFolderFault::None) {
    return {};
  }
  return folder;
}

TFreshFolder MakeFreshFolder(TNativeFile parent, const std::string& parentPath, const std::string& prefix) {
  const TCurrentUser user = CurrentUser(parentPath);
  const std::wstring parentFull = PathOf(parent, parentPath);
  const TLocalMemory security = PrivateSecurity(user, parentPath);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};

  std::string name;
  std::wstring full;
  bool created = false;
  for (int attempt = 0; attempt < kFreshNameAttempts && !created; ++attempt) {
    name = prefix + RandomTag();
    full = parentFull + Wide(name, parentPath + name);
    created = CreateDirectoryW(full.c_str(), &attributes);
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS) {
      throw ETempFolderError(parentPath + name, LastErrorText());
    }
  }
  const std::string path = parentPath + name;
  if (!created) {
    throw ETempFolderError(path, win32::SystemErrorText(ERROR_ALREADY_EXISTS));
  }

  TFileDescriptor folder = win32::OpenFolder(full, true);
  if (!folder.IsOpen()) {
    throw ETempFolderError(path, LastErrorText());
  }
  DWORD error = ERROR_SUCCESS;
  switch (FolderFault(folder, user, error)) {
    case TFolderFault::None: break;
    case TFolderFault::Unreadable: throw ETempFolderError(path, win32::SystemErrorText(error));
    case TFolderFault::NotAFolder: throw ETempFolderError(path, kNotAFolder);
    case TFolderFault::NotOurs: throw ETempFolderError(path, kNotOurs);
    case TFolderFault::OpenToOthers: throw ETempFolderError(path, kOpenToOthers);
    case TFolderFault::OwnerLacksAccess: throw ETempFolderError(path, win32::SystemErrorText(ERROR_ACCESS_DENIED));
  }
  return {std::move(name), std::move(folder)};
}

namespace {

// The full path of `name` in `folder`, for the removals below, which fail quietly.
bool PathInFolder(TNativeFile folder, const std::string& name, std::wstring& full) {
  std::wstring wideName;
  if (!win32::FolderPath(folder, full) || !win32::Utf8ToWide(name, wideName)) return false;
  full += wideName;
  return true;
}

}  // namespace

void RemoveFileAt(TNativeFile folder, const std::string& name) noexcept {
  try {
    if (std::wstring full; PathInFolder(folder, name, full)) DeleteFileW(full.c_str());
  } catch (...) {
    // Out of memory while cleaning up: the file stays, as any other that cannot be removed.
  }
}

void RemoveEmptyFolderAt(TNativeFile parent, const std::string& name) noexcept {
  try {
    if (std::wstring full; PathInFolder(parent, name, full)) RemoveDirectoryW(full.c_str());
  } catch (...) {
    // As above: the folder stays.
  }
}

}  // namespace chipfeed::bound
