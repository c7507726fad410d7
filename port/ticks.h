#pragma once
// Ticks: the time unit of the port's timers and of the transfer engine, 55 ms of the
// monotonic clock (about 18.2 a second).

#include <chrono>

namespace chipfeed::port {

inline constexpr std::chrono::milliseconds kTickLength{55};

// 1675/92 (about 18.2065) ticks a second is the 55 ms tick of the PC timer, in whole numbers.
constexpr long SecondsToTicks(long seconds) { return seconds * 1675 / 92; }
constexpr long TicksToSeconds(long ticks) { return (ticks + 9) * 92 / 1675; }
constexpr std::chrono::milliseconds TicksToDuration(long ticks) { return kTickLength * ticks; }

// A started tick timer: when it began and when it runs out.
struct TEventTimer {
  std::chrono::steady_clock::time_point StartTime{};
  std::chrono::steady_clock::time_point ExpireTime{};
};

void ArmTimer(TEventTimer& timer, long ticks);
bool TimerDue(const TEventTimer& timer);
long TicksElapsed(const TEventTimer& timer);
long TicksLeft(const TEventTimer& timer);

}  // namespace chipfeed::port
