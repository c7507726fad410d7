#pragma once
// The virtual target loader (chipfeed-target) as a child process: it serves a fresh
// pseudo-terminal and answers the handshake as its options say.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace chipfeed::app::test {

class TTargetLoader {
 public:
  // Starts the target and reads the pseudo-terminal's path; throws when it does not come.
  explicit TTargetLoader(const QStringList& options);
  ~TTargetLoader();

  TTargetLoader(const TTargetLoader&) = delete;
  TTargetLoader& operator=(const TTargetLoader&) = delete;

  QString Path() const { return m_path; }
  // What the target logged so far (one line per event), for failure reports.
  QString EventLog();

 private:
  QProcess m_process;
  QString m_path;
};

// Writes a settings file that maps `comNumber` to `devicePath`.
void WritePortMapping(const QString& settingsFile, int comNumber, const QString& devicePath);

}  // namespace chipfeed::app::test
