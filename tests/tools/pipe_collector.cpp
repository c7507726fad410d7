/*
 * A thread started by the constructor reads the pipe into m_text under m_mutex and notifies
 * m_changed after each chunk and at the end; WaitFor and WaitForEnd block on that condition. The
 * destructor joins the thread, so the writer must be closed first.
 */
#include "tests/tools/pipe_collector.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace chipfeed::target::test {

namespace {

std::size_t Occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  // The search resumes after each match, so matches never overlap: "aa" counts once in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

// m_thread is declared last, so the mutex, the condition and the text exist before the thread
// starts to use them.
TPipeCollector::TPipeCollector(TScopedFd readEnd) : m_readEnd(std::move(readEnd)), m_thread([this] { Collect(); }) {}

TPipeCollector::~TPipeCollector() {
  // The owner has ended the writer first, so the read below sees the end of the pipe.
  m_thread.join();
}

void TPipeCollector::Collect() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto count = ::read(m_readEnd.Get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    const std::lock_guard lock(m_mutex);
    if (count <= 0) {
      m_ended = true;
      m_changed.notify_all();
      return;
    }
    m_text.append(buffer.data(), static_cast<std::size_t>(count));
    m_changed.notify_all();
  }
}

bool TPipeCollector::WaitFor(std::string_view text, std::chrono::milliseconds timeout, std::size_t count) {
  std::unique_lock lock(m_mutex);
  // The end of the pipe also wakes the wait, so absent text fails at once instead of at the
  // timeout.
  m_changed.wait_for(lock, timeout, [&] { return Occurrences(m_text, text) >= count || m_ended; });
  return Occurrences(m_text, text) >= count;
}

bool TPipeCollector::WaitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_ended; });
}

std::string TPipeCollector::Text() const {
  const std::lock_guard lock(m_mutex);
  return m_text;
}

}  // namespace chipfeed::target::test
