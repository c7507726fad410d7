#pragma once

#include <optional>
#include <string>
#include <vector>

namespace chipfeed::bind {

struct TBindFile {
  std::string m_Path;
  std::string m_EntryName;
  int m_Level = 0;
  bool m_Encrypt = false;
};

enum class TBindAction { Bind, List, Help };

// What the command line asks for. Entry options apply to every file named after them,
// until changed; --name applies to the next file only.
struct TBindCommandLine {
  TBindAction m_Action = TBindAction::Help;
  std::string m_Input;
  std::string m_Output;
  std::optional<std::string> m_Password;
  std::optional<std::string> m_PasswordFile;
  std::vector<TBindFile> m_Files;
};

// Throws std::invalid_argument with a message meant for the user.
TBindCommandLine ParseBindCommandLine(const std::vector<std::string>& arguments);

std::string BindUsageText(const std::string& programName);

}  // namespace chipfeed::bind
