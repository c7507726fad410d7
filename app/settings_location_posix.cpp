#include "app/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace chipfeed::app {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;

}  // namespace

TSettingsEnvironment TSettingsEnvironment::OfThisProcess() {
  return {[](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
          },
          [](const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }};
}

std::filesystem::path SettingsFolder(const std::filesystem::path& executableFolder,
                                     const TSettingsEnvironment& environment) {
  if (environment.Writable(executableFolder)) return executableFolder;
  // A relative XDG_CONFIG_HOME is invalid and to be ignored (freedesktop.org's base
  // directory rules).
  const std::filesystem::path configHome = environment.Variable("XDG_CONFIG_HOME");
  if (configHome.is_absolute()) return configHome / kSettingsFolderName;
  const std::filesystem::path home = environment.Variable("HOME");
  // Without a home there is nowhere else to go; the file beside the executable is then
  // read, and not written, as before.
  if (!home.is_absolute()) return executableFolder;
  return home / ".config" / kSettingsFolderName;
}

bool MakeSettingsFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::create_directories(folder.parent_path(), error);
  return ::mkdir(folder.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST;
}

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace chipfeed::app
