#pragma once
// Qt's event loop as the upload sees it: the handshake lets pending events run (a click on
// Cancel, a termination signal), the time limit is a QTimer, and the engine's notices reach
// the user-interface thread through the Qt notice channel.

#include <QEventLoop>

#include "upload/event_loop.h"

namespace chipfeed::app {

class TQtEventLoop : public upload::TEventLoop {
 public:
  void RunPending() override;
  void Run() override;
  void Quit() override;
  std::unique_ptr<upload::TLoopTimer> NewTimer(std::function<void()> action) override;
  std::unique_ptr<protocol::TNoticeChannel> NewNoticeChannel() override;

 private:
  QEventLoop m_loop;
};

}  // namespace chipfeed::app
