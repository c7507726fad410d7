#pragma once

#include "scoped_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace chipfeed::target::test {

// Reads one pipe to its end on a thread of its own and lets the test wait for text in it.
class PipeCollector {
 public:
  // Takes the read end; the thread ends when every writer has closed the pipe.
  explicit PipeCollector(ScopedFd read_end);
  ~PipeCollector();
  PipeCollector(const PipeCollector&) = delete;
  PipeCollector& operator=(const PipeCollector&) = delete;

  // True once the text has appeared at least count times; false at the timeout or at the
  // end of the pipe without it.
  bool wait_for(std::string_view text, std::chrono::milliseconds timeout, std::size_t count = 1);
  // True once the pipe has reached its end.
  bool wait_for_end(std::chrono::milliseconds timeout);
  std::string text() const;

 private:
  void collect();

  ScopedFd m_read_end;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_text;
  bool m_ended = false;
  std::thread m_thread;
};

}  // namespace chipfeed::target::test
