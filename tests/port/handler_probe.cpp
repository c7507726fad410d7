/*
 * A probe records the trigger-handler calls a port makes, for tests. Install stores the probe in
 * user slot kSlot and attaches Handler; each static handler recovers the probe from that slot and
 * records the call tagged 1 or 2. Tests then block in WaitUntil or WaitForCount until the recorded
 * calls satisfy them, or read them with Calls and Count.
 */
#include "tests/port/handler_probe.h"

#include <algorithm>

namespace chipfeed::port::test {

int THandlerProbe::Handler(TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam) {
  auto* probe = static_cast<THandlerProbe*>(port.GetUserSlot(kSlot));
  // An empty slot means no probe is installed, so the call returns 0 without being recorded.
  return probe != nullptr ? probe->Record(1, port, message, value, lparam) : 0;
}

int THandlerProbe::SecondHandler(TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam) {
  auto* probe = static_cast<THandlerProbe*>(port.GetUserSlot(kSlot));
  return probe != nullptr ? probe->Record(2, port, message, value, lparam) : 0;
}

void THandlerProbe::Install(TCustomComPort& port) {
  port.SetUserSlot(kSlot, this);
  port.AttachTriggerHandler(&Handler);
}

int THandlerProbe::Record(int handler, TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam) {
  const THandlerCall call{
      handler, message, value, lparam, std::this_thread::get_id(), std::chrono::steady_clock::now()};
  // OnCall runs before the lock is taken, so it can call Calls or Count without deadlocking on the
  // non-recursive mutex.
  if (OnCall) OnCall(port, call);
  {
    std::lock_guard lock(m_lock);
    m_calls.push_back(call);
  }
  // Waiters are notified after the lock is released.
  m_changed.notify_all();
  return 0;
}

bool THandlerProbe::WaitUntil(const std::function<bool(const std::vector<THandlerCall>&)>& done,
                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  // The predicate is tried first, so this returns true at once if it already holds, and false only
  // when the timeout passes without it holding.
  return m_changed.wait_for(lock, timeout, [&] { return done(m_calls); });
}

bool THandlerProbe::WaitForCount(unsigned message, std::size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&](const std::vector<THandlerCall>& calls) {
        // The count uses >=, so extra calls of the same message still satisfy the wait.
        return static_cast<std::size_t>(std::count_if(
                   calls.begin(), calls.end(), [&](const THandlerCall& c) { return c.Message == message; })) >= count;
      },
      timeout);
}

std::vector<THandlerCall> THandlerProbe::Calls() {
  std::lock_guard lock(m_lock);
  return m_calls;
}

std::size_t THandlerProbe::Count(unsigned message) {
  std::lock_guard lock(m_lock);
  return static_cast<std::size_t>(
      std::count_if(m_calls.begin(), m_calls.end(), [&](const THandlerCall& c) { return c.Message == message; }));
}

}  // namespace chipfeed::port::test
