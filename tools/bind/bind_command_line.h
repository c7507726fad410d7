#pragma once

#include <optional>
#include <string>
#include <vector>

namespace chipfeed::bind {

struct TBindFile {
  std::string Path;
  std::string EntryName;
  int Level = 0;
  bool Encrypt = false;
};

enum class TBindAction { Bind, List, Help };

// What the command line asks for. Entry options apply to every file named after them,
// until changed; --name applies to the next file only.
struct TBindCommandLine {
  TBindAction Action = TBindAction::Help;
  std::string Input;
  std::string Output;
  std::optional<std::string> Password;
  std::optional<std::string> PasswordFile;
  std::vector<TBindFile> Files;
};

// Throws std::invalid_argument with a message meant for the user.
TBindCommandLine ParseBindCommandLine(const std::vector<std::string>& arguments);

std::string BindUsageText(const std::string& programName);

}  // namespace chipfeed::bind
