// The dispatcher thread and the re-entrancy rules: handlers never overlap, may call back
// into the port, and may close it; watchers hear opening and closing on the thread that
// does it; a close never deadlocks with a handler that waits.

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "port/com_port.h"
#include "port/result_codes.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"

namespace chipfeed::port::test {
namespace {

using namespace std::chrono_literals;

// Tests that the port's dispatcher thread runs trigger handlers one at a time and lets them call
// back into the port, up to closing it. They also check that watchers hear Opened, Closing and
// Closed on the thread that changes the port. TNoticeLog records each notice with the thread it
// came on and can run an extra callback. The ComPortThreads fixture pairs it with a handler probe,
// a pseudo-terminal pair and a port aimed at the pty's slave path. Tests feed bytes in through the
// master side and wait on the probe or the log with bounded timeouts, so a lost notice fails
// instead of hanging; kQuiet is how long a test waits to show that nothing more comes.
constexpr std::chrono::milliseconds kQuiet{300};
// What a handler of the engine waits at most for the user-interface thread.
constexpr std::chrono::milliseconds kHandlerWait{1000};
// Bound for a wait that would only run out if a close or the dispatcher deadlocked; a passing run
// ends far sooner.
constexpr std::chrono::milliseconds kNoDeadlock{10000};

// Watcher that appends the notice and the calling thread's id under m_lock, then releases the lock
// before running OnNotice. A callback that closes the port sets off nested notices that re-enter
// HandlePortNotice on the same thread, and these must not block on a lock that is still held.
class TNoticeLog : public TPortWatcher {
 public:
  struct TEntry {
    TPortNotice Notice;
    std::thread::id Thread;
  };

  // Optional extra step, run on the notifying thread after the entry is logged; tests set it
  // before adding the watcher.
  std::function<void(TCustomComPort&, TPortNotice)> OnNotice;

  void HandlePortNotice(TCustomComPort& port, TPortNotice notice) override {
    {
      std::lock_guard lock(m_lock);
      m_entries.push_back({notice, std::this_thread::get_id()});
    }
    if (OnNotice) OnNotice(port, notice);
    // Waiters re-check the whole log, so a notice counts as soon as it is recorded, even if this
    // wake-up comes after the callback returns.
    m_changed.notify_all();
  }
  // Returns a copy taken under the lock, so callers can index it while notices keep arriving.
  std::vector<TEntry> Entries() {
    std::lock_guard lock(m_lock);
    return m_entries;
  }
  // True as soon as any entry, including one logged before this call, has that notice; false once
  // the timeout passes without one.
  bool WaitFor(TPortNotice notice, std::chrono::milliseconds timeout = kGenerousWait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
      return std::any_of(m_entries.begin(), m_entries.end(), [&](const TEntry& e) { return e.Notice == notice; });
    });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TEntry> m_entries;
};

// Notices in arrival order, without their thread ids.
std::vector<TPortNotice> NoticesOf(TNoticeLog& log) {
  std::vector<TPortNotice> notices;
  for (const auto& e : log.Entries()) notices.push_back(e.Notice);
  return notices;
}

class ComPortThreads : public ::testing::Test {
 protected:
  void SetUp() override { UseDevice(m_port, m_pty.SlavePath()); }

