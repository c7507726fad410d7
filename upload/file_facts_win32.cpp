#include <windows.h>

#include <optional>
#include <string>

#include "port/win32_calls.h"
#include "protocol/source_file.h"
#include "protocol/win32_handle.h"
#include "upload/file_facts.h"

namespace chipfeed::upload {
namespace {

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

// A link is looked through to what it names, as opening it for the transfer would.
TFileFacts FactsOfLinkTarget(const std::wstring& path) {
  TFileFacts facts;
  // No access asked for: only the attributes are read, and nobody else is kept out.
  const protocol::TWin32Handle file(::CreateFileW(path.c_str(), 0,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) return facts;
  facts.Found = true;
  facts.Regular = (info.dwFileAttributes & kNotAFile) == 0;
  if (facts.Regular) {
    facts.Size = static_cast<std::int64_t>((static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  }
  return facts;
}

}  // namespace

// The transfer refuses a path longer than MAX_PATH itself; the system says so for what it
// cannot take either.
TFileFacts LookUpFile(const std::string& path) {
  TFileFacts facts;
  // A name that is not UTF-8 names no file, as the transfer's open finds too.
  const std::optional<std::wstring> exact = port::ExactWideFromUtf8(path);
  if (!exact) return facts;
  const std::wstring& name = *exact;
  if (name.size() > protocol::kMaxPathLength) {
    facts.NameTooLong = true;
    return facts;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
    facts.NameTooLong = ::GetLastError() == ERROR_FILENAME_EXCED_RANGE;
    return facts;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FactsOfLinkTarget(name);
  facts.Found = true;
  facts.Regular = (data.dwFileAttributes & kNotAFile) == 0;
  if (facts.Regular) {
    facts.Size = static_cast<std::int64_t>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  }
  return facts;
}

}  // namespace chipfeed::upload
