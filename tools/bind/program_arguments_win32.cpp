#include "tools/bind/program_arguments.h"

#include "bound/win32_system.h"

#include <shellapi.h>

namespace chipfeed::bind {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Without memory for the split there is nothing better than what the runtime made.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(bound::win32::WideToUtf8(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace chipfeed::bind
