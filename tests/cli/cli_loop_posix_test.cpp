/*
 * Stop requests here are SIGINT and SIGTERM raised in this process; each says whether raise
 * worked.
 */
#include <csignal>
#include <vector>

#include "tests/cli/stop_requests.h"

namespace chipfeed::cli::test {

std::vector<TStopRequest> StopRequestsOfThisSystem() {
  return {{"SIGINT", [] { return std::raise(SIGINT) == 0; }}, {"SIGTERM", [] { return std::raise(SIGTERM) == 0; }}};
}

}  // namespace chipfeed::cli::test
