/*
 * A mutex guards the receiver, the post queue and the answering flag. Each method copies what it
 * needs under the lock and calls the receiver only after releasing it, so a receiver can send or
 * post again from inside HandleNotice without a deadlock.
 */
#include "tests/support/direct_notice_channel.h"

namespace chipfeed::protocol {

void TDirectNoticeChannel::SetReceiver(TNoticeReceiver* receiver) {
  std::scoped_lock lock(m_mutex);
  m_receiver = receiver;
}

TSendResult TDirectNoticeChannel::Send(TNotice& notice) {
  TNoticeReceiver* receiver = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    // With answering off, or without a receiver, Send returns a default-constructed result instead
    // of the {true, answer} of a delivered send.
    if (!m_answering) return {};
    receiver = m_receiver;
  }
  if (receiver == nullptr) return {};
  // Called without the channel's lock: the receiver may send or post in turn.
  const int answer = receiver->HandleNotice(notice);
  return {true, answer};
}

void TDirectNoticeChannel::Post(const TNotice& notice) {
  std::scoped_lock lock(m_mutex);
  m_posted.push_back(notice);
}

std::size_t TDirectNoticeChannel::DeliverPosted() {
  std::size_t delivered = 0;
  // The lock is taken again for each notice, so a notice posted by the receiver during delivery
  // joins the queue and is delivered by this same call.
  for (;;) {
    TNotice notice;
    TNoticeReceiver* receiver = nullptr;
    {
      std::scoped_lock lock(m_mutex);
      if (m_posted.empty()) return delivered;
      notice = std::move(m_posted.front());
      m_posted.pop_front();
      receiver = m_receiver;
    }
    // With no receiver set the notice is dropped, but it is still counted as delivered.
    if (receiver != nullptr) receiver->HandleNotice(notice);
    ++delivered;
  }
}

std::size_t TDirectNoticeChannel::PostedCount() const {
  std::scoped_lock lock(m_mutex);
  return m_posted.size();
}

void TDirectNoticeChannel::SetAnswering(bool answering) {
  std::scoped_lock lock(m_mutex);
  m_answering = answering;
}

}  // namespace chipfeed::protocol
