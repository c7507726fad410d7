#pragma once
// The I/O thread of an open port: it blocks in the device's wait (on the device and on the
// core's wake-up), moves received bytes into the receive ring and hands queued output
// to the device. It calls no handler, so any thread may stop it.

#include <memory>
#include <thread>

#include "port/port_core.h"

namespace chipfeed::port {

class TLineWorker {
 public:
  explicit TLineWorker(std::shared_ptr<TPortCore> core);
  ~TLineWorker();

  TLineWorker(const TLineWorker&) = delete;
  TLineWorker& operator=(const TLineWorker&) = delete;

  // Ends the thread and waits for it.
  void Stop();

 private:
  static void Run(std::stop_token stop, std::shared_ptr<TPortCore> core);

  std::shared_ptr<TPortCore> m_core;
  std::jthread m_thread;
};

}  // namespace chipfeed::port
