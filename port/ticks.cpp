#include "port/ticks.h"

namespace chipfeed::port {
namespace {

long WholeTicks(std::chrono::steady_clock::duration d) { return static_cast<long>(d / kTickLength); }

}  // namespace

void ArmTimer(TEventTimer& timer, long ticks) {
  timer.StartTime = std::chrono::steady_clock::now();
  timer.ExpireTime = timer.StartTime + TicksToDuration(ticks);
}

bool TimerDue(const TEventTimer& timer) { return std::chrono::steady_clock::now() >= timer.ExpireTime; }

long TicksElapsed(const TEventTimer& timer) { return WholeTicks(std::chrono::steady_clock::now() - timer.StartTime); }

long TicksLeft(const TEventTimer& timer) {
  // Rounded up while time remains, so that 0 means due, as it does for a timer trigger.
  const auto left = timer.ExpireTime - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return WholeTicks(left);
  return WholeTicks(left + kTickLength - std::chrono::steady_clock::duration(1));
}

}  // namespace chipfeed::port
