#pragma once

#include <string>
#include <vector>

namespace chipfeed::bind {

// The arguments after the program's name, as UTF-8 (the encoding of every path the bound/
// layer takes). On POSIX argv as it is. On Windows they come from the UTF-16 command line:
// argv holds them in the ANSI code page, which loses every character it lacks.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace chipfeed::bind
