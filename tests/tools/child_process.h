#pragma once

#include "tests/tools/scoped_fd.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace chipfeed::target::test {

// A started program that is killed and reaped when the object goes, so that a failing
// test never leaves a child behind or hangs on one.
class TChildProcess {
 public:
  // Descriptors the child gets as its standard input, output and error; -1 inherits.
  struct TStreams {
    int Input = -1;
    int Output = -1;
    int Error = -1;
  };

  // Where the child runs and what it finds in its environment; the defaults are the test's own.
  struct TSurroundings {
    std::string Folder;                    // empty: the test's working folder
    std::vector<std::string> Environment;  // NAME=value entries that add to or replace the test's
  };

  // Starts the program (found through PATH when the name has no slash) with every signal
  // at its default and none blocked, as a shell starts it. Throws std::runtime_error when
  // the program cannot be started.
  TChildProcess(const std::vector<std::string>& command, TStreams streams, const TSurroundings& surroundings = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  void SendSignal(int number) const;
  // The exit status (128 + N when signal N ended it), or nothing when it still runs
  // after the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  void KillAndReap();
  // Whether a signal ended the child (known once WaitForExit has returned a status).
  bool EndedBySignal() const noexcept { return m_signalled; }

 private:
  void Reaped(int status);

  pid_t m_pid = -1;
  TScopedFd m_pidfd;
  std::optional<int> m_status;
  bool m_signalled = false;
};

}  // namespace chipfeed::target::test
