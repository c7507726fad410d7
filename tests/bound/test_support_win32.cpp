/*
 * Gives the bound tests their Windows helpers, along with the win32 namespace's helpers for
 * handles, system messages and file security. The current user comes from the process token
 * through CurrentUser, and SidOf points into that buffer, which is then used to name the private
 * folder, compare owners and build access lists. RunProgram joins the arguments into one command
 * line with Quoted and hands the child inherited handles for its standard files. ExpectPrivate
 * reads a path's owner and access list, and lets in only the user, the local system and the
 * administrators.
 */
#include "tests/bound/test_support.h"

#include "tests/bound/win32_test_support.h"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <memory>
#include <stdexcept>

namespace chipfeed::bound::test {

namespace {

using win32::MessageOf;
using win32::THandle;

// Frees the buffers that the system allocates for SID texts, security descriptors and access lists
// once their owner goes out of scope.
struct TLocalFree {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
using TLocalMemory = std::unique_ptr<void, TLocalFree>;

std::wstring Wide(const std::string& text) { return PathFromUtf8(text).wstring(); }

std::string Narrow(const std::wstring& text) { return std::filesystem::path(text).string(); }

// The rules by which the C runtime splits a command line: quotes around an argument with
// blanks, backslashes doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument is quoted as "" so that it still counts as an argument on the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // For a\"b, the quote is preceded by 1 backslash, so 1*2+1 = 3 backslashes go before it,
    // giving a\\\"b.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::vector<BYTE> CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw std::runtime_error("cannot open the process token");
  }
  const THandle owned(token);
  DWORD size = 0;
  // This first call only learns the size the buffer needs; it is expected to fail.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    throw std::runtime_error("cannot read the process token");
  }
  return user;
}

// The SID lies inside user's buffer, so callers keep the vector in a named variable for as long as
// they use the pointer.
PSID SidOf(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    // "?" stands in the test messages when the SID cannot be shown as text.
    return "?";
  }
  const TLocalMemory owned(text);
  return Narrow(text);
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  // These two well-known SIDs need no domain, so a null domain is enough.
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

}  // namespace

TTmpDirOverride::TTmpDirOverride(const std::filesystem::path& folder) {
  // GetTempPathW asks TMP first.
  wchar_t old[MAX_PATH + 1];
  // The result is 0 when TMP is unset, or the number of characters copied, without the terminator,
  // when they fit.
  const DWORD length = GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) {
    m_hadValue = true;
    m_oldValue = Narrow(std::wstring(old, length));
  }
  SetEnvironmentVariableW(L"TMP", folder.c_str());
}

TTmpDirOverride::~TTmpDirOverride() {
  // A null value deletes TMP. The Wide temporary lives until the call returns, so c_str stays
  // valid.
  SetEnvironmentVariableW(L"TMP", m_hadValue ? Wide(m_oldValue).c_str() : nullptr);
}

int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& outputPath) {
  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    // arguments[0] also goes into the command line, because the child's runtime reads its own
    // argv[0] from there.
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
  }
  // The handles must be inheritable, and CreateProcessW below must pass TRUE, or the child cannot
  // use them.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const THandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  const THandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, which THandleCloser never closes.
  if (output.get() == INVALID_HANDLE_VALUE || input.get() == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open the standard files of " + arguments[0]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process{};
  const std::wstring program = Wide(arguments[0]);
  // CreateProcessW may write into the command line, so it gets the string's writable buffer. The
  // program is named separately, so it is not looked up through the first word.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("cannot start " + arguments[0] + ": " + MessageOf(GetLastError()));
  }
  const THandle child(process.hProcess);
  // Only the process handle is needed to wait; the thread handle is closed at once.
  CloseHandle(process.hThread);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(child.get(), &status)) {
    throw std::runtime_error("no exit status of " + arguments[0]);
  }
  // An exit code such as 0xC0000005 from a crash comes back as a negative int.
  return static_cast<int>(status);
}

std::filesystem::path BuildTreePath(const std::string& path) {
  // The path is taken relative to the test program's folder: "..\tool.exe" with the test in
  // C:\b\tests gives C:\b\tool.exe.
  return (std::filesystem::path(RunningTestProgramPath()).parent_path() / PathFromUtf8(path)).lexically_normal();
}

std::string NoSuchFileText() { return MessageOf(ERROR_FILE_NOT_FOUND); }

std::string NameTooLongText() { return MessageOf(ERROR_FILENAME_EXCED_RANGE); }

std::string ExpectedPrivateFolderName() {
  std::vector<BYTE> user = CurrentUser();
  return "chipfeed-" + SidText(SidOf(user));
}

std::string RunningTestProgramPath() {
  // 32768 wide characters hold the longest extended path; a shorter buffer would cut the name.
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return Narrow(std::wstring(buffer, length));
}

void ExpectPrivate(const std::filesystem::path& path, mode_t /*mode*/) {
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const DWORD error =
      GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &access, nullptr, &security);
  // owner and access point into security, which is freed only when this function ends.
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  const TLocalMemory owned(security);
  std::vector<BYTE> user = CurrentUser();
  EXPECT_TRUE(owner != nullptr && EqualSid(owner, SidOf(user))) << path << " is owned by " << SidText(owner);
  // A null access list grants everyone full access.
  ASSERT_NE(access, nullptr) << path << " has no access list, which lets everyone in";
  bool userAllowed = false;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(access, i, &entry));
    const auto* header = static_cast<ACE_HEADER*>(entry);
    // Only entries that allow access are checked; entries that deny access cannot let anyone in.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    // The SID is stored in the entry itself, starting at SidStart.
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (EqualSid(sid, SidOf(user))) {
      userAllowed = true;
    } else {
      EXPECT_TRUE(IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid))
          << path << " lets " << SidText(sid) << " in";
    }
  }
  EXPECT_TRUE(userAllowed) << path << " does not let its user in";
}

namespace win32 {

std::string MessageOf(DWORD error) {
  wchar_t buffer[512] = {};
  // Language 0 lets the system pick the language. If the call fails, the length is 0 and the text
  // comes back empty.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return Narrow(text);
}

std::string UserSidText() {
  std::vector<BYTE> user = CurrentUser();
  return SidText(SidOf(user));
}

void CreateFolderWithSecurity(const std::filesystem::path& path, const std::string& sddl) {
  std::string form = sddl;
  // The search starts again from the beginning after each replacement; SID text holds no braces,
  // so the loop ends.
  for (std::size_t at = form.find("{user}"); at != std::string::npos; at = form.find("{user}")) {
    form.replace(at, 6, UserSidText());
  }
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(form).c_str(), SDDL_REVISION_1, &security, nullptr)) {
    throw std::runtime_error("bad security descriptor " + form);
  }
  const TLocalMemory owned(security);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
  if (!CreateDirectoryW(path.c_str(), &attributes)) {
    throw std::runtime_error("cannot create " + path.string() + ": " + MessageOf(GetLastError()));
  }
}

void GiveBackFullAccess(const std::filesystem::path& path) {
  std::vector<BYTE> user = CurrentUser();
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = FILE_ALL_ACCESS;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(SidOf(user));
  PACL list = nullptr;
  // The new list holds one entry giving the user all access, inherited by subfolders and files. It
  // replaces the path's list, and a failure is ignored.
  if (SetEntriesInAclW(1, &access, nullptr, &list) == ERROR_SUCCESS) {
    const TLocalMemory owned(list);
    // SetNamedSecurityInfoW takes a non-const name, so the path is copied into a buffer it may
    // use.
    std::wstring name = path.wstring();
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
  }
}

}  // namespace win32

}  // namespace chipfeed::bound::test
