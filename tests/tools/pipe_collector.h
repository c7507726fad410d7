#pragma once

#include "tests/tools/scoped_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace chipfeed::target::test {

// Reads one pipe to its end on a thread of its own and lets the test wait for text in it.
class TPipeCollector {
 public:
  // Takes the read end; the thread ends when every writer has closed the pipe.
  explicit TPipeCollector(TScopedFd readEnd);
  ~TPipeCollector();
  TPipeCollector(const TPipeCollector&) = delete;
  TPipeCollector& operator=(const TPipeCollector&) = delete;

  // True once the text has appeared at least count times; false at the timeout or at the
  // end of the pipe without it.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout, std::size_t count = 1);
  // True once the pipe has reached its end.
  bool WaitForEnd(std::chrono::milliseconds timeout);
  std::string Text() const;

 private:
  void Collect();

  TScopedFd m_readEnd;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_text;
  bool m_ended = false;
  std::thread m_thread;
};

}  // namespace chipfeed::target::test
