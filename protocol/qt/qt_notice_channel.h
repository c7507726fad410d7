#pragma once
// The notice channel of the desktop program: a QObject that lives on the user-interface
// thread (the thread that creates it) and hands the engine's notices to the receiver there.
//
//  - A send from the user-interface thread itself is handled at once.
//  - A send from another thread is queued to the user-interface thread, and the sender waits
//    at most the send time-out (1000 ms). A notice that is still queued when the wait ends is
//    never delivered; an answer that comes after it is dropped.
//  - A post is queued without waiting, from any thread.
//  - Notices are delivered in the order in which they were queued.

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/notice_channel.h"

namespace chipfeed::protocol {

class TQtNoticeChannel : public QObject, public TNoticeChannel {
  Q_OBJECT

 public:
  explicit TQtNoticeChannel(std::chrono::milliseconds sendTimeout = kSendTimeout, QObject* parent = nullptr);
  // Gives up every waiting send; queued notices are dropped.
  ~TQtNoticeChannel() override;

  void SetReceiver(TNoticeReceiver* receiver) override;
  TSendResult Send(TNotice& notice) override;
  void Post(const TNotice& notice) override;
  void GiveUpPending() override;
  void BeginReceiverBlocked() override;
  void EndReceiverBlocked() override;

 private:
  enum class TState { Queued, Delivering, Answered, GivenUp };
  struct TQueued {
    TNotice Notice;
    bool Waited = false;  // a send (someone waits for the answer) rather than a post
    TState State = TState::Queued;
    int Answer = 0;
  };

  bool OnOwnThread() const;
  void DeliverNext();
  void GiveUpWaitingLocked();

  const std::chrono::milliseconds m_sendTimeout;
  std::mutex m_mutex;
  std::condition_variable m_answered;
  std::deque<std::shared_ptr<TQueued>> m_queue;
  std::vector<std::shared_ptr<TQueued>> m_delivering;  // nested deliveries, innermost last
  TNoticeReceiver* m_receiver = nullptr;
  int m_receiverBlocked = 0;
};

}  // namespace chipfeed::protocol
