#pragma once
// Where the settings file lives. A program run from a folder the user can write to (a build,
// a portable copy) keeps chipfeed.xml beside itself, as it always has; an installed one,
// whose folder (/usr/bin, C:\Program Files\...) the user cannot write to, keeps it where the
// system keeps a user's settings: on Linux $XDG_CONFIG_HOME/chipfeed, by default
// ~/.config/chipfeed (settings_location_posix.cpp); on Windows %APPDATA%\chipfeed, the user's
// roaming application data (settings_location_win32.cpp).

#include <filesystem>
#include <functional>
#include <string>

namespace chipfeed::app {

inline constexpr auto kSettingsFolderName = "chipfeed";

struct TSettingsEnvironment {
  // The value of an environment variable in UTF-8 on Windows, empty when unset.
  std::function<std::string(const char* name)> Variable;
  // Whether the user may create and replace files in `folder`.
  std::function<bool(const std::filesystem::path& folder)> Writable;

  static TSettingsEnvironment OfThisProcess();
};

// The folder of the settings file for a program in `executableFolder`.
std::filesystem::path SettingsFolder(const std::filesystem::path& executableFolder,
                                     const TSettingsEnvironment& environment = TSettingsEnvironment::OfThisProcess());

// Makes the settings folder if it is missing, readable by its owner alone as the XDG base
// directory rules ask (on Windows as the folder it is made in allows); false when it cannot
// be made.
bool MakeSettingsFolder(const std::filesystem::path& folder);

// The folder of the running program, or the current folder when the system does not say.
std::filesystem::path ExecutableFolder();

}  // namespace chipfeed::app
