#include "upload/queue_event_loop.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "protocol/loop_notice_channel.h"

namespace chipfeed::upload {

using TClock = std::chrono::steady_clock;

struct TQueueEventLoop::TTimerEntry {
  std::function<void()> Action;
  std::optional<TClock::time_point> Deadline;  // empty: stopped
};

class TQueueEventLoop::TTimer : public TLoopTimer {
 public:
  TTimer(TQueueEventLoop& loop, std::shared_ptr<TTimerEntry> entry) : m_loop(loop), m_entry(std::move(entry)) {}
  ~TTimer() override { std::erase(m_loop.m_timers, m_entry); }

  void Start(std::chrono::milliseconds interval) override { m_entry->Deadline = TClock::now() + interval; }
  void Stop() override { m_entry->Deadline.reset(); }

 private:
  TQueueEventLoop& m_loop;
  std::shared_ptr<TTimerEntry> m_entry;
};

TQueueEventLoop::TQueueEventLoop() : m_thread(std::this_thread::get_id()) {}

TQueueEventLoop::~TQueueEventLoop() = default;

void TQueueEventLoop::Post(std::function<void()> work) {
  {
    std::scoped_lock lock(m_mutex);
    m_posted.push_back(std::move(work));
  }
  Wake();
}

std::unique_ptr<TLoopTimer> TQueueEventLoop::NewTimer(std::function<void()> action) {
  auto entry = std::make_shared<TTimerEntry>();
  entry->Action = std::move(action);
  m_timers.push_back(entry);
  return std::make_unique<TTimer>(*this, std::move(entry));
}

std::unique_ptr<protocol::TNoticeChannel> TQueueEventLoop::NewNoticeChannel() {
  return std::make_unique<protocol::TLoopNoticeChannel>([this](std::function<void()> work) { Post(std::move(work)); },
                                                        [this] { return OnLoopThread(); });
}

void TQueueEventLoop::RunPending() { RunOnce(std::chrono::milliseconds::zero()); }

void TQueueEventLoop::Run() {
  while (!m_quit) RunOnce(std::chrono::milliseconds::max());
  m_quit = false;
}

// Quit is called on the loop's thread, from work the loop runs, so the pass it ends in is
// followed by the test in Run.
void TQueueEventLoop::Quit() { m_quit = true; }

// The earliest of the timers that ran out, so that timers due in the same pass run in the
// order of their deadlines.
bool TQueueEventLoop::RunDueTimer(std::chrono::steady_clock::time_point now) {
  std::shared_ptr<TTimerEntry> due;
  for (const std::shared_ptr<TTimerEntry>& entry : m_timers) {
    if (entry->Deadline && *entry->Deadline <= now && (!due || *entry->Deadline < *due->Deadline)) due = entry;
  }
  if (!due) return false;
  due->Deadline.reset();
  // The action may destroy its timer, which takes it out of the list; `due` keeps it alive.
  due->Action();
  return true;
}

void TQueueEventLoop::RunOnce(std::chrono::milliseconds wait) {
  // The wait lasts no longer than until the first timer is due.
  std::chrono::milliseconds timeout = wait;
  const TClock::time_point now = TClock::now();
  for (const std::shared_ptr<TTimerEntry>& entry : m_timers) {
    if (!entry->Deadline) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*entry->Deadline - now);
    timeout = std::min(timeout, std::max(left, std::chrono::milliseconds::zero()));
  }
  const TReadyActions ready = WaitForWork(timeout);

  // Only the work posted before this pass runs in it: work that posts more (a quit) cannot
  // hold the loop in one pass, and a nested pass takes up the queue where this one is.
  std::size_t count = 0;
  {
    std::scoped_lock lock(m_mutex);
    count = m_posted.size();
  }
  for (; count > 0; --count) {
    std::function<void()> work;
    {
      std::scoped_lock lock(m_mutex);
      if (m_posted.empty()) break;
      work = std::move(m_posted.front());
      m_posted.pop_front();
    }
    work();
  }
  for (const std::function<void()>& action : ready) action();
  // A timer that an action starts again waits for the next pass.
  const TClock::time_point due = TClock::now();
  while (RunDueTimer(due)) {
  }
}

}  // namespace chipfeed::upload
