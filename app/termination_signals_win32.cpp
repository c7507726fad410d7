#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <stdexcept>

#include "app/termination_signals.h"

namespace chipfeed::app {

namespace {

// The console calls its handler on a thread of its own and gives it no context; this is
// the one place it may look.
std::atomic<TTerminationSignals*> g_watcher{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      TTerminationSignals* watcher = g_watcher.load();
      if (watcher == nullptr) return FALSE;
      // Queued: the signal is emitted on the UI thread, which owns the object.
      QMetaObject::invokeMethod(watcher, &TTerminationSignals::Received, Qt::QueuedConnection);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

// A console control handler posts the news into the event loop.
class TTerminationSignals::TSystemWatch {
 public:
  explicit TSystemWatch(TTerminationSignals& owner) {
    TTerminationSignals* none = nullptr;
    if (!g_watcher.compare_exchange_strong(none, &owner)) {
      throw std::logic_error("termination signals are already watched");
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }

  ~TSystemWatch() {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_watcher.store(nullptr);
  }

  TSystemWatch(const TSystemWatch&) = delete;
  TSystemWatch& operator=(const TSystemWatch&) = delete;
};

TTerminationSignals::TTerminationSignals(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<TSystemWatch>(*this)) {}

TTerminationSignals::~TTerminationSignals() = default;

}  // namespace chipfeed::app
