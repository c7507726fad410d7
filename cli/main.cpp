// chipfeed-cli: uploads a firmware image to a microcontroller's resident loader over a serial
// line, without a window.

#include <cstdio>
#include <exception>

#include "cli/cli_upload.h"
#include "cli/program_start.h"

int main(int argc, char* argv[]) {
  const chipfeed::cli::TProgramStart start(argc, argv);
  try {
    return chipfeed::cli::RunCli(start.Parameters());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "chipfeed-cli: %s\n", failure.what());
    return 1;
  }
}
