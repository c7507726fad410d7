#include "upload/poll_event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "protocol/loop_notice_channel.h"

namespace chipfeed::upload {

using TClock = std::chrono::steady_clock;

struct TPollEventLoop::TTimerEntry {
  std::function<void()> Action;
  std::optional<TClock::time_point> Deadline;  // empty: stopped
};

class TPollEventLoop::TTimer : public TLoopTimer {
 public:
  TTimer(TPollEventLoop& loop, std::shared_ptr<TTimerEntry> entry) : m_loop(loop), m_entry(std::move(entry)) {}
  ~TTimer() override { std::erase(m_loop.m_timers, m_entry); }

  void Start(std::chrono::milliseconds interval) override { m_entry->Deadline = TClock::now() + interval; }
  void Stop() override { m_entry->Deadline.reset(); }

 private:
  TPollEventLoop& m_loop;
  std::shared_ptr<TTimerEntry> m_entry;
};

TPollEventLoop::TPollEventLoop() : m_thread(std::this_thread::get_id()) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "The event loop's pipe cannot be made");
  }
  m_wakeRead = fds[0];
  m_wakeWrite = fds[1];
}

TPollEventLoop::~TPollEventLoop() {
  ::close(m_wakeRead);
  ::close(m_wakeWrite);
}

void TPollEventLoop::Post(std::function<void()> work) {
  {
    std::scoped_lock lock(m_mutex);
    m_posted.push_back(std::move(work));
  }
  // A full pipe already holds a wake-up that has not been read.
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
}

void TPollEventLoop::WatchReadable(int fd, std::function<void()> action) {
  m_watches.push_back({fd, std::move(action)});
}

std::unique_ptr<TLoopTimer> TPollEventLoop::NewTimer(std::function<void()> action) {
  auto entry = std::make_shared<TTimerEntry>();
  entry->Action = std::move(action);
  m_timers.push_back(entry);
  return std::make_unique<TTimer>(*this, std::move(entry));
}

std::unique_ptr<protocol::TNoticeChannel> TPollEventLoop::NewNoticeChannel() {
  return std::make_unique<protocol::TLoopNoticeChannel>([this](std::function<void()> work) { Post(std::move(work)); },
                                                        [this] { return OnLoopThread(); });
}

void TPollEventLoop::RunPending() { RunOnce(std::chrono::milliseconds::zero()); }

void TPollEventLoop::Run() {
  while (!m_quit) RunOnce(std::chrono::milliseconds::max());
  m_quit = false;
}

// Quit is called on the loop's thread, from work the loop runs, so the pass it ends in is
// followed by the test in Run.
void TPollEventLoop::Quit() { m_quit = true; }

// The earliest of the timers that ran out, so that timers due in the same pass run in the
// order of their deadlines.
bool TPollEventLoop::RunDueTimer(std::chrono::steady_clock::time_point now) {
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

void TPollEventLoop::RunOnce(std::chrono::milliseconds wait) {
  // The poll waits no longer than until the first timer is due.
  std::chrono::milliseconds timeout = wait;
  const TClock::time_point now = TClock::now();
  for (const std::shared_ptr<TTimerEntry>& entry : m_timers) {
    if (!entry->Deadline) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*entry->Deadline - now);
    timeout = std::min(timeout, std::max(left, std::chrono::milliseconds::zero()));
  }
  std::vector<pollfd> fds;
  fds.push_back({m_wakeRead, POLLIN, 0});
  for (const TWatch& watch : m_watches) fds.push_back({watch.Fd, POLLIN, 0});
  const int pollTimeout = timeout == std::chrono::milliseconds::max()
                              ? -1
                              : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                    timeout.count(), std::numeric_limits<int>::max()));
  const int ready = ::poll(fds.data(), fds.size(), pollTimeout);
  if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");

  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    char drained[64];
    while (::read(m_wakeRead, drained, sizeof drained) > 0) {
    }
  }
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
  if (ready > 0) {
    // A watch added by an action waits for the next pass.
    const std::vector<TWatch> watches = m_watches;
    for (std::size_t i = 0; i < watches.size(); ++i) {
      if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) watches[i].Action();
    }
  }
  // A timer that an action starts again waits for the next pass.
  const TClock::time_point due = TClock::now();
  while (RunDueTimer(due)) {
  }
}

}  // namespace chipfeed::upload
