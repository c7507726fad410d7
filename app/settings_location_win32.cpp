#include "app/settings_location.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "port/win32_calls.h"

namespace chipfeed::app {
namespace {

// Probe names already taken (by another run at the same moment) are skipped.
constexpr int kMaxProbeAttempts = 100;
// The longest path the long-path form allows, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

std::filesystem::path PathOfUtf8(const std::string& text) { return std::filesystem::path(port::WideFromUtf8(text)); }

std::string EnvironmentVariable(const char* name) {
  const std::wstring wideName = port::WideFromUtf8(name);
  std::vector<wchar_t> value(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) return port::Utf8FromWide(std::wstring(value.data(), length));
    value.resize(length);
  }
}

// Whether a file can be made in `folder` and removed again, which is what writing the
// settings file through a temporary file needs; asking the system by doing it respects every
// access rule there is. The probe goes away when it is closed.
bool CanReplaceFilesIn(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < kMaxProbeAttempts; ++attempt) {
    const std::filesystem::path probe =
        folder / (L".chipfeed-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
    const HANDLE file =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace

TSettingsEnvironment TSettingsEnvironment::OfThisProcess() { return {EnvironmentVariable, CanReplaceFilesIn}; }

std::filesystem::path SettingsFolder(const std::filesystem::path& executableFolder,
                                     const TSettingsEnvironment& environment) {
  if (environment.Writable(executableFolder)) return executableFolder;
  // Windows sets APPDATA for every user; without it (or with a relative one) the file beside
  // the executable is read, and not written.
  const std::filesystem::path appData = PathOfUtf8(environment.Variable("APPDATA"));
  if (!appData.is_absolute()) return executableFolder;
  return appData / kSettingsFolderName;
}

// The folder inherits the access rules of the folder it is made in: the user's application
// data is the user's alone.
bool MakeSettingsFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

std::filesystem::path ExecutableFolder() {
  std::vector<wchar_t> name(MAX_PATH);
  while (name.size() <= kLongestPath) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) break;
    // A name that does not fit is cut short, and says so only by filling the buffer.
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
    name.resize(name.size() * 2);
  }
  std::error_code error;
  return std::filesystem::current_path(error);
}

}  // namespace chipfeed::app
