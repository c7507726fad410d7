// chipfeed-target: a virtual target loader for trying and testing uploads without hardware.

#include "target_options.h"
#include "target_program.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  using namespace chipfeed::target;

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const CommandLine command = parse_command_line(arguments);
  switch (command.m_action) {
    case CommandAction::show_help:
      std::fwrite(usage_text().data(), 1, usage_text().size(), stdout);
      return kExitReceived;
    case CommandAction::reject:
      std::fprintf(stderr, "chipfeed-target: %s\nTry 'chipfeed-target --help' for the options.\n",
                   command.m_error.c_str());
      return kExitUsage;
    case CommandAction::run: break;
  }
  // A reader of the log that went away must not kill the target in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  return TargetProgram(command.m_options).run();
}
