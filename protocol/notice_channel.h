#pragma once
// How the transfer engine reports to the protocol component. The engine runs on whatever
// thread calls its handler (the port's dispatcher, or the user-interface thread for the first
// call and for a cancel), while every protocol event must be raised on the user-interface
// thread. A channel carries the engine's notices to that thread:
//
//  - Send waits for the receiver's answer. On the receiving thread itself the notice is
//    handled at once. From another thread the sender waits a bounded time and then gives the
//    notice up; a notice given up is never delivered afterwards, and an answer that comes too
//    late is dropped.
//  - Post queues a notice without waiting (the finish notice), also on the receiving thread,
//    so that its handler never runs inside the engine or inside a port operation.
//  - Notices reach the receiver in the order they were sent or posted.
//
// The handler holds the transfer's lock while it sends, and a cancel waits for that lock on
// the user-interface thread; the bound on every send is what keeps the two from deadlocking.
// A receiving thread that is about to block (a cancel waiting for the lock, a port being
// closed) declares it with TReceiverBlocked: sends that wait for it are given up at once
// instead of running into the full time-out.

#include <chrono>
#include <string>

namespace chipfeed::protocol {

// Notice numbers (the message numbers of the original notice window).
enum class TNoticeKind : unsigned {
  Status = 32277,      // Code: status options (1 first, 2 last, 0 otherwise)
  Log = 32278,         // Code: log code
  NextFile = 32279,    // answer 1 and FileName set when the receiver names a file
  AcceptFile = 32280,  // receive side only
  Finish = 32281,      // Code: result of the transfer; always posted
  Resume = 32282,      // receive side only
  Error = 32283,       // Code: result code of the error
};

struct TNotice {
  TNoticeKind Kind = TNoticeKind::Status;
  int Code = 0;
  std::string FileName;  // the receiver's answer to a next-file request
};

struct TSendResult {
  bool Delivered = false;  // false: given up (time-out, receiver blocked, no receiver)
  int Answer = 0;
};

class TNoticeReceiver {
 public:
  virtual ~TNoticeReceiver() = default;
  // Called on the receiving thread; the result is the sender's answer.
  virtual int HandleNotice(TNotice& notice) = 0;
};

class TNoticeChannel {
 public:
  static constexpr std::chrono::milliseconds kSendTimeout{1000};

  virtual ~TNoticeChannel() = default;

  virtual void SetReceiver(TNoticeReceiver* receiver) = 0;

  // Delivers the notice and waits for the answer; on success the receiver's changes to the
  // notice (a next-file name) are copied back into `notice`.
  virtual TSendResult Send(TNotice& notice) = 0;

  // Queues the notice; never waits.
  virtual void Post(const TNotice& notice) = 0;

  // Gives up every send that is waiting now. Posted notices stay queued.
  virtual void GiveUpPending() = 0;

  // Called on the receiving thread before and after it blocks. In between, waiting sends
  // from other threads are given up and new ones return at once without being delivered.
  // Calls on any other thread change nothing. Nesting is allowed.
  virtual void BeginReceiverBlocked() = 0;
  virtual void EndReceiverBlocked() = 0;

  class TReceiverBlocked {
   public:
    explicit TReceiverBlocked(TNoticeChannel* channel) : m_channel(channel) {
      if (m_channel != nullptr) m_channel->BeginReceiverBlocked();
    }
    ~TReceiverBlocked() {
      if (m_channel != nullptr) m_channel->EndReceiverBlocked();
    }
    TReceiverBlocked(const TReceiverBlocked&) = delete;
    TReceiverBlocked& operator=(const TReceiverBlocked&) = delete;

   private:
    TNoticeChannel* m_channel = nullptr;
  };
};

}  // namespace chipfeed::protocol
