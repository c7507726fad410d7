#pragma once
// A receiver nobody here wrote: lrzsz's rx on the far end of a pseudo-terminal. Before rx
// takes the line over, the far end answers the loader handshake the way a target loader
// does, so the window sees an ordinary target.
//
// rx reaches the line through socat: given the pseudo-terminal itself, rx would set the
// terminal modes of the window's end (the two ends of a pseudo-terminal share them) and
// flush its input while doing so, losing the loader's answer or rx's own last ACK.

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace chipfeed::app::test {

class TRxReceiver {
 public:
  // Where rx and socat are installed; empty when they are not.
  static QString ProgramPath();
  static QString BridgePath();

  // Opens the pseudo-terminal; the window's port opens SlavePath().
  TRxReceiver();
  ~TRxReceiver();
  TRxReceiver(const TRxReceiver&) = delete;
  TRxReceiver& operator=(const TRxReceiver&) = delete;

  QString SlavePath() const { return m_slavePath; }

  // Starts the far end in `folder`: it waits for the handshake byte, answers it with the
  // same byte and then runs rx with `options` and `fileName` (plain words, no blanks) on
  // the line. What rx and socat say goes to `logPath`.
  void Start(const QStringList& options, const QString& folder, const QString& fileName, const QString& logPath);
  // Runs the event loop until the far end has ended or patience runs out.
  bool WaitForExit(int patienceMs);
  // The far end's exit status (socat's, which is rx's when rx failed); -1 while it runs or
  // when a signal ended it.
  int ExitCode() const { return m_exitCode; }

 private:
  bool Reap();

  int m_master = -1;
  int m_slave = -1;  // held, so that the line does not hang up before the window opens it
  QString m_slavePath;
  pid_t m_child = -1;
  int m_exitCode = -1;
};

}  // namespace chipfeed::app::test
