/*
 * Implements the queue loop's wait with poll(2) over a self-pipe plus the registered descriptors.
 * Wake writes a byte into the pipe. WaitForWork blocks on all of them, drains the pipe and hands
 * back the actions of ready watches for the base loop to run after posted work.
 */
#include "upload/poll_event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace chipfeed::upload {

TPollEventLoop::TPollEventLoop() {
  int fds[2] = {-1, -1};
  // Non-blocking ends keep Wake from stalling on a full pipe and let the drain loop stop once the
  // pipe is empty.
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

void TPollEventLoop::Wake() {
  // A full pipe already holds a wake-up that has not been read.
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
}

void TPollEventLoop::WatchReadable(int fd, std::function<void()> action) {
  m_watches.push_back({fd, std::move(action)});
}

TQueueEventLoop::TReadyActions TPollEventLoop::WaitForWork(std::chrono::milliseconds timeout) {
  // A watch added by an action waits for the next pass.
  const std::vector<TWatch> watches = m_watches;
  std::vector<pollfd> fds;
  fds.push_back({m_wakeRead, POLLIN, 0});
  for (const TWatch& watch : watches) fds.push_back({watch.Fd, POLLIN, 0});
  // max() becomes -1 (wait without end); any longer span is clamped to INT_MAX milliseconds.
  const int pollTimeout = timeout == std::chrono::milliseconds::max()
                              ? -1
                              : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                    timeout.count(), std::numeric_limits<int>::max()));
  const int ready = ::poll(fds.data(), fds.size(), pollTimeout);
  if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");

  TReadyActions actions;
  // An interrupted poll (EINTR) or a timeout returns no actions.
  if (ready <= 0) return actions;
  if ((fds[0].revents & POLLIN) != 0) {
    char drained[64];
    while (::read(m_wakeRead, drained, sizeof drained) > 0) {
    }
  }
  for (std::size_t i = 0; i < watches.size(); ++i) {
    // Hang-up and error also run the action, so its own read meets the end of file or the error.
    if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) actions.push_back(watches[i].Action);
  }
  return actions;
}

}  // namespace chipfeed::upload
