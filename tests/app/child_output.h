#pragma once
// One of a child process's output streams, taken through a pipe. The event loop reads it
// as it comes (so a talkative child never blocks on a full pipe), and a test that does not
// run the event loop can still wait for a line of it.

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <memory>

#include "tests/tools/scoped_fd.h"

namespace chipfeed::app::test {

class TChildOutput {
 public:
  // Makes the pipe; hand WriteEnd() to the child, then call ChildStarted().
  TChildOutput();

  TChildOutput(const TChildOutput&) = delete;
  TChildOutput& operator=(const TChildOutput&) = delete;

  int WriteEnd() const { return m_write.Get(); }
  // Drops the test's copy of the write end, so that the pipe ends when the child does.
  void ChildStarted();

  // Everything read so far, after reading what is there now without waiting.
  QString Text();
  // Waits, without the event loop, until a whole line has come; false when the pipe ended
  // or patience ran out first.
  bool WaitForLine(int patienceMs);

 private:
  // Reads what is there; returns false once the pipe has ended.
  bool ReadAvailable();

  target::test::TScopedFd m_read;
  target::test::TScopedFd m_write;
  std::unique_ptr<QSocketNotifier> m_notifier;
  QByteArray m_bytes;
  bool m_ended = false;
};

}  // namespace chipfeed::app::test