  THandlerProbe m_probe;
  TNoticeLog m_watcher;
  TPtyPair m_pty;
  // Declared last, so the port is destroyed first, before the pty it reads and the probe and
  // watcher it calls.
  TComPort m_port;
};

TEST_F(ComPortThreads, HandlerCallsNeverOverlap) {
  constexpr std::size_t kCalls = 60;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> timers[3]{};
  // Counts handlers inside a call at once and keeps the largest count seen.
  m_probe.OnCall = [&](TCustomComPort& port, const THandlerCall& call) {
    const int now = ++inside;
    int most = mostInside;
    // Raises mostInside to now only if now is larger; on failure compare_exchange_weak reloads
    // most, so the loop ends once the value is stored or a larger one is already there.
    while (now > most && !mostInside.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(2ms);  // a slow handler widens any overlap
    // Only the first handler re-arms the timer named in Value, for zero ticks, so the three timers
    // keep firing all through the test.
    if (call.Message == kNoticeTimer && call.Handler == 1) port.ArmTimerTrigger(static_cast<int>(call.Value), 0, true);
    --inside;
  };
  // Declared after the locals the handler captures, so the port is closed before they go away.
  TClosePortAtExit closeFirst(m_port);
  m_port.SetOpen(true);
  m_probe.Install(m_port);
  // A second handler doubles the calls per notice, and its calls must not overlap either.
  m_port.AttachTriggerHandler(&THandlerProbe::SecondHandler);
  for (auto& t : timers) {
    t = m_port.CreateTimerTrigger();
    m_port.ArmTimerTrigger(t, 0, true);
  }
  // Data and output notices on top of the timers, from another thread.
  std::thread farEnd([&] {
    for (int i = 0; i < 20; ++i) m_pty.WriteMaster("d", 1, kGenerousWait);
  });
  // One more notice kind: output room of at least one byte.
  const int room = m_port.CreateStatusTrigger(stOutBuffFree);
  m_port.ArmStatusTrigger(room, 1, true);
  // The result is kept rather than asserted at once, so the far-end thread is joined and the
  // timers dropped before the test can return.
  const bool enough = m_probe.WaitUntil([&](const auto& calls) { return calls.size() >= kCalls; }, kNoDeadlock);
  farEnd.join();
  // Dropping the timers ends their re-arming chain before the port closes at scope exit.
  for (auto& t : timers) m_port.DropTrigger(t);
  ASSERT_TRUE(enough);
  // A most of 1 means no call began before the one before it had returned.
  EXPECT_EQ(mostInside, 1);
}

TEST_F(ComPortThreads, AHandlerReadsWritesArmsAndDetachesItselfFromInsideItsCall) {
  std::atomic<int> timer{0};
  m_probe.OnCall = [&](TCustomComPort& port, const THandlerCall& call) {
    if (call.Message == kNoticeDataAvailable) {
      std::vector<std::uint8_t> echo;
      while (port.ByteWaiting()) echo.push_back(port.ReadByte());
      // Echoes what it read back to the far end, then arms a one-tick timer, all from inside the
      // handler's call.
      port.WriteBlock(echo.data(), echo.size());
      port.ArmTimerTrigger(timer, 1, true);
    } else if (call.Message == kNoticeTimer) {
      // The timer's call drops its own trigger and detaches the very handler that is running.
      port.DropTrigger(timer);
      port.DetachTriggerHandler(&THandlerProbe::Handler);
    }
  };
  TClosePortAtExit closeFirst(m_port);
  m_port.SetOpen(true);
  timer = m_port.CreateTimerTrigger();
  m_probe.Install(m_port);

  ASSERT_TRUE(m_pty.WriteMaster("ping", 4, kGenerousWait));
  EXPECT_EQ(m_pty.ReadMaster(4, kGenerousWait), (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeTimer, 1));
  // The handle was dropped inside the handler, so dropping it again here is refused.
  EXPECT_EQ(CodeRaisedBy([&] { m_port.DropTrigger(timer); }), ResultBadTriggerHandle);

  // Detached: new bytes reach the ring but no handler.
  const std::size_t calls = m_probe.Calls().size();
  ASSERT_TRUE(m_pty.WriteMaster("more", 4, kGenerousWait));
  EXPECT_FALSE(m_probe.WaitUntil([&](const auto& c) { return c.size() > calls; }, kQuiet));
  EXPECT_TRUE(m_pty.MasterStaysQuiet(kQuiet));
  // The four new bytes wait unread in input, with no call and no echo.
  EXPECT_EQ(m_port.InputCount(), 4u);
}

TEST_F(ComPortThreads, ATriggerDroppedByAnEarlierCallIsNotDeliveredLater) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  m_probe.OnCall = [&](TCustomComPort& port, const THandlerCall& call) {
    if (call.Message == kNoticeDataAvailable) {
      // Both are due by the time this call returns, so they fire together.
      port.ArmTimerTrigger(first, 0, true);
      port.ArmTimerTrigger(second, 0, true);
    } else if (call.Message == kNoticeTimer && call.Value == static_cast<unsigned>(first.load())) {
      port.DropTrigger(second);
    }
  };
  TClosePortAtExit closeFirst(m_port);
  m_port.SetOpen(true);
  first = m_port.CreateTimerTrigger();
  second = m_port.CreateTimerTrigger();
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("go", 2, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeTimer, 1));
  // Both timers were due, but only one notice arrives, because `second` was dropped by the call
  // for `first`.
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeTimer, 2, kQuiet));
  EXPECT_EQ(m_probe.Calls().back().Value, static_cast<unsigned>(first.load()));
}

TEST_F(ComPortThreads, AThrowingHandlerDoesNotStopTheDispatcher) {
  // The throw on the data notice must not end the dispatcher; the later timer notice proves it is
  // still running.
  m_probe.OnCall = [](TCustomComPort&, const THandlerCall& call) {
    if (call.Message == kNoticeDataAvailable) throw std::runtime_error("handler failed");
  };
  m_port.SetOpen(true);
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("x", 1, kGenerousWait));
  const int timer = m_port.CreateTimerTrigger();
  m_port.ArmTimerTrigger(timer, 1, true);
  EXPECT_TRUE(m_probe.WaitForCount(kNoticeTimer, 1));
}

