#pragma once
// A program run without a screen (Qt's offscreen platform) in a folder of the test's own,
// with a temporary folder of the test's own, to its end.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace chipfeed::app::test {

class TOffscreenProgram {
 public:
  // Starts `program` with `arguments` in `workingFolder`; the program's temporary folder
  // (TMPDIR) is `tempFolder`.
  TOffscreenProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                    const QString& tempFolder);
  ~TOffscreenProgram();

  TOffscreenProgram(const TOffscreenProgram&) = delete;
  TOffscreenProgram& operator=(const TOffscreenProgram&) = delete;

  // Waits for the program to end by itself; its exit status, or nothing when it runs on
  // or crashed.
  std::optional<int> WaitForEnd(int patienceMs);
  // The lines of its standard output read so far (all of them once it has ended).
  QStringList Lines();
  // Its standard output and standard error so far, for failure reports.
  QString Transcript();

 private:
  QProcess m_process;
  QString m_output;
  QString m_errors;
};

}  // namespace chipfeed::app::test
