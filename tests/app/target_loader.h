#pragma once
// The virtual target loader (chipfeed-target) as a child process: it serves a fresh
// pseudo-terminal and answers the handshake as its options say. It is tied to the test
// process (TargetTies()), so a test that dies leaves no target behind.

#include <QString>
#include <QStringList>
#include <memory>

#include "tests/app/child_output.h"
#include "tests/tools/child_process.h"

namespace chipfeed::app::test {

class TTargetLoader {
 public:
  // Starts the target and reads the pseudo-terminal's path; throws when it does not come.
  // Start it from the test's main thread: the target ends with the thread that started it.
  explicit TTargetLoader(const QStringList& options);
  ~TTargetLoader();

  TTargetLoader(const TTargetLoader&) = delete;
  TTargetLoader& operator=(const TTargetLoader&) = delete;

  QString Path() const { return m_path; }
  // What the target logged so far (one line per event), for failure reports.
  QString EventLog();

  // Runs the event loop until the target has logged a line containing `text`; true when it
  // did before patience ran out or the target ended.
  bool WaitForEvent(const QString& text, int patienceMs);
  // Runs the event loop until the target has ended or patience runs out; true when it ended.
  // The event loop keeps the target's log flowing, so a talkative target never blocks on it.
  bool WaitForExit(int patienceMs);
  // The exit status once the target has ended normally; -1 before or after a signal.
  int ExitCode() const;
  // Takes the target away as a pulled cable would: SIGKILL, so its end of the line closes
  // without a word. Returns once the process is gone.
  void Kill();
  // Ends a target that would wait on (for a handshake that never comes, say): SIGTERM, then
  // SIGKILL if it does not go. Returns once the process is gone.
  void Stop();

 private:
  bool Ended() const;

  TChildOutput m_output;
  TChildOutput m_log;
  std::unique_ptr<target::test::TChildProcess> m_process;
  QString m_path;
};

// Writes a settings file that maps `comNumber` to `devicePath`.
void WritePortMapping(const QString& settingsFile, int comNumber, const QString& devicePath);

}  // namespace chipfeed::app::test
