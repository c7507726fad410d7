#include "protocol/qt/qt_notice_channel.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "port/result_codes.h"
#include "protocol/protocol.h"
#include "protocol/xmodem_sender.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/protocol/temp_dir.h"

namespace chipfeed::protocol {
namespace {

using namespace std::chrono_literals;
using testing::PatternBytes;
using testing::TFakeComPort;
using testing::TTempDir;

// Generous bound for anything that should happen at once; only a hang runs into it.
constexpr auto kHangBound = 20s;
// A send time-out long enough that a test can only pass without waiting it out.
constexpr auto kLongSendTimeout = 60s;

// Writes down what reaches it, and on which thread.
class TThreadRecorder : public TNoticeReceiver {
 public:
  int HandleNotice(TNotice& notice) override {
    {
      std::scoped_lock lock(m_mutex);
      m_codes.push_back(notice.Code);
      m_threads.push_back(QThread::currentThread());
    }
    if (During) During(notice);
    notice.FileName = "answer";
    return notice.Code + 1000;
  }
  std::vector<int> Codes() const {
    std::scoped_lock lock(m_mutex);
    return m_codes;
  }
  std::vector<QThread*> Threads() const {
    std::scoped_lock lock(m_mutex);
    return m_threads;
  }
  std::function<void(const TNotice&)> During;

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_codes;
  std::vector<QThread*> m_threads;
};

TNotice Status(int code) { return TNotice{TNoticeKind::Status, code, {}}; }

// Runs this thread's event loop until Quit is called from any thread, or until the hang bound.
class TEventLoopRun {
 public:
  void Quit() {
    QMetaObject::invokeMethod(
        &m_loop, [this] { m_loop.quit(); }, Qt::QueuedConnection);
  }
  // False when the bound ran out.
  bool Run() {
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kHangBound), &m_loop, [this] {
      m_timedOut = true;
      m_loop.quit();
    });
    m_loop.exec();
    return !m_timedOut;
  }

 private:
  QEventLoop m_loop;
  bool m_timedOut = false;
};

// Calls `fn` on a thread of its own while this thread runs its event loop.
template <class F>
auto CallFromOtherThread(F fn) -> std::optional<decltype(fn())> {
  TEventLoopRun run;
  std::optional<decltype(fn())> result;
  std::thread other([&] {
    result = fn();
    run.Quit();
  });
  const bool ended = run.Run();
  other.join();
  if (!ended) return std::nullopt;
  return result;
}

class QtNoticeChannelTest : public ::testing::Test {
 protected:
  void Use(std::chrono::milliseconds timeout) {
    channel = std::make_unique<TQtNoticeChannel>(timeout);
    channel->SetReceiver(&recorder);
  }
  void SetUp() override { Use(kLongSendTimeout); }
  void TearDown() override { QCoreApplication::sendPostedEvents(); }

  TThreadRecorder recorder;
  std::unique_ptr<TQtNoticeChannel> channel;
};

TEST_F(QtNoticeChannelTest, SendOnTheOwnThreadIsHandledAtOnce) {
  TNotice notice = Status(7);
  const TSendResult result = channel->Send(notice);
  EXPECT_TRUE(result.Delivered);
  EXPECT_EQ(result.Answer, 1007);
  EXPECT_EQ(notice.FileName, "answer");
  EXPECT_EQ(recorder.Codes(), std::vector<int>{7});
}

TEST_F(QtNoticeChannelTest, PostOnTheOwnThreadWaitsForTheEventLoop) {
  channel->Post(Status(1));
  EXPECT_TRUE(recorder.Codes().empty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(recorder.Codes(), std::vector<int>{1});
}

TEST_F(QtNoticeChannelTest, SendFromAnotherThreadIsHandledOnTheOwnThread) {
  const auto result = CallFromOtherThread([&] {
    TNotice notice{TNoticeKind::NextFile, 5, {}};
    TSendResult sent = channel->Send(notice);
    if (notice.FileName != "answer") sent.Answer = -1;  // the answer's name comes back
    return sent;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->Delivered);
  EXPECT_EQ(result->Answer, 1005);
  EXPECT_EQ(recorder.Threads(), std::vector<QThread*>{QThread::currentThread()});
}

TEST_F(QtNoticeChannelTest, UnansweredSendIsGivenUpAfterOneSecondAndNeverDelivered) {
  Use(TNoticeChannel::kSendTimeout);
  TSendResult result{true, 0};
  std::chrono::steady_clock::duration waited{};
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    TNotice notice = Status(3);
    result = channel->Send(notice);
    waited = std::chrono::steady_clock::now() - start;
  });
  sender.join();  // this thread does not run its event loop meanwhile
  EXPECT_FALSE(result.Delivered);
  EXPECT_GE(waited, 1000ms);
  EXPECT_LT(waited, kHangBound);

  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(recorder.Codes().empty()) << "a notice given up must not arrive late";
}

