#pragma once
// The little the upload needs from the event loop of the program it runs in: letting pending
// work run while the handshake holds the thread, a single-shot timer for the time limit, and
// a notice channel that carries the transfer engine's notices onto the loop's thread. The
// window gives it Qt's loop; the command-line program a loop of its own.

#include <chrono>
#include <functional>
#include <memory>

#include "protocol/notice_channel.h"

namespace chipfeed::upload {

// Calls its action on the loop's thread when it runs out, once per start.
class TLoopTimer {
 public:
  virtual ~TLoopTimer() = default;
  // Starts it again from now when it is running already.
  virtual void Start(std::chrono::milliseconds interval) = 0;
  virtual void Stop() = 0;
};

class TEventLoop {
 public:
  virtual ~TEventLoop() = default;

  // Runs the work that is due now (posted work, timers that ran out, input that waits) once,
  // without waiting for more.
  virtual void RunPending() = 0;
  // Runs work as it comes until Quit.
  virtual void Run() = 0;
  // Called on the loop's thread, from work that Run runs: Run returns once that work is done.
  virtual void Quit() = 0;

  // The timer belongs to the loop's thread, and must be destroyed on it.
  virtual std::unique_ptr<TLoopTimer> NewTimer(std::function<void()> action) = 0;
  // A channel whose receiver runs on the loop's thread; it must be made on that thread.
  virtual std::unique_ptr<protocol::TNoticeChannel> NewNoticeChannel() = 0;
};

}  // namespace chipfeed::upload
