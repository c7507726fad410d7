#pragma once
// SIGTERM and SIGINT as a Qt signal on the UI thread, so that a program asked to stop by
// its caller (or by Ctrl+C) closes its window the normal way and keeps its settings.
//
// A signal handler may do almost nothing: it writes one byte into a pipe, and a socket
// notifier on the pipe's other end brings the news into the event loop.

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace chipfeed::app {

class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; only one instance may exist at a time.
  explicit TTerminationSignals(QObject* parent = nullptr);
  // Gives the signals back to the handlers that were there before.
  ~TTerminationSignals() override;

  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 signals:
  // One or more termination signals arrived since the last time.
  void Received();

 private:
  void handleReadable();

  std::array<int, 2> m_pipe{-1, -1};
  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_previousTerm {};
  struct sigaction m_previousInt {};
};

}  // namespace chipfeed::app
