#include "port/dispatcher.h"

#include <utility>
#include <vector>

namespace chipfeed::port {

TDispatcher::TDispatcher(std::shared_ptr<TPortCore> core)
    : m_core(std::move(core)), m_thread(&TDispatcher::Run, m_core), m_threadId(m_thread.get_id()) {}

TDispatcher::~TDispatcher() { Stop(); }

bool TDispatcher::OnDispatcherThread() const { return std::this_thread::get_id() == m_threadId; }

void TDispatcher::Stop() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  // Under the core's lock, so that the wait cannot miss it between its check and its sleep.
  m_core->WakeDispatcher();
  if (OnDispatcherThread()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

void TDispatcher::Run(std::stop_token stop, std::shared_ptr<TPortCore> core) {
  const std::int32_t lparam = core->DispatcherIndex() * kIndexMultiplier;
  std::vector<TPortCore::TNotice> notices;
  std::vector<TTriggerHandler> handlers;
  while (core->WaitForNotices(stop, notices, handlers)) {
    for (const TPortCore::TNotice& notice : notices) {
      for (TTriggerHandler handler : handlers) {
        if (stop.stop_requested()) return;
        if (!core->StillDeliverable(notice, handler)) continue;
        try {
          handler(core->Owner(), notice.Message, notice.Value, lparam);
        } catch (...) {
          // A failing handler must not take the port's dispatcher down with it; the engine
          // reports its own failures through its notices.
        }
      }
    }
  }
}

}  // namespace chipfeed::port
