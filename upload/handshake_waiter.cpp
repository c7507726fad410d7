#include "upload/handshake_waiter.h"

namespace chipfeed::upload {

THandshakeWaiter::THandshakeWaiter(port::TCustomComPort& port) : m_port(port) { m_port.SetUserSlot(kUserSlot, this); }

void THandshakeWaiter::Attach() {
  m_port.SetDataThreshold(1);
  m_port.AttachTriggerHandler(&THandshakeWaiter::HandleTrigger);
}

void THandshakeWaiter::Detach() noexcept {
  try {
    if (m_port.Open()) m_port.DetachTriggerHandler(&THandshakeWaiter::HandleTrigger);
  } catch (...) {
    // A port that closed meanwhile has no handler left to detach.
  }
}

bool THandshakeWaiter::WaitForByte(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(m_lock);
  // A byte that arrived before the wait began is seen by the first check; one that arrives
  // during it raises m_arrivals under the lock, so no notice falls between check and sleep.
  for (;;) {
    const std::uint64_t seen = m_arrivals;
    if (m_port.ByteWaiting()) return true;
    if (!m_arrived.wait_until(lock, deadline, [&] { return m_arrivals != seen; })) return m_port.ByteWaiting();
  }
}

int THandshakeWaiter::HandleTrigger(port::TCustomComPort& port, unsigned message, unsigned, std::int32_t) {
  if (message != port::kNoticeDataAvailable) return 0;
  if (auto* waiter = static_cast<THandshakeWaiter*>(port.GetUserSlot(kUserSlot))) waiter->HandleDataAvailable();
  return 0;
}

void THandshakeWaiter::HandleDataAvailable() {
  {
    std::lock_guard lock(m_lock);
    ++m_arrivals;
  }
  m_arrived.notify_all();
}

}  // namespace chipfeed::upload
