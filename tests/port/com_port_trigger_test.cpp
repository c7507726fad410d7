// Data notices, timer and status triggers, handler registration and user slots.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "port/com_port.h"
#include "port/posix_serial_device.h"
#include "port/result_codes.h"
#include "port/ticks.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/port/scripted_system_calls.h"

namespace chipfeed::port::test {
namespace {

using namespace std::chrono_literals;

// Tests trigger delivery: data notices and their threshold, timers counted in ticks, and status
// triggers on output room and modem lines. It also covers handle checks, running out of trigger
// slots, the order of attaching and detaching handlers, and user slots. The fixture points the
// port at the pty's slave path and opens it. Most tests install the probe, which records each
// handler call with its message, value, LParam, thread and time. kQuiet is how long a test waits
// to show that no more notices come. The modem test swaps in scripted system calls, so it can
// change the modem bits itself.
constexpr std::chrono::milliseconds kQuiet{300};
// A trigger fires within a few milliseconds of its time; the bound here only has to tell
// "fired" from "lost" on a busy shared machine.
constexpr std::chrono::milliseconds kLateness{1500};

class ComPortTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDevice(m_port, m_pty.SlavePath());
    m_port.SetOpen(true);
  }

  THandlerProbe m_probe;
  TPtyPair m_pty;
  // Declared last, so the port is destroyed before the pty and the probe.
  TComPort m_port;
};

TEST_F(ComPortTriggers, DataNoticeComesOncePerArrivalWithTheBytesWaiting) {
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("12345", 5, kGenerousWait));
  // Waits on the last Value rather than a count, because the five bytes may come in more than one
  // notice.
  ASSERT_TRUE(m_probe.WaitUntil([](const auto& calls) { return !calls.empty() && calls.back().Value == 5; }));
  const std::size_t notices = m_probe.Count(kNoticeDataAvailable);
  // Unread bytes are not announced again.
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeDataAvailable, notices + 1, kQuiet));

  ASSERT_TRUE(m_pty.WriteMaster("678", 3, kGenerousWait));
  // Value is the count of bytes waiting, so it reaches 8: the first five are unread and stay
  // counted.
  ASSERT_TRUE(m_probe.WaitUntil([](const auto& calls) { return !calls.empty() && calls.back().Value == 8; }));

  for (const THandlerCall& call : m_probe.Calls()) {
    EXPECT_EQ(call.Message, kNoticeDataAvailable);
    // LParam is the dispatcher index times 65536, that is the index in the upper 16 bits and zeros
    // below.
    EXPECT_EQ(call.LParam, m_port.DispatcherIndex() * 65536);
    EXPECT_NE(call.Thread, std::this_thread::get_id());
  }
}

TEST_F(ComPortTriggers, DataThresholdHoldsTheNoticeBackUntilEnoughWait) {
  m_probe.Install(m_port);
  m_port.SetDataThreshold(10);
  ASSERT_TRUE(m_pty.WriteMaster("12345", 5, kGenerousWait));
  // With a threshold of 10, five waiting bytes bring no notice; the next five make ten and bring
  // one, whose Value is 10.
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeDataAvailable, 1, kQuiet));
  ASSERT_TRUE(m_pty.WriteMaster("67890", 5, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeDataAvailable, 1));
  EXPECT_EQ(m_probe.Calls().back().Value, 10u);

  m_port.SetDataThreshold(0);
  ASSERT_TRUE(m_pty.WriteMaster("x", 1, kGenerousWait));
  // With the threshold at 0, a new byte brings no notice, unlike the default in the test above.
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeDataAvailable, 2, kQuiet));
}

