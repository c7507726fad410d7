#pragma once

#include "scoped_fd.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace chipfeed::target::test {

// A started program that is killed and reaped when the object goes, so that a failing
// test never leaves a child behind or hangs on one.
class ChildProcess {
 public:
  // Descriptors the child gets as its standard input, output and error; -1 inherits.
  struct Streams {
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
  };

  // Where the child runs and what it finds in its environment; the defaults are the test's own.
  struct Surroundings {
    std::string m_folder;                    // empty: the test's working folder
    std::vector<std::string> m_environment;  // NAME=value entries that add to or replace the test's
  };

  // Starts the program (found through PATH when the name has no slash) with every signal
  // at its default and none blocked, as a shell starts it. Throws std::runtime_error when
  // the program cannot be started.
  ChildProcess(const std::vector<std::string>& command, Streams streams, const Surroundings& surroundings = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void send_signal(int number) const;
  // The exit status (128 + N when signal N ended it), or nothing when it still runs
  // after the timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  void kill_and_reap();
  // Whether a signal ended the child (known once wait_for_exit has returned a status).
  bool ended_by_signal() const noexcept { return m_signalled; }

 private:
  void reaped(int status);

  pid_t m_pid = -1;
  ScopedFd m_pidfd;
  std::optional<int> m_status;
  bool m_signalled = false;
};

}  // namespace chipfeed::target::test