TEST_F(QtNoticeChannelTest, NoticesArriveInTheOrderTheyWereGiven) {
  const auto result = CallFromOtherThread([&] {
    channel->Post(Status(1));
    TNotice two = Status(2);
    channel->Send(two);
    channel->Post(Status(3));
    channel->Post(Status(4));
    TNotice five = Status(5);
    channel->Send(five);
    channel->Post(Status(6));
    return true;
  });
  ASSERT_TRUE(result.has_value());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(recorder.Codes(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// The receiving thread is about to block on something the sender holds: waiting sends are
// given up at once, new ones are refused, posts still arrive.
TEST_F(QtNoticeChannelTest, BlockedReceiverGivesUpSendsAtOnce) {
  std::promise<void> aboutToSend;
  auto aboutToSendFuture = aboutToSend.get_future();
  std::packaged_task<TSendResult()> task([&] {
    channel->Post(Status(1));
    aboutToSend.set_value();
    TNotice notice = Status(2);
    return channel->Send(notice);
  });
  auto done = task.get_future();
  std::thread sender(std::move(task));
  ASSERT_EQ(aboutToSendFuture.wait_for(kHangBound), std::future_status::ready);

  channel->BeginReceiverBlocked();
  const bool returned = done.wait_for(kHangBound) == std::future_status::ready;
  channel->EndReceiverBlocked();
  sender.join();
  ASSERT_TRUE(returned) << "the sender waited for a receiver that had said it is blocked";
  EXPECT_FALSE(done.get().Delivered);

  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(recorder.Codes(), std::vector<int>{1});

  // Back to normal afterwards.
  const auto again = CallFromOtherThread([&] {
    TNotice notice = Status(9);
    return channel->Send(notice);
  });
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->Delivered);
}

// The handler of a notice blocks on the sender (a cancel waiting for the transfer's lock):
// the notice in delivery is given up, so the sender goes on instead of deadlocking.
TEST_F(QtNoticeChannelTest, ReceiverBlockingInsideANoticeReleasesItsSender) {
  std::promise<TSendResult> sendResult;
  auto sendDone = sendResult.get_future();
  recorder.During = [&](const TNotice&) {
    channel->BeginReceiverBlocked();
    EXPECT_EQ(sendDone.wait_for(kHangBound), std::future_status::ready) << "the sender still waits";
    channel->EndReceiverBlocked();
  };
  const auto result = CallFromOtherThread([&] {
    TNotice notice = Status(4);
    const TSendResult sent = channel->Send(notice);
    sendResult.set_value(sent);
    return sent;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->Delivered);
  EXPECT_EQ(recorder.Codes(), std::vector<int>{4});
}

// The close path of the program: the port's dispatcher thread runs the transfer and waits in
// a status notice for the user-interface thread, which closes the port from inside that very
// notice. Closing joins the dispatcher (the scripted port waits for the handler call in
// progress), so the close must not need the dispatcher's notice answered: it must end at once,
// not after a send time-out, and the finish event must still arrive.
struct TCloseCase {
  const char* Name;
  std::uint16_t AtStatus;  // 0: a report while the transfer runs; 2: its last report
  int Finish;
};

void PrintTo(const TCloseCase& c, std::ostream* out) { *out << c.Name; }

class QtNoticeChannelClosePath : public ::testing::TestWithParam<TCloseCase> {};

TEST_P(QtNoticeChannelClosePath, ClosingThePortDuringABlockingNoticeDoesNotDeadlock) {
  TTempDir dir;
  const std::string file = dir.Write("image.bin", PatternBytes(1000));
  TFakeComPort port;
  TProtocol protocol(std::make_unique<TQtNoticeChannel>(kLongSendTimeout));
  protocol.SetComPort(&port);
  protocol.SetProtocolType(ptXmodem);
  protocol.OnProtocolNextFile = [&](TProtocol&, TPassString& name) { name = file; };

  TEventLoopRun run;
  std::optional<int> finishCode;
  std::atomic<bool> dispatcherStarted{false};
  bool closed = false;
  protocol.OnProtocolStatus = [&](TProtocol&, std::uint16_t options) {
    if (options == GetParam().AtStatus && dispatcherStarted && !closed) {
      closed = true;
      port.SetOpen(false);
    }
  };
  protocol.OnProtocolFinish = [&](TProtocol&, int code) {
    finishCode = code;
    run.Quit();
  };

  const auto start = std::chrono::steady_clock::now();
  protocol.BeginSending();  // first handler call on this thread
  std::thread dispatcher([&] {
    dispatcherStarted = true;
    port.Receive({kNak});  // the first block goes out
    if (GetParam().AtStatus == 0) {
      port.Advance(static_cast<long>(protocol.StatusInterval()));  // a running report
    } else {
      while (port.Open() && protocol.Running()) port.Receive({kAck});  // to the last report
    }
  });
  const bool ended = run.Run();
  dispatcher.join();
  ASSERT_TRUE(ended) << "the close path hung";
  // Only a wait for the send time-out could take this long; the close path must not need it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  EXPECT_TRUE(closed);
  EXPECT_EQ(finishCode, GetParam().Finish);
  EXPECT_FALSE(protocol.Running());
  EXPECT_FALSE(port.Open());
}

INSTANTIATE_TEST_SUITE_P(Moments, QtNoticeChannelClosePath,
                         ::testing::Values(TCloseCase{"running_report", 0, port::ResultCancelled},
                                           TCloseCase{"last_report", 2, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::protocol

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
