#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "cli/cli_loop.h"
#include "upload/wait_event_loop.h"

namespace chipfeed::cli {

// The console control handler runs on a thread the system starts for it, so it can post to
// the loop like any other thread.
class TCliLoop::TSystemPart {
 public:
  TSystemPart();
  ~TSystemPart();
  TSystemPart(const TSystemPart&) = delete;
  TSystemPart& operator=(const TSystemPart&) = delete;

  upload::TWaitEventLoop Loop;
  std::function<void()> Stop;

 private:
  static BOOL WINAPI Handle(DWORD event);

  // There is one console, and one loop that its handler posts to.
  static inline std::mutex s_lock;
  static inline std::condition_variable s_loopGone;
  static inline TSystemPart* s_target = nullptr;  // under s_lock
};

TCliLoop::TSystemPart::TSystemPart() {
  {
    std::scoped_lock lock(s_lock);
    s_target = this;
  }
  ::SetConsoleCtrlHandler(&TSystemPart::Handle, TRUE);
}

TCliLoop::TSystemPart::~TSystemPart() {
  ::SetConsoleCtrlHandler(&TSystemPart::Handle, FALSE);
  {
    std::scoped_lock lock(s_lock);
    s_target = nullptr;
  }
  s_loopGone.notify_all();
}

BOOL WINAPI TCliLoop::TSystemPart::Handle(DWORD event) {
  std::unique_lock lock(s_lock);
  // Too late: the upload is over, and the system's own handling ends the process.
  if (s_target == nullptr) return FALSE;
  TSystemPart* target = s_target;
  target->Loop.Post([target] {
    if (target->Stop) target->Stop();
  });
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console is closing (or the user logs off, or the system shuts down): the process ends
  // as soon as this returns, so it waits until the cancelled upload has closed the port and
  // the loop is gone, within the time the system gives.
  s_loopGone.wait(lock, [] { return s_target == nullptr; });
  return TRUE;
}

TCliLoop::TCliLoop() : m_system(std::make_unique<TSystemPart>()) {}

TCliLoop::~TCliLoop() = default;

upload::TEventLoop& TCliLoop::Loop() { return m_system->Loop; }

void TCliLoop::OnStopRequest(std::function<void()> stop) { m_system->Stop = std::move(stop); }

}  // namespace chipfeed::cli
