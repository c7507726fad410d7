#pragma once
// A line trace sent into a pipe for as long as the object lives, for tests that look at what
// a field trace shows. The pipe is made large enough for what a test writes, so that a
// tracing thread never blocks on it, and the test reads it without waiting. The pipe is the
// system's own (trace_capture_posix.cpp, trace_capture_win32.cpp).

#include <memory>
#include <string>
#include <vector>

#include "port/line_trace.h"

namespace chipfeed::test {

class TTraceCapture {
 public:
  // Points `trace` at the pipe and switches it on or off.
  TTraceCapture(port::TLineTrace& trace, bool enabled);
  // Gives the trace back its descriptor and switch as they were.
  ~TTraceCapture();
  TTraceCapture(const TTraceCapture&) = delete;
  TTraceCapture& operator=(const TTraceCapture&) = delete;

  // Every complete line written so far, without its "chipfeed-trace <seconds>.<ms> " head.
  // A line without that head is given whole behind "no head: ", so that a comparison shows
  // it.
  std::vector<std::string> Lines();
  // The reader goes away: from now on the trace's writes fail with EPIPE.
  void BreakPipe();

 private:
  // Takes into m_text what the pipe holds now, without waiting for more.
  void TakeWritten();

  port::TLineTrace& m_trace;
  const bool m_wasEnabled;
  const int m_previousDescriptor;
  int m_read = -1;
  int m_write = -1;
  std::string m_text;
};

// SIGPIPE ignored for as long as the object lives, as the program ignores it (Windows has no
// such signal: a write to a broken pipe just fails there).
class TSigpipeIgnored {
 public:
  TSigpipeIgnored();
  ~TSigpipeIgnored();
  TSigpipeIgnored(const TSigpipeIgnored&) = delete;
  TSigpipeIgnored& operator=(const TSigpipeIgnored&) = delete;

 private:
  struct TPrevious;  // the disposition it replaced
  std::unique_ptr<TPrevious> m_previous;
};

}  // namespace chipfeed::test
