#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "tests/support/trace_capture.h"

namespace chipfeed::test {
namespace {

// Room for every line a test writes, so that the tracing thread never waits for the reader.
constexpr unsigned kPipeSize = 1024 * 1024;

}  // namespace

// The trace writes through the C runtime's descriptors on Windows, so the pipe is one of
// those; bytes pass as they are (binary), and the test's children do not inherit it.
TTraceCapture::TTraceCapture(port::TLineTrace& trace, bool enabled)
    : m_trace(trace), m_wasEnabled(trace.Enabled()), m_previousDescriptor(trace.Descriptor()) {
  std::array<int, 2> ends{-1, -1};
  if (::_pipe(ends.data(), kPipeSize, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("cannot create a pipe");
  m_read = ends[0];
  m_write = ends[1];
  m_trace.SetDescriptor(m_write);
  m_trace.SetEnabled(enabled);
}

TTraceCapture::~TTraceCapture() {
  m_trace.SetEnabled(m_wasEnabled);
  m_trace.SetDescriptor(m_previousDescriptor);
  if (m_read >= 0) ::_close(m_read);
  ::_close(m_write);
}

// An anonymous pipe cannot be read without waiting, but it tells how much it holds.
void TTraceCapture::TakeWritten() {
  if (m_read < 0) return;
  const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(m_read));
  std::array<char, 4096> buffer{};
  for (;;) {
    DWORD held = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &held, nullptr) || held == 0) return;
    const int got = ::_read(m_read, buffer.data(), static_cast<unsigned>(std::min<DWORD>(held, buffer.size())));
    if (got <= 0) return;
    m_text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

void TTraceCapture::BreakPipe() {
  ::_close(m_read);
  m_read = -1;
}

struct TSigpipeIgnored::TPrevious {};

TSigpipeIgnored::TSigpipeIgnored() = default;

TSigpipeIgnored::~TSigpipeIgnored() = default;

}  // namespace chipfeed::test
