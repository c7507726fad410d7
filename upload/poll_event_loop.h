#pragma once
// An event loop without a toolkit, for the command-line program: work posted from any
// thread, single-shot timers, and descriptors to watch (a signal pipe), all on the thread
// that made the loop. It blocks in poll(2) until the next piece of work or the next timer is
// due; posting from another thread wakes it through a pipe.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "upload/event_loop.h"

namespace chipfeed::upload {

class TPollEventLoop : public TEventLoop {
 public:
  TPollEventLoop();
  ~TPollEventLoop() override;

  TPollEventLoop(const TPollEventLoop&) = delete;
  TPollEventLoop& operator=(const TPollEventLoop&) = delete;

  void RunPending() override;
  void Run() override;
  void Quit() override;
  std::unique_ptr<TLoopTimer> NewTimer(std::function<void()> action) override;
  std::unique_ptr<protocol::TNoticeChannel> NewNoticeChannel() override;

  // Runs `work` on the loop's thread, in the order posted; from any thread.
  void Post(std::function<void()> work);
  bool OnLoopThread() const { return std::this_thread::get_id() == m_thread; }
  // Calls `action` on the loop's thread whenever `fd` has something to read; the action
  // must read it. The descriptor stays the caller's.
  void WatchReadable(int fd, std::function<void()> action);

 private:
  struct TTimerEntry;
  class TTimer;
  struct TWatch {
    int Fd = -1;
    std::function<void()> Action;
  };

  // Waits at most `wait` (none: until something is due) for work, then runs what is due.
  void RunOnce(std::chrono::milliseconds wait);
  // Runs the earliest timer that was due at `now`; false when none was.
  bool RunDueTimer(std::chrono::steady_clock::time_point now);

  const std::thread::id m_thread;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_posted;
  std::vector<std::shared_ptr<TTimerEntry>> m_timers;
  std::vector<TWatch> m_watches;
  // Set by Quit; a quit before Run makes Run return at once.
  bool m_quit = false;
};

}  // namespace chipfeed::upload