TEST_F(ComPortThreads, WatchersHearOpeningAndClosingOnThatThreadInOrder) {
  m_port.AddPortWatcher(&m_watcher);
  m_port.SetOpen(true);
  std::thread closer([&] { m_port.SetOpen(false); });
  // Read before join, because a joined thread's get_id returns a default id.
  const std::thread::id closerId = closer.get_id();
  closer.join();

  const auto entries = m_watcher.Entries();
  ASSERT_EQ(NoticesOf(m_watcher),
            (std::vector<TPortNotice>{TPortNotice::Opened, TPortNotice::Closing, TPortNotice::Closed}));
  // Opened comes on the thread that opened the port, here the test thread.
  EXPECT_EQ(entries[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(entries[1].Thread, closerId);
  EXPECT_EQ(entries[2].Thread, closerId);

  // Once removed, the watcher hears nothing from a later open and close, so the log stays at three
  // entries.
  m_port.RemovePortWatcher(&m_watcher);
  m_port.SetOpen(true);
  m_port.SetOpen(false);
  EXPECT_EQ(m_watcher.Entries().size(), 3u);
}

TEST_F(ComPortThreads, AWatcherSeesTheLineStillOpenWhileClosingAndGoneWhenClosed) {
  std::vector<bool> openDuring;
  m_watcher.OnNotice = [&](TCustomComPort& port, TPortNotice notice) {
    openDuring.push_back(port.Open());
    // The port still answers while it is closing.
    if (notice == TPortNotice::Closing) port.WriteByte('c');
  };
  m_port.AddPortWatcher(&m_watcher);
  m_port.SetOpen(true);
  m_port.SetOpen(false);
  // Open() is true during Opened and Closing and false by Closed.
  EXPECT_EQ(openDuring, (std::vector<bool>{true, true, false}));
}

TEST_F(ComPortThreads, AWatcherMayCloseThePortItHearsOpen) {
  m_watcher.OnNotice = [](TCustomComPort& port, TPortNotice notice) {
    // Closing from inside the Opened notice nests the whole close within SetOpen(true).
    if (notice == TPortNotice::Opened) port.SetOpen(false);
  };
  m_port.AddPortWatcher(&m_watcher);
  m_port.SetOpen(true);
  EXPECT_FALSE(m_port.Open());
  EXPECT_EQ(NoticesOf(m_watcher),
            (std::vector<TPortNotice>{TPortNotice::Opened, TPortNotice::Closing, TPortNotice::Closed}));
}

TEST_F(ComPortThreads, AHandlerMayCloseThePort) {
  std::promise<std::thread::id> handlerThread;
  m_probe.OnCall = [&](TCustomComPort& port, const THandlerCall& call) {
    if (call.Message != kNoticeDataAvailable) return;
    // Only the first data notice reaches this line, because the port is closed within that same
    // call.
    handlerThread.set_value(std::this_thread::get_id());
    port.SetOpen(false);
    // Still inside the call: the port is closed and says so.
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(CodeRaisedBy([&] { port.ReadByte(); }), ResultNotOpen);
  };
  TClosePortAtExit closeFirst(m_port);
  m_port.AddPortWatcher(&m_watcher);
  m_port.SetOpen(true);
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("bye", 3, kGenerousWait));
  // Waits for Closed before taking the promise, so all three entries are in the log when it is
  // read.
  ASSERT_TRUE(m_watcher.WaitFor(TPortNotice::Closed));
  const std::thread::id dispatcher = handlerThread.get_future().get();
  const auto entries = m_watcher.Entries();
  ASSERT_EQ(entries.size(), 3u);
  // A close made by a handler sends Closing and Closed on the dispatcher thread.
  EXPECT_EQ(entries[1].Thread, dispatcher);
  EXPECT_EQ(entries[2].Thread, dispatcher);
  EXPECT_FALSE(m_port.Open());

  // The port opens again and works; the handler's call is over once it is recorded.
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeDataAvailable, 1));
  // Cleared only after the wait above, so the assignment cannot race the lambda while it still
  // runs.
  m_probe.OnCall = nullptr;
  m_port.SetOpen(true);
  m_port.WriteByte('!');
  EXPECT_EQ(m_pty.ReadMaster(1, kGenerousWait), std::vector<std::uint8_t>{'!'});
}

// One case of the close test: a name for output, and whether the Closing notice wakes the waiting
// handler.
struct TWaitingHandlerCase {
  const char* Name;
  bool ClosingWatcherReleasesTheHandler;
};