TEST_F(ComPortTriggers, TimerFiresOnceAtItsTimeAndAgainWhenReArmed) {
  m_probe.Install(m_port);
  const int timer = m_port.CreateTimerTrigger();
  EXPECT_GT(timer, 0);
  // A new timer has a positive handle and 0 ticks left until it is armed.
  EXPECT_EQ(m_port.TimerTriggerLeft(timer), 0);  // not armed

  constexpr long kTicks = 2;
  for (int round = 1; round <= 2; ++round) {
    const auto armedAt = std::chrono::steady_clock::now();
    m_port.ArmTimerTrigger(timer, kTicks, true);
    EXPECT_GT(m_port.TimerTriggerLeft(timer), 0);
    EXPECT_LE(m_port.TimerTriggerLeft(timer), kTicks);
    ASSERT_TRUE(
        m_probe.WaitForCount(kNoticeTimer, static_cast<std::size_t>(round), TicksToDuration(kTicks) + kLateness));
    const THandlerCall call = m_probe.Calls().back();
    EXPECT_EQ(call.Message, kNoticeTimer);
    EXPECT_EQ(call.Value, static_cast<unsigned>(timer));
    EXPECT_EQ(call.LParam, m_port.DispatcherIndex() * 65536);
    // The call's time stamp falls at least the two ticks' duration after arming.
    EXPECT_GE(call.At - armedAt, TicksToDuration(kTicks));
    EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, static_cast<std::size_t>(round) + 1, kQuiet)) << "fired twice";
  }
}

TEST_F(ComPortTriggers, TimerLeftCountsDownAndADisarmedTimerStaysSilent) {
  m_probe.Install(m_port);
  const int timer = m_port.CreateTimerTrigger();
  m_port.ArmTimerTrigger(timer, 100, true);
  const long left = m_port.TimerTriggerLeft(timer);
  // Just after arming for 100 ticks, more than 90 and no more than 100 remain, which leaves room
  // for a few ticks to pass.
  EXPECT_GT(left, 90);
  EXPECT_LE(left, 100);

  // Arming with false disarms: nothing is left and nothing fires.
  m_port.ArmTimerTrigger(timer, 1, false);
  EXPECT_EQ(m_port.TimerTriggerLeft(timer), 0);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 1, kQuiet));

  // A length past any clock's range is cut, not wrapped into the past.
  m_port.ArmTimerTrigger(timer, std::numeric_limits<long>::max(), true);
  EXPECT_GT(m_port.TimerTriggerLeft(timer), SecondsToTicks(60 * 60));
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 1, kQuiet));
}

TEST_F(ComPortTriggers, EarlierTimersFireFirst) {
  m_probe.Install(m_port);
  const int late = m_port.CreateTimerTrigger();
  const int early = m_port.CreateTimerTrigger();
  // The late timer is armed first, so delivery follows due time, not the order of arming.
  m_port.ArmTimerTrigger(late, 4, true);
  m_port.ArmTimerTrigger(early, 1, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeTimer, 2));
  const auto calls = m_probe.Calls();
  EXPECT_EQ(calls[0].Value, static_cast<unsigned>(early));
  EXPECT_EQ(calls[1].Value, static_cast<unsigned>(late));
}

TEST_F(ComPortTriggers, OutputStatusTriggersFireOnceWhenTheirConditionHolds) {
  m_probe.Install(m_port);
  const int free = m_port.CreateStatusTrigger(stOutBuffFree);
  const int used = m_port.CreateStatusTrigger(stOutBuffUsed);
  EXPECT_NE(free, used);

  // An idle port has all its room and nothing pending.
  m_port.ArmStatusTrigger(free, TCustomComPort::kOutSize, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeStatus, 1));
  EXPECT_EQ(m_probe.Calls().back().Value, static_cast<unsigned>(free));
  m_port.ArmStatusTrigger(used, 0, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeStatus, 2));
  EXPECT_EQ(m_probe.Calls().back().Value, static_cast<unsigned>(used));
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeStatus, 3, kQuiet)) << "a status trigger fired twice";

  // Re-armed, it fires again; a condition that cannot hold never fires.
  m_port.ArmStatusTrigger(free, 1, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeStatus, 3));
  // More free room than the buffer's size can never hold, so no notice comes.
  m_port.ArmStatusTrigger(free, TCustomComPort::kOutSize + 1, true);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeStatus, 4, kQuiet));
}

