/*
 * Blocks the loop's thread on a condition variable until Wake or the timeout; the flag, set under
 * the lock, keeps a wake that comes before the wait starts.
 */
#include "upload/wait_event_loop.h"

namespace chipfeed::upload {

TWaitEventLoop::~TWaitEventLoop() = default;

void TWaitEventLoop::Wake() {
  {
    std::scoped_lock lock(m_wakeLock);
    m_woken = true;
  }
  m_wake.notify_one();
}

TQueueEventLoop::TReadyActions TWaitEventLoop::WaitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_wakeLock);
  if (timeout == std::chrono::milliseconds::max()) {
    m_wake.wait(lock, [this] { return m_woken; });
  } else {
    m_wake.wait_for(lock, timeout, [this] { return m_woken; });
  }
  // Each wait uses up the wake, so the next one blocks again.
  m_woken = false;
  return {};
}

}  // namespace chipfeed::upload
