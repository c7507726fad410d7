/*
 * Adapts Qt's event handling to the upload's loop interface. RunPending lets already queued events
 * run once. Run blocks in a private QEventLoop until Quit ends it. Each timer is a single-shot
 * QTimer owned by its wrapper.
 */
#include "app/qt_event_loop.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

#include "protocol/qt/qt_notice_channel.h"

namespace chipfeed::app {

namespace {

class TQtLoopTimer : public upload::TLoopTimer {
 public:
  explicit TQtLoopTimer(std::function<void()> action) {
    m_timer.setSingleShot(true);
    // The timer is the context object, so the action runs in the timer's thread and the connection
    // ends when the wrapper is destroyed.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(action));
  }

  // Starting an active QTimer restarts its interval, so only one timeout follows the last Start.
  void Start(std::chrono::milliseconds interval) override {
    m_timer.setInterval(interval);
    m_timer.start();
  }
  void Stop() override { m_timer.stop(); }

 private:
  QTimer m_timer;
};

}  // namespace

void TQtEventLoop::RunPending() { QCoreApplication::processEvents(); }

void TQtEventLoop::Run() { m_loop.exec(); }

void TQtEventLoop::Quit() { m_loop.quit(); }

std::unique_ptr<upload::TLoopTimer> TQtEventLoop::NewTimer(std::function<void()> action) {
  return std::make_unique<TQtLoopTimer>(std::move(action));
}

std::unique_ptr<protocol::TNoticeChannel> TQtEventLoop::NewNoticeChannel() {
  return std::make_unique<protocol::TQtNoticeChannel>();
}

}  // namespace chipfeed::app
