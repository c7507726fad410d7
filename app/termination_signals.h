#pragma once
// The caller's request to stop (SIGTERM and SIGINT on POSIX systems; Ctrl+C, Ctrl+Break and
// a closing console on Windows) as a Qt signal on the UI thread, so that the program closes
// its window the normal way and keeps its settings. How the request is caught is the
// system's own (termination_signals_posix.cpp, termination_signals_win32.cpp): a handler
// there may do almost nothing, so it only brings the news into the event loop.

#include <QObject>
#include <memory>

namespace chipfeed::app {

class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; only one instance may exist at a time.
  explicit TTerminationSignals(QObject* parent = nullptr);
  // Gives the requests back to the handlers that were there before.
  ~TTerminationSignals() override;

  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 signals:
  // One or more requests to stop arrived since the last time.
  void Received();

 private:
  class TSystemWatch;
  std::unique_ptr<TSystemWatch> m_watch;
};

}  // namespace chipfeed::app
