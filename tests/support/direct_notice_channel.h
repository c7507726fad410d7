#pragma once
// A notice channel for a program (or a test) that runs engine and receiver on one thread:
// sends reach the receiver at once on the calling thread; posts wait in a queue until
// DeliverPosted is called, as they would wait for an event loop.

#include <cstddef>
#include <deque>
#include <mutex>

#include "protocol/notice_channel.h"

namespace chipfeed::protocol {

class TDirectNoticeChannel : public TNoticeChannel {
 public:
  void SetReceiver(TNoticeReceiver* receiver) override;
  TSendResult Send(TNotice& notice) override;
  void Post(const TNotice& notice) override;
  void GiveUpPending() override {}  // a send here never waits
  void BeginReceiverBlocked() override {}
  void EndReceiverBlocked() override {}

  // Delivers queued posts in order, including those posted while delivering; returns how many.
  std::size_t DeliverPosted();
  std::size_t PostedCount() const;

  // With answering off, every send is given up as if the receiver did not respond in time.
  void SetAnswering(bool answering);

 private:
  mutable std::mutex m_mutex;
  TNoticeReceiver* m_receiver = nullptr;
  std::deque<TNotice> m_posted;
  bool m_answering = true;
};

}  // namespace chipfeed::protocol
