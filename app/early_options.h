#pragma once
// Options that do a job of their own and end the program before any window is made. Each is
// recognised only as the program's one parameter, so every other command line keeps its
// meaning (a lone "--list-ports" among other parameters is still a parameter without "=").
// Another such option is one more row in the table in early_options.cpp.

#include <QStringList>
#include <string>
#include <string_view>

namespace chipfeed::app {

struct TEarlyOption {
  std::string_view Name;
  // Runs under a QCoreApplication: no display is needed. Returns the exit status.
  int (*Run)();
};

// The option `parameters` (the arguments after the program's path) asks for, or null when
// the window is to open.
const TEarlyOption* FindEarlyOption(const QStringList& parameters);

// What --help prints: the parameters, the exit status, the ports and where `settingsFile` is.
std::string UsageText(const std::string& settingsFile);

}  // namespace chipfeed::app
