#pragma once
// The requests to stop that this system can send to the running process
// (cli_loop_posix_test.cpp, cli_loop_win32_test.cpp).

#include <functional>
#include <ostream>
#include <vector>

namespace chipfeed::cli::test {

struct TStopRequest {
  const char* Name;
  // Sends the request; it reaches the process's handler at once or on a thread of its own.
  // False when the system would not send it (Wine sends no Ctrl+Break).
  std::function<bool()> Ask;
};

inline void PrintTo(const TStopRequest& request, std::ostream* out) { *out << request.Name; }

std::vector<TStopRequest> StopRequestsOfThisSystem();

}  // namespace chipfeed::cli::test
