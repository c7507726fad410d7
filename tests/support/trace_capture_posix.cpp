#include "tests/support/trace_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace chipfeed::test {
namespace {

// Room for every line a test writes; unprivileged processes may ask for up to 1 MiB.
constexpr int kPipeSize = 1024 * 1024;

}  // namespace

TTraceCapture::TTraceCapture(port::TLineTrace& trace, bool enabled)
    : m_trace(trace), m_wasEnabled(trace.Enabled()), m_previousDescriptor(trace.Descriptor()) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
  m_read = ends[0];
  m_write = ends[1];
  // A smaller pipe still holds the few lines most tests write.
  (void)::fcntl(m_write, F_SETPIPE_SZ, kPipeSize);
  // The trace writes blocking, as to a standard error that nobody made non-blocking.
  (void)::fcntl(m_write, F_SETFL, 0);
  m_trace.SetDescriptor(m_write);
  m_trace.SetEnabled(enabled);
}

TTraceCapture::~TTraceCapture() {
  m_trace.SetEnabled(m_wasEnabled);
  m_trace.SetDescriptor(m_previousDescriptor);
  if (m_read >= 0) ::close(m_read);
  ::close(m_write);
}

void TTraceCapture::TakeWritten() {
  std::array<char, 4096> buffer{};
  for (;;) {
    if (m_read < 0) break;
    const ssize_t got = ::read(m_read, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    m_text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

void TTraceCapture::BreakPipe() {
  ::close(m_read);
  m_read = -1;
}

struct TSigpipeIgnored::TPrevious {
  struct sigaction Action {};
};

TSigpipeIgnored::TSigpipeIgnored() : m_previous(std::make_unique<TPrevious>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &m_previous->Action);
}

TSigpipeIgnored::~TSigpipeIgnored() { ::sigaction(SIGPIPE, &m_previous->Action, nullptr); }

}  // namespace chipfeed::test
