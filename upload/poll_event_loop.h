#pragma once
// The event loop of the command-line program on POSIX systems: a loop of its own (see
// queue_event_loop.h) that also watches descriptors (a signal pipe). It blocks in poll(2)
// until the next piece of work or the next timer is due; posting from another thread wakes
// it through a pipe.

#include <chrono>
#include <functional>
#include <vector>

#include "upload/queue_event_loop.h"

namespace chipfeed::upload {

class TPollEventLoop : public TQueueEventLoop {
 public:
  TPollEventLoop();
  ~TPollEventLoop() override;

  TPollEventLoop(const TPollEventLoop&) = delete;
  TPollEventLoop& operator=(const TPollEventLoop&) = delete;

  // Calls `action` on the loop's thread whenever `fd` has something to read; the action
  // must read it. The descriptor stays the caller's.
  void WatchReadable(int fd, std::function<void()> action);

 protected:
  TReadyActions WaitForWork(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  struct TWatch {
    int Fd = -1;
    std::function<void()> Action;
  };

  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::vector<TWatch> m_watches;
};

}  // namespace chipfeed::upload
