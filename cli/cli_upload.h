#pragma once
// chipfeed-cli: the window's unattended upload without the window. It reads the parameters
// and the settings file as the window does, runs the same Upload on a loop of its own, writes
// every log line to standard output and ends with the window's unattended exit status.

#include <string>
#include <vector>

namespace chipfeed::cli {

// Given when the parameters do not name a file to upload; the usage text goes to standard
// error.
inline constexpr int kUsageStatus = 2;

// `parameters` are the program's arguments after its own path. Returns the exit status.
int RunCli(const std::vector<std::string>& parameters);

}  // namespace chipfeed::cli
