// The loops chipfeed-cli runs the upload on, and the notice channel that carries the transfer
// engine's notices onto them from the port's threads. Every case runs on each loop of this
// system (see own_event_loop.h).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/loop_notice_channel.h"
#include "tests/upload/own_event_loop.h"

namespace chipfeed::upload::test {
namespace {

using namespace std::chrono_literals;

// Only for a loop that would otherwise never end because of a fault.
constexpr auto kPatience = 60s;

// Quits the loop when nothing else does.
class TPatience {
 public:
  // The timer is kept for as long as this object lives, and quits Run after kPatience when the
  // case never quits on its own.
  explicit TPatience(TQueueEventLoop& loop) : m_timer(loop.NewTimer([&loop] { loop.Quit(); })) {
    m_timer->Start(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }

 private:
  std::unique_ptr<TLoopTimer> m_timer;
};

TEST_P(OwnEventLoop, WorkPostedFromAnotherThreadWakesRunAndKeepsItsOrder) {
  TPatience patience(loop);
  std::vector<int> ran;
  std::thread poster([&] {
    // Each action captures its own i by value. Quit is posted last, so Run ends only after the
    // three numbers are in.
    for (int i = 1; i <= 3; ++i) loop.Post([&ran, i] { ran.push_back(i); });
    loop.Post([&] { loop.Quit(); });
  });
  loop.Run();
  poster.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_P(OwnEventLoop, TimersRunInTheOrderOfTheirDeadlinesAndAStoppedOneNever) {
  TPatience patience(loop);
  std::vector<std::string> ran;
  const auto late = loop.NewTimer([&] {
    ran.emplace_back("late");
    loop.Quit();
  });
  const auto early = loop.NewTimer([&] { ran.emplace_back("early"); });
  const auto stopped = loop.NewTimer([&] { ran.emplace_back("stopped"); });
  // The timers are started out of order on purpose, and the stopped one has the shortest delay, so
  // only deadline order can produce early then late.
  late->Start(20ms);
  early->Start(10ms);
  stopped->Start(5ms);
  // Stopped before Run begins, so it must never fire even though its deadline would come first.
  stopped->Stop();
  loop.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

TEST_P(OwnEventLoop, RunPendingRunsWhatIsPostedButWaitsForNoTimer) {
  bool posted = false;
  bool timed = false;
  const auto timer = loop.NewTimer([&] { timed = true; });
  timer->Start(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  loop.Post([&] { posted = true; });
  // Expected to run what is already queued and return, without waiting out the 60 s timer.
  loop.RunPending();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(timed);
}

TEST_P(OwnEventLoop, AQuitBeforeRunEndsItAtOnce) {
  bool timed = false;
  const auto timer = loop.NewTimer([&] { timed = true; });
  timer->Start(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  // The quit is requested before Run starts; Run has to notice it and return instead of waiting
  // for the armed timer.
  loop.Quit();
  loop.Run();
  EXPECT_FALSE(timed) << "Run waited for the next timer instead of ending";
}

class TCountingReceiver : public protocol::TNoticeReceiver {
 public:
  explicit TCountingReceiver(std::thread::id loopThread) : m_loopThread(loopThread) {}
  std::vector<int> Codes;
  bool OnLoopThread = true;

  // Checks that every call comes on the thread given at construction and records the code. It then
  // changes the notice and returns ten times the code, so a Send can show both the changed notice
  // and the answer.
  int HandleNotice(protocol::TNotice& notice) override {
    OnLoopThread = OnLoopThread && std::this_thread::get_id() == m_loopThread;
    Codes.push_back(notice.Code);
    notice.FileName = "answered";
    return notice.Code * 10;
  }

 private:
  std::thread::id m_loopThread;
};

protocol::TNotice NoticeWithCode(int code) {
  protocol::TNotice notice;
  notice.Code = code;
  return notice;
}

// Notices 1 and 3 are posted and notice 2 is sent, all from one thread. They must reach the
// receiver on the loop thread in that order.
TEST_P(OwnEventLoop, NoticeChannelSendsAndPostsFromAnotherThreadAreHandledOnTheLoopInOrder) {
  TPatience patience(loop);
  TCountingReceiver receiver(std::this_thread::get_id());
  const std::unique_ptr<protocol::TNoticeChannel> channel = loop.NewNoticeChannel();
  channel->SetReceiver(&receiver);

  std::promise<protocol::TSendResult> sent;
  std::string answeredName;
  std::thread engine([&] {
    channel->Post(NoticeWithCode(1));
    protocol::TNotice notice = NoticeWithCode(2);
    // Send blocks this thread until the loop has handled notice 2, so the result and the changed
    // FileName are only read after that.
    sent.set_value(channel->Send(notice));
    answeredName = notice.FileName;
    channel->Post(NoticeWithCode(3));
    loop.Post([&] { loop.Quit(); });
  });
  loop.Run();
  engine.join();
  loop.RunPending();  // the last post may come after the quit

  // Example: notice 2 comes back with the answer 2 * 10 = 20.
  const protocol::TSendResult result = sent.get_future().get();
  EXPECT_TRUE(result.Delivered);
  EXPECT_EQ(result.Answer, 20);
  EXPECT_EQ(answeredName, "answered");
  EXPECT_EQ(receiver.Codes, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(receiver.OnLoopThread);
}

TEST_P(OwnEventLoop, NoticeChannelASendNobodyTakesIsGivenUpAndNeverDeliveredLater) {
  TCountingReceiver receiver(std::this_thread::get_id());
  // Built by hand with a 20 ms limit on how long Send waits for the loop to take the notice.
  protocol::TLoopNoticeChannel channel([this](std::function<void()> work) { loop.Post(std::move(work)); },
                                       [this] { return loop.OnLoopThread(); }, 20ms);
  channel.SetReceiver(&receiver);

  // Starts as delivered, so only Send itself can make it false.
  protocol::TSendResult result{true, 1};
  std::thread engine([&] {
    protocol::TNotice notice = NoticeWithCode(7);
    result = channel.Send(notice);
  });
  engine.join();  // the loop does not run meanwhile
  // Running the queued work now must not hand the abandoned notice to the receiver after all.
  loop.RunPending();
  EXPECT_FALSE(result.Delivered);
  EXPECT_TRUE(receiver.Codes.empty());
}

TEST_P(OwnEventLoop, NoticeChannelABlockedReceiverTurnsSendsAwayAtOnce) {
  TCountingReceiver receiver(std::this_thread::get_id());
  // Long enough that a send that waited would hold the test up for all to see.
  protocol::TLoopNoticeChannel channel([this](std::function<void()> work) { loop.Post(std::move(work)); },
                                       [this] { return loop.OnLoopThread(); }, kPatience);
  channel.SetReceiver(&receiver);

  protocol::TSendResult result{true, 1};
  {
    // While blocked exists, Send has to return undelivered at once rather than wait out kPatience.
    const protocol::TNoticeChannel::TReceiverBlocked blocked(&channel);
    std::thread engine([&] {
      protocol::TNotice notice = NoticeWithCode(5);
      result = channel.Send(notice);
    });
    engine.join();
  }
  // With the guard gone, queued work still must not deliver the refused notice.
  loop.RunPending();
  EXPECT_FALSE(result.Delivered);
  EXPECT_TRUE(receiver.Codes.empty());
}

}  // namespace
}  // namespace chipfeed::upload::test
