#pragma once
// Where the settings file lives. A program run from a folder the user can write to (a build,
// a portable copy) keeps chipfeed.xml beside itself, as it always has; an installed one,
// whose folder (/usr/bin) the user cannot write to, keeps it where Linux keeps a user's
// settings: $XDG_CONFIG_HOME/chipfeed, by default ~/.config/chipfeed.

#include <filesystem>
#include <functional>
#include <string>

namespace chipfeed::app {

inline constexpr auto kSettingsFolderName = "chipfeed";

struct TSettingsEnvironment {
  // The value of an environment variable, empty when unset.
  std::function<std::string(const char* name)> Variable;
  // Whether the user may create and replace files in `folder`.
  std::function<bool(const std::filesystem::path& folder)> Writable;

  static TSettingsEnvironment OfThisProcess();
};

// The folder of the settings file for a program in `executableFolder`.
std::filesystem::path SettingsFolder(const std::filesystem::path& executableFolder,
                                     const TSettingsEnvironment& environment = TSettingsEnvironment::OfThisProcess());

// Makes the settings folder if it is missing, readable by its owner alone as the XDG base
// directory rules ask; false when it cannot be made.
bool MakeSettingsFolder(const std::filesystem::path& folder);

}  // namespace chipfeed::app