TEST(ComPortModemTrigger, FiresWhenAWatchedLineChanges) {
  TPtyPair pty;
  auto calls = std::make_shared<TScriptedSystemCalls>();
  calls->ScriptModemLines = true;
  THandlerProbe probe;
  TComPort port(PosixSerialDevices(calls));
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  probe.Install(port);

  const int modem = port.CreateStatusTrigger(stModem);
  // Watches only DCD, which the scripted calls report as TIOCM_CAR.
  port.ArmStatusTrigger(modem, kLineDCD, true);
  // A line that is not watched changes: nothing.
  calls->ModemBits |= TIOCM_CTS;
  EXPECT_FALSE(probe.WaitForCount(kNoticeStatus, 1, kQuiet));

  calls->ModemBits |= TIOCM_CAR;
  ASSERT_TRUE(probe.WaitForCount(kNoticeStatus, 1));
  EXPECT_EQ(probe.Calls().back().Value, static_cast<unsigned>(modem));
  EXPECT_TRUE(port.CarrierPresent());
  EXPECT_FALSE(probe.WaitForCount(kNoticeStatus, 2, kQuiet)) << "fired twice";

  // Re-armed against the present state: the carrier dropping fires it again.
  port.ArmStatusTrigger(modem, kLineDCD | kLineDSR, true);
  calls->ModemBits &= ~TIOCM_CAR;
  ASSERT_TRUE(probe.WaitForCount(kNoticeStatus, 2));
}

// A pseudo-terminal reports no modem line changes, so even all four lines watched stay silent.
TEST_F(ComPortTriggers, ModemTriggerOnAPseudoTerminalNeverFires) {
  m_probe.Install(m_port);
  const int modem = m_port.CreateStatusTrigger(stModem);
  m_port.ArmStatusTrigger(modem, kLineCTS | kLineDSR | kLineRI | kLineDCD, true);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeStatus, 1, kQuiet));
}

TEST_F(ComPortTriggers, DroppedTriggersAreGoneAndBadHandlesAreRefused) {
  m_probe.Install(m_port);
  const int timer = m_port.CreateTimerTrigger();
  const int status = m_port.CreateStatusTrigger(stOutBuffUsed);
  m_port.ArmTimerTrigger(timer, 1, true);
  m_port.DropTrigger(timer);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 1, kQuiet)) << "a dropped timer fired";

  const std::pair<const char*, std::function<void()>> refused[] = {
      {"drop twice", [&] { m_port.DropTrigger(timer); }},
      {"arm dropped", [&] { m_port.ArmTimerTrigger(timer, 1, true); }},
      {"left of dropped", [&] { m_port.TimerTriggerLeft(timer); }},
      {"timer arm of a status trigger", [&] { m_port.ArmTimerTrigger(status, 1, true); }},
      {"timer left of a status trigger", [&] { m_port.TimerTriggerLeft(status); }},
      {"status arm of a timer", [&] { m_port.ArmStatusTrigger(m_port.CreateTimerTrigger(), 1, true); }},
      {"handle 0", [&] { m_port.DropTrigger(0); }},
      {"handle never given", [&] { m_port.ArmStatusTrigger(9999, 1, true); }},
  };
  // Each operation must raise EBadTriggerHandle; one that returns adds a failure named by its
  // label.
  for (const auto& [name, operation] : refused) {
    try {
      operation();
      ADD_FAILURE() << name << " was accepted";
    } catch (const EBadTriggerHandle& e) {
      EXPECT_EQ(e.ErrorCode(), ResultBadTriggerHandle) << name;
    }
  }
}

