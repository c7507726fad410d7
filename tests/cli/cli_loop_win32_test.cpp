#include <windows.h>

#include <vector>

#include "tests/cli/stop_requests.h"

namespace chipfeed::cli::test {
namespace {

// Console events go to every process of a console: the test takes a console of its own, so
// that nothing else (the test runner) gets them.
bool OwnConsole() {
  static const bool owned = [] {
    ::FreeConsole();
    return ::AllocConsole() != 0;
  }();
  return owned;
}

bool SendConsoleEvent(DWORD event) { return OwnConsole() && ::GenerateConsoleCtrlEvent(event, 0); }

}  // namespace

std::vector<TStopRequest> StopRequestsOfThisSystem() {
  return {{"CtrlC", [] { return SendConsoleEvent(CTRL_C_EVENT); }},
          {"CtrlBreak", [] { return SendConsoleEvent(CTRL_BREAK_EVENT); }}};
}

}  // namespace chipfeed::cli::test
