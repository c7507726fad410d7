#pragma once
// A notice channel for any loop that can run posted work on its thread (see
// protocol/notice_channel.h for what a channel promises):
//
//  - A send from the loop's thread itself is handled at once.
//  - A send from another thread is posted to the loop, and the sender waits at most the send
//    time-out. A notice that is still queued when the wait ends is never delivered; an answer
//    that comes after it is dropped.
//  - A post is queued without waiting, from any thread.
//  - Notices are delivered in the order in which they were queued.

#include <chrono>
#include <functional>
#include <memory>

#include "protocol/notice_channel.h"

namespace chipfeed::protocol {

// Runs `work` on the loop's thread later, from any thread.
using TPostToLoop = std::function<void(std::function<void()> work)>;
// True on the loop's thread.
using TOnLoopThread = std::function<bool()>;

class TLoopNoticeChannel : public TNoticeChannel {
 public:
  // `post` and `onLoopThread` must stay usable as long as the channel and work it posted
  // live; work posted for a channel that is gone does nothing.
  TLoopNoticeChannel(TPostToLoop post, TOnLoopThread onLoopThread,
                     std::chrono::milliseconds sendTimeout = kSendTimeout);
  // Gives up every waiting send; queued notices are dropped.
  ~TLoopNoticeChannel() override;

  TLoopNoticeChannel(const TLoopNoticeChannel&) = delete;
  TLoopNoticeChannel& operator=(const TLoopNoticeChannel&) = delete;

  void SetReceiver(TNoticeReceiver* receiver) override;
  TSendResult Send(TNotice& notice) override;
  void Post(const TNotice& notice) override;
  void GiveUpPending() override;
  void BeginReceiverBlocked() override;
  void EndReceiverBlocked() override;

 private:
  struct TShared;

  TPostToLoop m_post;
  TOnLoopThread m_onLoopThread;
  const std::chrono::milliseconds m_sendTimeout;
  // Shared with the work posted to the loop, which may run after the channel is gone.
  std::shared_ptr<TShared> m_shared;
};

}  // namespace chipfeed::protocol
