#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "app/settings/file_replacer.h"
#include "app/settings/win32_file.h"

namespace chipfeed::app {

namespace {

// Temporary names already taken (left over by a crashed run with the same process id) are
// skipped; this many tries is far more than that can need.
constexpr int kMaxTempNameAttempts = 100;
// GetFinalPathNameByHandleW gives a path the long-path form (\\?\C:\...) that every file
// function takes; this is room for the longest one.
constexpr DWORD kLongestPath = 32768;

// Removes the temporary file unless it has been moved into place; closes it first, as a
// file cannot be removed while it is open here.
class TTemporaryFile {
 public:
  TTemporaryFile(std::filesystem::path path, HANDLE handle) : m_path(std::move(path)), m_file(handle) {}
  ~TTemporaryFile() {
    if (m_file.Valid()) m_file.Close();
    if (!m_path.empty()) ::DeleteFileW(m_path.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  TWin32File& File() { return m_file; }
  void Release() { m_path.clear(); }

 private:
  std::filesystem::path m_path;
  TWin32File m_file;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A symbolic link (or junction) is followed to the file it names, so that the file is
// replaced, not the link; anything else is the target itself.
std::filesystem::path ResolveLink(const std::filesystem::path& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return target;
  const TWin32File file(::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return target;
  std::vector<wchar_t> resolved(kLongestPath);
  const DWORD length = ::GetFinalPathNameByHandleW(file.Get(), resolved.data(), kLongestPath, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= kLongestPath) return target;
  return std::filesystem::path(std::wstring(resolved.data(), length));
}

}  // namespace

// The new file gets the permissions a new file in the folder gets; the old file's go with it.
bool ReplaceFileContents(const std::filesystem::path& requested, std::string_view bytes) {
  const std::filesystem::path target = ResolveLink(requested);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;

  HANDLE handle = INVALID_HANDLE_VALUE;
  std::filesystem::path tempPath;
  for (int attempt = 0; attempt < kMaxTempNameAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring name(1, L'.');
    name += target.filename().native();
    name += L'.';
    name += std::to_wstring(::GetCurrentProcessId());
    name += L'.';
    name += std::to_wstring(attempt);
    name += L".tmp";
    tempPath = folder / name;
    // Nobody else may open it while it is written: it is not the settings file yet.
    handle = ::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  TTemporaryFile temp(tempPath, handle);

  if (!WriteAll(temp.File().Get(), bytes)) return false;
  if (!::FlushFileBuffers(temp.File().Get())) return false;
  if (!temp.File().Close()) return false;
  // The move reaches the disk before it returns, as the rename and the folder's fsync(2) do
  // on POSIX systems.
  if (!::MoveFileExW(temp.Path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  temp.Release();
  return true;
}

}  // namespace chipfeed::app
