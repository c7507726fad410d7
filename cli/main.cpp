// chipfeed-cli: uploads a firmware image to a microcontroller's resident loader over a serial
// line, without a window.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_upload.h"

int main(int argc, char* argv[]) {
  // A calling tool that stops reading must not end the upload half way: a write to a closed
  // pipe then fails with EPIPE, and the log copy stops.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  try {
    return chipfeed::cli::RunCli(parameters);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "chipfeed-cli: %s\n", failure.what());
    return 1;
  }
}
