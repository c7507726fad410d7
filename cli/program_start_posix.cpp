#include <csignal>

#include "cli/program_start.h"

namespace chipfeed::cli {

// A calling tool that stops reading must not end the upload half way: a write to a closed
// pipe then fails with EPIPE, and the log copy stops. The arguments are the file system's
// bytes already.
TProgramStart::TProgramStart(int argc, char* argv[]) : m_parameters(argv + (argc > 0 ? 1 : 0), argv + argc) {
  std::signal(SIGPIPE, SIG_IGN);
}

TProgramStart::~TProgramStart() = default;

}  // namespace chipfeed::cli
