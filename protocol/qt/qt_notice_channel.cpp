#include "protocol/qt/qt_notice_channel.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace chipfeed::protocol {

TQtNoticeChannel::TQtNoticeChannel(std::chrono::milliseconds sendTimeout, QObject* parent)
    : QObject(parent), m_sendTimeout(sendTimeout) {}

TQtNoticeChannel::~TQtNoticeChannel() {
  std::scoped_lock lock(m_mutex);
  m_receiver = nullptr;
  GiveUpWaitingLocked();
  m_queue.clear();
}

void TQtNoticeChannel::SetReceiver(TNoticeReceiver* receiver) {
  std::scoped_lock lock(m_mutex);
  m_receiver = receiver;
}

bool TQtNoticeChannel::OnOwnThread() const { return QThread::currentThread() == thread(); }

TSendResult TQtNoticeChannel::Send(TNotice& notice) {
  if (OnOwnThread()) {
    TNoticeReceiver* receiver = nullptr;
    {
      std::scoped_lock lock(m_mutex);
      receiver = m_receiver;
    }
    if (receiver == nullptr) return {};
    const int answer = receiver->HandleNotice(notice);
    return {true, answer};
  }

  auto item = std::make_shared<TQueued>();
  item->Notice = notice;
  item->Waited = true;
  const auto deadline = std::chrono::steady_clock::now() + m_sendTimeout;
  std::unique_lock lock(m_mutex);
  if (m_receiverBlocked > 0 || m_receiver == nullptr) return {};
  m_queue.push_back(item);
  lock.unlock();
  QMetaObject::invokeMethod(
      this, [this] { DeliverNext(); }, Qt::QueuedConnection);
  lock.lock();
  const bool answered = m_answered.wait_until(
      lock, deadline, [&] { return item->State == TState::Answered || item->State == TState::GivenUp; });
  if (answered && item->State == TState::Answered) {
    notice = std::move(item->Notice);
    return {true, item->Answer};
  }
  // Given up: a notice still queued is skipped at delivery, and a late answer is dropped.
  item->State = TState::GivenUp;
  return {};
}

void TQtNoticeChannel::Post(const TNotice& notice) {
  auto item = std::make_shared<TQueued>();
  item->Notice = notice;
  {
    std::scoped_lock lock(m_mutex);
    m_queue.push_back(item);
  }
  QMetaObject::invokeMethod(
      this, [this] { DeliverNext(); }, Qt::QueuedConnection);
}

// One queued notice per call; every queued notice has its own call waiting in the event loop.
void TQtNoticeChannel::DeliverNext() {
  std::shared_ptr<TQueued> item;
  TNoticeReceiver* receiver = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    while (!m_queue.empty() && item == nullptr) {
      item = std::move(m_queue.front());
      m_queue.pop_front();
      if (item->State != TState::Queued) item.reset();
    }
    if (item == nullptr) return;
    item->State = TState::Delivering;
    m_delivering.push_back(item);
    receiver = m_receiver;
  }
  // The sender waits for this answer; make sure it hears of the end even when the receiver
  // throws, so that it does not wait out its whole bound.
  struct TAnswer {
    TQtNoticeChannel& Channel;
    TQueued& Item;
    int Value = 0;
    ~TAnswer() {
      {
        std::scoped_lock lock(Channel.m_mutex);
        std::erase_if(Channel.m_delivering, [this](const auto& entry) { return entry.get() == &Item; });
        if (Item.State == TState::Delivering) {
          Item.State = TState::Answered;
          Item.Answer = Value;
        }
      }
      Channel.m_answered.notify_all();
    }
  } answer{*this, *item};
  if (receiver != nullptr) answer.Value = receiver->HandleNotice(item->Notice);
}

// A notice being delivered is given up too: its handler may be the very code that now blocks
// (a cancel from inside an event), and its sender must not wait for it.
void TQtNoticeChannel::GiveUpWaitingLocked() {
  for (const auto& item : m_queue) {
    if (item->Waited && item->State == TState::Queued) item->State = TState::GivenUp;
  }
  for (const auto& item : m_delivering) {
    if (item->Waited && item->State == TState::Delivering) item->State = TState::GivenUp;
  }
  m_answered.notify_all();
}

void TQtNoticeChannel::GiveUpPending() {
  std::scoped_lock lock(m_mutex);
  GiveUpWaitingLocked();
}

void TQtNoticeChannel::BeginReceiverBlocked() {
  if (!OnOwnThread()) return;
  std::scoped_lock lock(m_mutex);
  ++m_receiverBlocked;
  GiveUpWaitingLocked();
}

void TQtNoticeChannel::EndReceiverBlocked() {
  if (!OnOwnThread()) return;
  std::scoped_lock lock(m_mutex);
  m_receiverBlocked = std::max(m_receiverBlocked - 1, 0);
}

}  // namespace chipfeed::protocol