// Lets gtest print the case by its name.
void PrintTo(const TWaitingHandlerCase& c, std::ostream* out) { *out << c.Name; }

class ComPortCloseWhileHandlerWaits : public ComPortThreads,
                                      public ::testing::WithParamInterface<TWaitingHandlerCase> {};

// The engine's handler may wait up to a second for the user-interface thread, which is the
// thread closing the port. The close has to end, and the port has to keep answering the
// handler meanwhile.
TEST_P(ComPortCloseWhileHandlerWaits, CloseEndsWithinTheHandlersBound) {
  // Set once the handler is inside its call, so the close starts only while the handler is
  // waiting.
  std::promise<void> entered;
  std::mutex releaseLock;
  std::condition_variable releaseSignal;
  bool released = false;
  std::atomic<bool> releasedInTime{false};
  std::atomic<int> portCallsFailed{0};
  m_probe.OnCall = [&](TCustomComPort& port, const THandlerCall& call) {
    if (call.Message != kNoticeDataAvailable) return;
    entered.set_value();
    {
      std::unique_lock lock(releaseLock);
      // True only if released is set before kHandlerWait runs out; otherwise the handler waits the
      // full bound.
      releasedInTime = releaseSignal.wait_for(lock, kHandlerWait, [&] { return released; });
    }
    // Calls back into the port while it is being closed.
    const int codes[] = {CodeRaisedBy([&] { port.InputCount(); }),
                         CodeRaisedBy([&] { port.ReadByte(); }),
                         CodeRaisedBy([&] { port.WriteByte('w'); }),
                         CodeRaisedBy([&] { port.DropTrigger(port.CreateTimerTrigger()); }),
                         CodeRaisedBy([&] { port.DetachTriggerHandler(&THandlerProbe::Handler); }),
                         CodeRaisedBy([&] { port.SetOpen(false); })};
    // A nonzero code from any call-back into the port, including a second SetOpen(false), counts
    // as a failure.
    for (int code : codes) {
      if (code != 0) ++portCallsFailed;
    }
  };
  if (GetParam().ClosingWatcherReleasesTheHandler) {
    // Sets released under the lock and wakes the handler, so the Closing notice must arrive while
    // the handler is still inside its call.
    m_watcher.OnNotice = [&](TCustomComPort&, TPortNotice notice) {
      if (notice != TPortNotice::Closing) return;
      {
        std::lock_guard lock(releaseLock);
        released = true;
      }
      releaseSignal.notify_all();
    };
  }
  TClosePortAtExit closeFirst(m_port);
  m_port.AddPortWatcher(&m_watcher);
  m_port.SetOpen(true);
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("w", 1, kGenerousWait));
  ASSERT_EQ(entered.get_future().wait_for(kGenerousWait), std::future_status::ready);

  // The close runs on its own thread so this thread can bound it and read how long it took.
  auto closing = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    m_port.SetOpen(false);
    return std::chrono::steady_clock::now() - start;
  });
  ASSERT_EQ(closing.wait_for(kNoDeadlock), std::future_status::ready) << "the close deadlocked";
  EXPECT_FALSE(m_port.Open());
  EXPECT_EQ(portCallsFailed, 0);
  // The handler was woken in time only when the Closing watcher released it.
  EXPECT_EQ(releasedInTime, GetParam().ClosingWatcherReleasesTheHandler);
  // The handler's own bound is what a close may take, with room for a busy machine.
  EXPECT_LT(closing.get(), kHandlerWait + 3s);
  EXPECT_EQ(NoticesOf(m_watcher),
            (std::vector<TPortNotice>{TPortNotice::Opened, TPortNotice::Closing, TPortNotice::Closed}));
}

// Two cases, named by their Name field so each shows as its own test.
INSTANTIATE_TEST_SUITE_P(Cases, ComPortCloseWhileHandlerWaits,
                         ::testing::Values(TWaitingHandlerCase{"ReleasedByTheClosingNotice", true},
                                           TWaitingHandlerCase{"HandlerRunsOutItsWait", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ComPortThreads, DestroyingAnOpenPortClosesIt) {
  auto port = std::make_unique<TComPort>();
  UseDevice(*port, m_pty.SlavePath());
  port->AddPortWatcher(&m_watcher);
  port->SetOpen(true);
  // Destroying the still-open port must send all three notices and free the slave device, so the
  // fixture's port can then open it.
  port.reset();
  EXPECT_EQ(NoticesOf(m_watcher),
            (std::vector<TPortNotice>{TPortNotice::Opened, TPortNotice::Closing, TPortNotice::Closed}));
  // The device is free again.
  m_port.SetOpen(true);
  EXPECT_TRUE(m_port.Open());
}

}  // namespace
}  // namespace chipfeed::port::test
