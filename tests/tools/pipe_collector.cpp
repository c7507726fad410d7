#include "pipe_collector.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace chipfeed::target::test {

namespace {

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

PipeCollector::PipeCollector(ScopedFd read_end) : m_read_end(std::move(read_end)), m_thread([this] { collect(); }) {}

PipeCollector::~PipeCollector() {
  // The owner has ended the writer first, so the read below sees the end of the pipe.
  m_thread.join();
}

void PipeCollector::collect() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto count = ::read(m_read_end.get(), buffer.data(), buffer.size());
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

bool PipeCollector::wait_for(std::string_view text, std::chrono::milliseconds timeout, std::size_t count) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return occurrences(m_text, text) >= count || m_ended; });
  return occurrences(m_text, text) >= count;
}

bool PipeCollector::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_ended; });
}

std::string PipeCollector::text() const {
  const std::lock_guard lock(m_mutex);
  return m_text;
}

}  // namespace chipfeed::target::test
