#include "bound/whole_file_writer.h"

#include "bound/random_name.h"
#include "bound/stream_errors.h"
#include "bound/win32_system.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace chipfeed::bound {

namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr wchar_t kTemporaryPrefix[] = L".chipfeed-";
constexpr wchar_t kTemporarySuffix[] = L".part";
// The longest name a component of a path may have on NTFS and FAT.
constexpr std::size_t kLongestName = 255;
// Permission bits of the group and of others.
constexpr mode_t kOthersAccessMask = 0077;

// The temporary file, closed and removed unless the rename took it over.
class TTemporaryFile {
 public:
  TTemporaryFile() = default;
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  ~TTemporaryFile() {
    // Closed first: an open file cannot be removed.
    m_file.Close();
    if (!m_path.empty()) {
      DeleteFileW(m_path.c_str());
    }
  }

  void Take(TFileDescriptor file, std::wstring path) {
    m_file = std::move(file);
    m_path = std::move(path);
  }
  TFileDescriptor& File() noexcept { return m_file; }
  const std::wstring& Path() const noexcept { return m_path; }
  void Release() noexcept { m_path.clear(); }

 private:
  TFileDescriptor m_file;
  std::wstring m_path;
};

bool IsReservedDeviceName(std::wstring_view name) {
  // Windows opens a device for these names in any folder, with or without an extension.
  static constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  static constexpr std::array<std::wstring_view, 2> kNumbered = {L"COM", L"LPT"};
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') {
    stem.pop_back();
  }
  for (wchar_t& c : stem) {
    if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  for (const std::wstring_view device : kDevices) {
    if (stem == device) {
      return true;
    }
  }
  // COM and LPT with one digit, the superscript digits 1 to 3 included (Windows counts them).
  static constexpr std::wstring_view kDigits = L"0123456789\u00B9\u00B2\u00B3";
  for (const std::wstring_view prefix : kNumbered) {
    if (stem.size() == prefix.size() + 1 && stem.starts_with(prefix) &&
        kDigits.find(stem.back()) != std::wstring_view::npos) {
      return true;
    }
  }
  return false;
}

// NO_ERROR when Windows keeps name as it is, for a file in the folder itself; the error that
// says why not otherwise. Besides the separators this refuses what Windows would read as
// something else: the stream colon, wildcards, control characters, a trailing dot or blank
// (which Windows drops) and the names of devices.
DWORD NameRefusal(const std::wstring& name) {
  if (name.size() > kLongestName) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  if (name.empty() || name == L"." || name == L".." || name.back() == L'.' || name.back() == L' ' ||
      IsReservedDeviceName(name)) {
    return ERROR_INVALID_NAME;
  }
  for (const wchar_t c : name) {
    if (c < L' ' || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) {
      return ERROR_INVALID_NAME;
    }
  }
  return NO_ERROR;
}

}  // namespace

void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode) {
  std::wstring wide;
  if (!win32::Utf8ToWide(fileName, wide)) {
    throw EFCreateError(fileName, LastErrorText());
  }
  const std::filesystem::path target(wide);
  const std::wstring parent = target.has_parent_path() ? target.parent_path().wstring() : L".";
  const TFileDescriptor folder = win32::OpenFolder(parent, false);
  if (!folder.IsOpen()) {
    throw EFCreateError(fileName, LastErrorText());
  }
  WriteWholeFile(folder.Get(), win32::WideToUtf8(target.filename().wstring()), fileName, bytes, mode);
}

void WriteWholeFile(TNativeFile folder, const std::string& name, const std::string& shownPath,
                    std::span<const std::uint8_t> bytes, mode_t mode) {
  const auto fail = [&](DWORD error) { throw EFCreateError(shownPath, win32::SystemErrorText(error)); };
  std::wstring wideName;
  if (!win32::Utf8ToWide(name, wideName)) {
    fail(GetLastError());
  }
  if (const DWORD refusal = NameRefusal(wideName); refusal != NO_ERROR) {
    fail(refusal);
  }
  std::wstring folderPath;
  if (!win32::FolderPath(folder, folderPath)) {
    fail(GetLastError());
  }

  // A mode that leaves out everyone but the owner (an extracted entry's 0600) gets the file
  // an access list of its own, as fchmod gives it its mode on POSIX; the folder's list may
  // pass on more, and not every file system passes lists on.
  win32::TLocalMemory security;
  if ((mode & kOthersAccessMask) == 0) {
    win32::TCurrentUser user;
    if (!user.Read() || !(security = win32::UserOnlySecurity(user, false))) {
      fail(GetLastError());
    }
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};

  TTemporaryFile temporary;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !temporary.File().IsOpen(); ++attempt) {
    std::wstring tag;
    win32::Utf8ToWide(RandomTag(), tag);
    std::wstring path = folderPath + kTemporaryPrefix + tag + kTemporarySuffix;
    // CREATE_NEW: only a file made here and now is written; nobody else may open it meanwhile.
    TFileDescriptor file = win32::Own(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen()) {
      temporary.Take(std::move(file), std::move(path));
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      fail(error);
    }
  }
  if (!temporary.File().IsOpen()) {
    fail(ERROR_FILE_EXISTS);
  }

  if (!temporary.File().WriteAll(bytes.data(), bytes.size())) {
    fail(GetLastError());
  }
  if (!FlushFileBuffers(win32::AsHandle(temporary.File().Get()))) {
    fail(GetLastError());
  }
  if (temporary.File().Close() != 0) {
    fail(GetLastError());
  }
  // Write-through: the call returns once the new name is on the disk too.
  const std::wstring target = folderPath + wideName;
  if (!MoveFileExW(temporary.Path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(GetLastError());
  }
  temporary.Release();
}

}  // namespace chipfeed::bound
