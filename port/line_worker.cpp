#include "port/line_worker.h"

#include <utility>

namespace chipfeed::port {

TLineWorker::TLineWorker(std::shared_ptr<TPortCore> core)
    : m_core(std::move(core)), m_thread(&TLineWorker::Run, m_core) {}

TLineWorker::~TLineWorker() { Stop(); }

void TLineWorker::Stop() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  m_core->WakeWorker();
  m_thread.join();
}

void TLineWorker::Run(std::stop_token stop, std::shared_ptr<TPortCore> core) {
  bool waitFailedBefore = false;
  while (!stop.stop_requested()) {
    const TDeviceWait plan = core->PlanIo();
    const TDeviceReady ready = core->Device().Wait(plan);
    if (ready.Failed) {
      // A wait fails only for reasons the next one would meet again. Without the device the
      // wake-up alone may still be waited for; if even that fails, the thread ends rather
      // than spin.
      if (waitFailedBefore || !plan.Device) return;
      waitFailedBefore = true;
      core->MarkLineLost();
      continue;
    }
    waitFailedBefore = false;
    if (stop.stop_requested() || !plan.Device) continue;

    bool lineUp = true;
    if (ready.Readable) {
      lineUp = core->ReceiveFromDevice();
    } else if (ready.HungUp) {
      // Hung up with nothing left to read, or no room in the ring to read it into.
      lineUp = false;
    }
    if (lineUp && ready.Writable) lineUp = core->SendToDevice();
    if (!lineUp) core->MarkLineLost();
  }
}

}  // namespace chipfeed::port
