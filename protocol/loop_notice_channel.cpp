#include "protocol/loop_notice_channel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace chipfeed::protocol {

namespace {

enum class TState { Queued, Delivering, Answered, GivenUp };

struct TQueued {
  TNotice Notice;
  bool Waited = false;  // a send (someone waits for the answer) rather than a post
  TState State = TState::Queued;
  int Answer = 0;
};

}  // namespace

struct TLoopNoticeChannel::TShared {
  std::mutex Mutex;
  std::condition_variable Answered;
  std::deque<std::shared_ptr<TQueued>> Queue;
  std::vector<std::shared_ptr<TQueued>> Delivering;  // nested deliveries, innermost last
  TNoticeReceiver* Receiver = nullptr;
  int ReceiverBlocked = 0;

  // A notice being delivered is given up too: its handler may be the very code that now
  // blocks (a cancel from inside an event), and its sender must not wait for it.
  void GiveUpWaitingLocked() {
    for (const auto& item : Queue) {
      if (item->Waited && item->State == TState::Queued) item->State = TState::GivenUp;
    }
    for (const auto& item : Delivering) {
      if (item->Waited && item->State == TState::Delivering) item->State = TState::GivenUp;
    }
    Answered.notify_all();
  }

  // One queued notice per call; every queued notice has its own call posted to the loop.
  void DeliverNext() {
    std::shared_ptr<TQueued> item;
    TNoticeReceiver* receiver = nullptr;
    {
      std::scoped_lock lock(Mutex);
      while (!Queue.empty() && item == nullptr) {
        item = std::move(Queue.front());
        Queue.pop_front();
        if (item->State != TState::Queued) item.reset();
      }
      if (item == nullptr) return;
      item->State = TState::Delivering;
      Delivering.push_back(item);
      receiver = Receiver;
    }
    // The sender waits for this answer; make sure it hears of the end even when the receiver
    // throws, so that it does not wait out its whole bound.
    struct TAnswer {
      TShared& Shared;
      TQueued& Item;
      int Value = 0;
      ~TAnswer() {
        {
          std::scoped_lock lock(Shared.Mutex);
          std::erase_if(Shared.Delivering, [this](const auto& entry) { return entry.get() == &Item; });
          if (Item.State == TState::Delivering) {
            Item.State = TState::Answered;
            Item.Answer = Value;
          }
        }
        Shared.Answered.notify_all();
      }
    } answer{*this, *item};
    if (receiver != nullptr) answer.Value = receiver->HandleNotice(item->Notice);
  }
};

TLoopNoticeChannel::TLoopNoticeChannel(TPostToLoop post, TOnLoopThread onLoopThread,
                                       std::chrono::milliseconds sendTimeout)
    : m_post(std::move(post)),
      m_onLoopThread(std::move(onLoopThread)),
      m_sendTimeout(sendTimeout),
      m_shared(std::make_shared<TShared>()) {}

TLoopNoticeChannel::~TLoopNoticeChannel() {
  std::scoped_lock lock(m_shared->Mutex);
  m_shared->Receiver = nullptr;
  m_shared->GiveUpWaitingLocked();
  m_shared->Queue.clear();
}

void TLoopNoticeChannel::SetReceiver(TNoticeReceiver* receiver) {
  std::scoped_lock lock(m_shared->Mutex);
  m_shared->Receiver = receiver;
}

TSendResult TLoopNoticeChannel::Send(TNotice& notice) {
  if (m_onLoopThread()) {
    TNoticeReceiver* receiver = nullptr;
    {
      std::scoped_lock lock(m_shared->Mutex);
      receiver = m_shared->Receiver;
    }
    if (receiver == nullptr) return {};
    const int answer = receiver->HandleNotice(notice);
    return {true, answer};
  }

  auto item = std::make_shared<TQueued>();
  item->Notice = notice;
  item->Waited = true;
  const auto deadline = std::chrono::steady_clock::now() + m_sendTimeout;
  std::unique_lock lock(m_shared->Mutex);
  if (m_shared->ReceiverBlocked > 0 || m_shared->Receiver == nullptr) return {};
  m_shared->Queue.push_back(item);
  lock.unlock();
  m_post([shared = m_shared] { shared->DeliverNext(); });
  lock.lock();
  const bool answered = m_shared->Answered.wait_until(
      lock, deadline, [&] { return item->State == TState::Answered || item->State == TState::GivenUp; });
  if (answered && item->State == TState::Answered) {
    notice = std::move(item->Notice);
    return {true, item->Answer};
  }
  // Given up: a notice still queued is skipped at delivery, and a late answer is dropped.
  item->State = TState::GivenUp;
  return {};
}

void TLoopNoticeChannel::Post(const TNotice& notice) {
  auto item = std::make_shared<TQueued>();
  item->Notice = notice;
  {
    std::scoped_lock lock(m_shared->Mutex);
    m_shared->Queue.push_back(item);
  }
  m_post([shared = m_shared] { shared->DeliverNext(); });
}

void TLoopNoticeChannel::GiveUpPending() {
  std::scoped_lock lock(m_shared->Mutex);
  m_shared->GiveUpWaitingLocked();
}

void TLoopNoticeChannel::BeginReceiverBlocked() {
  if (!m_onLoopThread()) return;
  std::scoped_lock lock(m_shared->Mutex);
  ++m_shared->ReceiverBlocked;
  m_shared->GiveUpWaitingLocked();
}

void TLoopNoticeChannel::EndReceiverBlocked() {
  if (!m_onLoopThread()) return;
  std::scoped_lock lock(m_shared->Mutex);
  m_shared->ReceiverBlocked = std::max(m_shared->ReceiverBlocked - 1, 0);
}

}  // namespace chipfeed::protocol
