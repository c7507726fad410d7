#pragma once
// The notice channel of the desktop program: the engine's notices reach the receiver on the
// user-interface thread (the thread that creates the channel) through Qt's event loop, by
// the rules of TLoopNoticeChannel (a send from that thread is handled at once, one from
// another thread waits at most the send time-out, posts never wait, order is kept).

#include <chrono>
#include <memory>

#include "protocol/loop_notice_channel.h"

namespace chipfeed::protocol {

class TQtNoticeChannel : public TLoopNoticeChannel {
 public:
  explicit TQtNoticeChannel(std::chrono::milliseconds sendTimeout = kSendTimeout);

 private:
  class TWorkQueue;
  TQtNoticeChannel(const std::shared_ptr<TWorkQueue>& queue, std::chrono::milliseconds sendTimeout);
};

}  // namespace chipfeed::protocol
