#pragma once
// The virtual target loader (chipfeed-target) serving one session, as a child process whose
// end the test can wait for: its output file is complete only once it has ended, and its
// event log is complete only once it has been collected after the end.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace chipfeed::app::test {

class TReceivingTarget {
 public:
  // Starts the target and reads the pseudo-terminal's path; throws when it does not come.
  explicit TReceivingTarget(const QStringList& options);
  ~TReceivingTarget();

  TReceivingTarget(const TReceivingTarget&) = delete;
  TReceivingTarget& operator=(const TReceivingTarget&) = delete;

  QString Path() const { return m_path; }

  // Waits for the target to end by itself; its exit status, or nothing when it runs on.
  std::optional<int> WaitForEnd(int patienceMs);
  // Ends a target that would wait on (for instance for a handshake that never comes).
  void Stop();
  // Everything the target logged on its standard error so far, one event a line.
  QString EventLog();

 private:
  QProcess m_process;
  QString m_path;
  QString m_log;
};

}  // namespace chipfeed::app::test
