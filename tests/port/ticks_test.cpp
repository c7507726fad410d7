// Tick conversions and tick timers.

#include <gtest/gtest.h>

#include "port/ticks.h"

namespace chipfeed::port {
namespace {

TEST(Ticks, ConvertSecondsBothWays) {
  EXPECT_EQ(SecondsToTicks(60), 1092);
  EXPECT_EQ(TicksToSeconds(1092), 60);
  EXPECT_EQ(SecondsToTicks(5), 91);
  EXPECT_EQ(TicksToSeconds(91), 5);
  EXPECT_EQ(SecondsToTicks(0), 0);
  EXPECT_EQ(TicksToDuration(10), std::chrono::milliseconds(550));
}

TEST(Ticks, TimerRunsOutAfterItsTicks) {
  TEventTimer expired;
  ArmTimer(expired, 0);
  EXPECT_TRUE(TimerDue(expired));

  TEventTimer minute;
  ArmTimer(minute, 1092);
  EXPECT_FALSE(TimerDue(minute));
  EXPECT_GE(TicksLeft(minute), 1080);
  EXPECT_LE(TicksLeft(minute), 1092);
  EXPECT_GE(TicksElapsed(minute), 0);
  EXPECT_LE(TicksElapsed(minute), 10);
}

TEST(Ticks, NoTicksLeftOnlyOnceDue) {
  TEventTimer tick;
  ArmTimer(tick, 1);
  // Checked in this order, a timer with no ticks left must be due by the second check,
  // however slowly the machine runs.
  if (TicksLeft(tick) <= 0) {
    EXPECT_TRUE(TimerDue(tick));
  } else {
    EXPECT_LE(TicksLeft(tick), 1);
  }
}

}  // namespace
}  // namespace chipfeed::port
