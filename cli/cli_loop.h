#pragma once
// The loop chipfeed-cli runs the upload on, and the requests to stop that reach it from
// outside: SIGINT and SIGTERM on POSIX systems (cli_loop_posix.cpp: a signal pipe that the
// poll(2) loop watches), Ctrl+C, Ctrl+Break and closing the console on Windows
// (cli_loop_win32.cpp: a console control handler that posts to the loop).

#include <functional>
#include <memory>

#include "upload/event_loop.h"

namespace chipfeed::cli {

class TCliLoop {
 public:
  // From here on a request to stop ends the program no longer; it waits for OnStopRequest.
  TCliLoop();
  ~TCliLoop();
  TCliLoop(const TCliLoop&) = delete;
  TCliLoop& operator=(const TCliLoop&) = delete;

  upload::TEventLoop& Loop();
  // Every request to stop, also one that came before, runs `stop` on the loop's thread when
  // the loop runs next. Called once, before the loop first runs.
  void OnStopRequest(std::function<void()> stop);

 private:
  class TSystemPart;
  std::unique_ptr<TSystemPart> m_system;
};

}  // namespace chipfeed::cli
