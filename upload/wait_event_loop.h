#pragma once
// A loop of its own (see queue_event_loop.h) that waits on a condition variable: the event
// loop of the command-line program on Windows, where nothing but posted work and timers has
// to wake it (a console control handler runs on a thread of its own and posts).

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "upload/queue_event_loop.h"

namespace chipfeed::upload {

class TWaitEventLoop : public TQueueEventLoop {
 public:
  TWaitEventLoop() = default;
  ~TWaitEventLoop() override;

  TWaitEventLoop(const TWaitEventLoop&) = delete;
  TWaitEventLoop& operator=(const TWaitEventLoop&) = delete;

 protected:
  TReadyActions WaitForWork(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_woken = false;  // a wake that no wait has taken yet
};

}  // namespace chipfeed::upload
