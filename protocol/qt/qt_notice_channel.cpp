#include "protocol/qt/qt_notice_channel.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace chipfeed::protocol {

// Work handed from any thread to the thread that made the queue. The work waits here under
// a lock instead of travelling inside Qt's event: Qt's own hand-over is invisible to thread
// checkers, the lock is not. The event only says that there is work.
class TQtNoticeChannel::TWorkQueue : public QObject {
 public:
  void Post(std::function<void()> work) {
    {
      std::scoped_lock lock(m_mutex);
      m_work.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(
        this, [this] { RunNext(); }, Qt::QueuedConnection);
  }

 private:
  void RunNext() {
    std::function<void()> work;
    {
      std::scoped_lock lock(m_mutex);
      if (m_work.empty()) return;
      work = std::move(m_work.front());
      m_work.pop_front();
    }
    work();
  }

  std::mutex m_mutex;
  std::deque<std::function<void()>> m_work;
};

TQtNoticeChannel::TQtNoticeChannel(std::chrono::milliseconds sendTimeout)
    : TQtNoticeChannel(std::make_shared<TWorkQueue>(), sendTimeout) {}

// The queue lives on the creating thread and goes with the channel; Qt drops the queued
// calls of an object that is gone, so no delivery outlives the channel.
TQtNoticeChannel::TQtNoticeChannel(const std::shared_ptr<TWorkQueue>& queue, std::chrono::milliseconds sendTimeout)
    : TLoopNoticeChannel([queue](std::function<void()> work) { queue->Post(std::move(work)); },
                         [queue] { return QThread::currentThread() == queue->thread(); }, sendTimeout) {}

}  // namespace chipfeed::protocol
