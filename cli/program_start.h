#pragma once
// What a command-line program (chipfeed-cli, chipfeed-bind) takes from the system at its
// start, once per system (program_start_posix.cpp, program_start_win32.cpp): its parameters
// in UTF-8, and a standard output that suits a log in UTF-8.

#include <string>
#include <vector>

namespace chipfeed::cli {

class TProgramStart {
 public:
  TProgramStart(int argc, char* argv[]);
  // Gives back what the start changed outside the process.
  ~TProgramStart();
  TProgramStart(const TProgramStart&) = delete;
  TProgramStart& operator=(const TProgramStart&) = delete;

  // The program's arguments after its own path.
  const std::vector<std::string>& Parameters() const { return m_parameters; }

 private:
  std::vector<std::string> m_parameters;
  unsigned m_savedConsoleCodePage = 0;  // the console's output code page to give back; 0: none
};

}  // namespace chipfeed::cli
