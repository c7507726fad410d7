// chipfeed-target: a virtual target loader for trying and testing uploads without hardware.

#include "tools/target/target_options.h"
#include "tools/target/target_program.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  using namespace chipfeed::target;

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const TCommandLine command = ParseCommandLine(arguments);
  switch (command.Action) {
    case TCommandAction::ShowHelp: std::fwrite(UsageText().data(), 1, UsageText().size(), stdout); return kExitReceived;
    case TCommandAction::Reject:
      std::fprintf(stderr, "chipfeed-target: %s\nTry 'chipfeed-target --help' for the options.\n",
                   command.Error.c_str());
      return kExitUsage;
    case TCommandAction::Run: break;
  }
  // A reader of the log that went away must not kill the target in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  return TTargetProgram(command.Options).Run();
}
