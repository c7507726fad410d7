#pragma once
// What the Windows implementations of the file layer share: UTF-8 and UTF-16, the system's
// error texts, and folders held open so that the paths they are reached by stay theirs.

#include "bound/file_descriptor.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::bound::win32 {

// false (with ERROR_NO_UNICODE_TRANSLATION set) when text is not UTF-8.
bool Utf8ToWide(std::string_view text, std::wstring& wide);
std::string WideToUtf8(std::wstring_view wide);

// The system's message for error (FormatMessageW), without the line end it comes with.
std::string SystemErrorText(DWORD error);

inline HANDLE AsHandle(TNativeFile file) noexcept { return reinterpret_cast<HANDLE>(file); }
inline TFileDescriptor Own(HANDLE handle) noexcept { return TFileDescriptor(reinterpret_cast<TNativeFile>(handle)); }

// Opens the folder at path. Others may read and write in it, but the folder itself cannot
// be renamed or removed while it is held, so a path inside it keeps naming what is in it.
// noFollow opens a link planted at path as itself instead of where it leads.
TFileDescriptor OpenFolder(const std::wstring& path, bool noFollow);

// The full path of the open folder (\\?\ form, so names inside it are taken literally),
// ending with a separator. false with the system's error set when there is none.
bool FolderPath(TNativeFile folder, std::wstring& path);

// Memory the system handed out with LocalAlloc.
struct TLocalFree {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
using TLocalMemory = std::unique_ptr<void, TLocalFree>;

// The user this process runs as.
class TCurrentUser {
 public:
  // false, with the system's error set, when the process token cannot be read.
  bool Read();
  PSID Sid() const noexcept;
  // S-1-5-21-...; empty, with the system's error set, on failure.
  std::wstring SidText() const;

 private:
  std::vector<BYTE> m_tokenUser;  // a TOKEN_USER followed by the SID it points to
};

// The counterpart of modes 0700 and 0600: owned by the user, who alone is granted access,
// with nothing inherited from the folder above. For a folder (inheritable) what is created
// in it gets the same. Empty, with the system's error set, on failure.
TLocalMemory UserOnlySecurity(const TCurrentUser& user, bool inheritable);

}  // namespace chipfeed::bound::win32
