#pragma once
// The real program run as a development tool runs it: a child process on Qt's offscreen
// platform, in a folder of the test's own, followed through its standard output. It is
// killed if a test leaves it running.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "tests/app/child_output.h"
#include "tests/tools/child_process.h"

namespace chipfeed::app::test {

// Start-up, the one-second start delay, an upload and the shut-down, on a loaded machine.
inline constexpr int kProgramPatienceMs = 60000;

// Copies the program under test into `folder` and returns the copy's path: the program reads
// its settings file beside its executable, so each test needs a copy of its own.
QString CopyProgramTo(const QString& folder);

class TOffscreenProgram {
 public:
  // Starts `program` with `arguments` in `workingFolder`; a non-empty `tempFolder` becomes
  // its temporary folder (TMPDIR), and `environment` (NAME=value entries) adds to or replaces
  // the test's environment, QT_QPA_PLATFORM (offscreen) among it. A program that cannot be started never ends
  // (WaitForEnd gives nothing) and tells why in Transcript().
  TOffscreenProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                    const QString& tempFolder = {}, const QStringList& environment = {});
  ~TOffscreenProgram();

  TOffscreenProgram(const TOffscreenProgram&) = delete;
  TOffscreenProgram& operator=(const TOffscreenProgram&) = delete;

  // Runs the event loop (other children's output keeps flowing meanwhile) until a line of
  // standard output starts with `prefix`; the index of that line in Lines(), or nothing when
  // the program ended or patience ran out first.
  std::optional<qsizetype> WaitForLine(const QString& prefix, int patienceMs = kProgramPatienceMs);
  // Runs the event loop until the program ends by itself; its exit status, or nothing when
  // it runs on or crashed.
  std::optional<int> WaitForEnd(int patienceMs = kProgramPatienceMs);
  // SIGTERM, as a calling tool or a service manager stops the program.
  void Terminate();
  // SIGINT, as Ctrl+C in a terminal stops it.
  void Interrupt();

  // The complete lines of its standard output read so far (all of them once it has ended).
  QStringList Lines();
  // Its standard error so far.
  QString Errors();
  // Its standard output and standard error so far, for failure reports.
  QString Transcript();

 private:
  bool Ended() const;

  TChildOutput m_output;
  TChildOutput m_errors;
  std::unique_ptr<target::test::TChildProcess> m_process;
  QString m_startFailure;
};

}  // namespace chipfeed::app::test
