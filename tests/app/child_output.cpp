/*
 * Captures a child's output through a close-on-exec pipe whose read end alone is non-blocking and
 * watched by a socket notifier, so the event loop drains it through ReadAvailable. ChildStarted
 * must follow the child's start: until the test's write end is closed, the pipe cannot reach its
 * end. Text and WaitForLine read through the same ReadAvailable, which keeps appending to m_bytes
 * until a read would block or the pipe ends.
 */
#include "tests/app/child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace chipfeed::app::test {

namespace {
constexpr std::size_t kReadChunk = 4096;
}  // namespace

TChildOutput::TChildOutput() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  m_read.Reset(ends[0]);
  m_write.Reset(ends[1]);
  // Only the test's end: the child writes as it would to any pipe, blocking when it is full.
  if (::fcntl(m_read.Get(), F_SETFL, ::fcntl(m_read.Get(), F_GETFL) | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot make a pipe non-blocking");
  }
  m_notifier = std::make_unique<QSocketNotifier>(m_read.Get(), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ReadAvailable(); });
}

void TChildOutput::ChildStarted() { m_write.Reset(); }

bool TChildOutput::ReadAvailable() {
  std::array<char, kReadChunk> buffer{};
  while (!m_ended) {
    const ssize_t count = ::read(m_read.Get(), buffer.data(), buffer.size());
    if (count > 0) {
      m_bytes.append(buffer.data(), count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      // The end of the pipe (or a broken one): nothing more will come.
      m_ended = true;
      // Disabled because a pipe at its end stays readable and would otherwise wake the event loop
      // again and again.
      m_notifier->setEnabled(false);
    }
  }
  return false;
}

QString TChildOutput::Text() {
  ReadAvailable();
  return QString::fromLocal8Bit(m_bytes);
}

bool TChildOutput::WaitForLine(int patienceMs) {
  QElapsedTimer clock;
  clock.start();
  while (ReadAvailable() && !m_bytes.contains('\n')) {
    const qint64 left = patienceMs - clock.elapsed();
    if (left <= 0) return false;
    pollfd pipe{m_read.Get(), POLLIN, 0};
    // Waits at most the time left; readiness or an interrupting signal just sends the loop round
    // to read again.
    if (::poll(&pipe, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return m_bytes.contains('\n');
}

}  // namespace chipfeed::app::test