TEST_F(ComPortTriggers, RunningOutOfTriggerSlotsRaisesUntilOneIsDropped) {
  std::set<int> handles;
  try {
    for (;;) {
      // Alternates timer and status triggers, so both kinds draw on the same pool of slots.
      const int handle = handles.size() % 2 == 0 ? m_port.CreateTimerTrigger() : m_port.CreateStatusTrigger(stModem);
      ASSERT_GT(handle, 0);
      ASSERT_LE(handle, 0xFFFF);  // the engine keeps handles in 16 bits
      ASSERT_TRUE(handles.insert(handle).second) << "handle " << handle << " given twice";
      // Stops the loop if the port never runs out of slots.
      ASSERT_LT(handles.size(), 100000u) << "no end to the trigger slots";
    }
  } catch (const ENoMoreTriggers& e) {
    EXPECT_EQ(e.ErrorCode(), ResultNoMoreTriggers);
  }
  EXPECT_GE(handles.size(), 5u);  // what one transfer needs
  // Dropping any one handle frees a slot for the next create.
  m_port.DropTrigger(*handles.begin());
  EXPECT_GT(m_port.CreateTimerTrigger(), 0);
}

TEST_F(ComPortTriggers, AStatusTriggerKindOutOfRangeIsABadArgument) {
  // Each of these kinds is refused with a bad-argument error rather than a trigger handle.
  for (int kind : {-1, 3, 100}) {
    try {
      m_port.CreateStatusTrigger(kind);
      ADD_FAILURE() << "kind " << kind << " was accepted";
    } catch (const EBadArgument& e) {
      EXPECT_EQ(e.ErrorCode(), ResultBadArgument);
    }
  }
}

TEST_F(ComPortTriggers, AHandlerIsCalledOncePerNoticeAndNotAfterItIsDetached) {
  m_probe.Install(m_port);
  // Attaching the same handler twice still gives one call per notice: two calls in all, not three.
  m_port.AttachTriggerHandler(&THandlerProbe::Handler);  // the same handler again
  m_port.AttachTriggerHandler(&THandlerProbe::SecondHandler);
  const int timer = m_port.CreateTimerTrigger();
  m_port.ArmTimerTrigger(timer, 0, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeTimer, 2));
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 3, kQuiet));
  const auto calls = m_probe.Calls();
  EXPECT_EQ(calls[0].Handler, 1);  // in the order of attaching
  EXPECT_EQ(calls[1].Handler, 2);

  m_port.DetachTriggerHandler(&THandlerProbe::Handler);
  m_port.ArmTimerTrigger(timer, 0, true);
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeTimer, 3));
  EXPECT_EQ(m_probe.Calls().back().Handler, 2);
  // With both handlers detached, a notice still fires but calls no one, so no fourth call is
  // recorded.
  m_port.DetachTriggerHandler(&THandlerProbe::SecondHandler);
  m_port.ArmTimerTrigger(timer, 0, true);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 4, kQuiet));
}

TEST_F(ComPortTriggers, UserSlotsOneToThreeHoldAPointerEach) {
  int a = 0;
  int b = 0;
  int c = 0;
  m_port.SetUserSlot(1, &a);
  m_port.SetUserSlot(2, &b);
  m_port.SetUserSlot(3, &c);
  EXPECT_EQ(m_port.GetUserSlot(1), &a);
  EXPECT_EQ(m_port.GetUserSlot(2), &b);
  EXPECT_EQ(m_port.GetUserSlot(3), &c);
  // Slots outside 1 to 3 are refused for both set and get.
  for (int slot : {0, 4, -1}) {
    EXPECT_EQ(CodeRaisedBy([&] { m_port.SetUserSlot(slot, &a); }), ResultBadArgument) << slot;
    EXPECT_EQ(CodeRaisedBy([&] { m_port.GetUserSlot(slot); }), ResultBadArgument) << slot;
  }
}

}  // namespace
}  // namespace chipfeed::port::test
