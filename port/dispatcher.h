#pragma once
// The dispatcher thread of an open port: it sleeps until the core owes notices (new
// bytes, a timer due, a status condition met) and calls the attached handlers with them,
// one call at a time and without holding any lock, so handlers may call back into the port.

#include <memory>
#include <thread>

#include "port/custom_com_port.h"
#include "port/port_core.h"

namespace chipfeed::port {

class TDispatcher {
 public:
  // lParam = dispatcher index x this: the index in the high bits.
  static constexpr std::int32_t kIndexMultiplier = std::int32_t{1} << kDispatcherIndexShift;

  explicit TDispatcher(std::shared_ptr<TPortCore> core);
  ~TDispatcher();

  TDispatcher(const TDispatcher&) = delete;
  TDispatcher& operator=(const TDispatcher&) = delete;

  // Ends the thread. From another thread this waits for a handler call in progress to
  // return. From the dispatcher thread itself (a handler closing the port) it cannot wait
  // for itself: the thread is let go and ends as soon as that handler returns, touching
  // nothing but the core it shares.
  void Stop();
  bool OnDispatcherThread() const;
  std::thread::id ThreadId() const { return m_threadId; }

 private:
  static void Run(std::stop_token stop, std::shared_ptr<TPortCore> core);

  std::shared_ptr<TPortCore> m_core;
  std::jthread m_thread;
  std::thread::id m_threadId;
};

}  // namespace chipfeed::port
