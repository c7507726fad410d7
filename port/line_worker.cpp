#include "port/line_worker.h"

#include <poll.h>

#include <array>
#include <utility>

#include "port/file_descriptor.h"

namespace chipfeed::port {
namespace {

constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;
constexpr int kWaitForever = -1;

}  // namespace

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
  bool pollFailedBefore = false;
  while (!stop.stop_requested()) {
    const TPortCore::TIoPlan plan = core->PlanIo();
    std::array<pollfd, 2> fds{};
    fds[0] = pollfd{core->WakeDescriptor(), POLLIN, 0};
    fds[1] = pollfd{core->Device().Descriptor(), plan.Events, 0};
    const nfds_t count = plan.PollDevice ? 2 : 1;
    const TSysResult polled = PollDescriptors(core->Device().Calls(), fds.data(), count, kWaitForever);
    if (polled.Failed()) {
      // poll fails only for reasons the next call would meet again. Without the device the
      // wake-up descriptor alone may still be waited on; if even that fails, the thread
      // ends rather than spin.
      if (pollFailedBefore || !plan.PollDevice) return;
      pollFailedBefore = true;
      core->MarkLineLost();
      continue;
    }
    pollFailedBefore = false;
    if ((fds[0].revents & POLLIN) != 0) core->ClearWake();
    if (stop.stop_requested() || !plan.PollDevice) continue;

    const short events = fds[1].revents;
    bool lineUp = true;
    if ((events & POLLIN) != 0) {
      lineUp = core->ReceiveFromDevice();
    } else if ((events & kHangUpEvents) != 0) {
      // Hung up with nothing left to read, or no room in the ring to read it into.
      lineUp = false;
    }
    if (lineUp && (events & POLLOUT) != 0) lineUp = core->SendToDevice();
    if (!lineUp) core->MarkLineLost();
  }
}

}  // namespace chipfeed::port
