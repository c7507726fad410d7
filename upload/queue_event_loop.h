#pragma once
// An event loop without a toolkit, on the thread that made it: work posted from any thread,
// single-shot timers, and Quit. Each pass waits until something is posted or the next timer
// is due, then runs the work posted before it, what else the wait found ready, and the timers
// that ran out. How it waits is left to the loop that derives from it: TPollEventLoop polls a
// pipe and descriptors, TWaitEventLoop waits on a condition variable.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "upload/event_loop.h"

namespace chipfeed::upload {

class TQueueEventLoop : public TEventLoop {
 public:
  ~TQueueEventLoop() override;

  TQueueEventLoop(const TQueueEventLoop&) = delete;
  TQueueEventLoop& operator=(const TQueueEventLoop&) = delete;

  void RunPending() override;
  void Run() override;
  void Quit() override;
  std::unique_ptr<TLoopTimer> NewTimer(std::function<void()> action) override;
  std::unique_ptr<protocol::TNoticeChannel> NewNoticeChannel() override;

  // Runs `work` on the loop's thread, in the order posted; from any thread.
  void Post(std::function<void()> work);
  bool OnLoopThread() const { return std::this_thread::get_id() == m_thread; }

 protected:
  TQueueEventLoop();

  // What a wait found ready besides posted work and timers; it runs after the pass's posted
  // work.
  using TReadyActions = std::vector<std::function<void()>>;

  // Returns once Wake has been called, at once for a wake that came before, or when `timeout`
  // has passed (milliseconds::max(): never).
  virtual TReadyActions WaitForWork(std::chrono::milliseconds timeout) = 0;
  // Ends the wait, from any thread.
  virtual void Wake() = 0;

 private:
  struct TTimerEntry;
  class TTimer;

  // Waits at most `wait` (max: until something is due) for work, then runs what is due.
  void RunOnce(std::chrono::milliseconds wait);
  // Runs the earliest timer that was due at `now`; false when none was.
  bool RunDueTimer(std::chrono::steady_clock::time_point now);

  const std::thread::id m_thread;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_posted;
  std::vector<std::shared_ptr<TTimerEntry>> m_timers;
  // Set by Quit; a quit before Run makes Run return at once.
  bool m_quit = false;
};

}  // namespace chipfeed::upload
