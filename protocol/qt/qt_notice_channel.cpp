#include "protocol/qt/qt_notice_channel.h"

#include <QMetaObject>
#include <QThread>

#include <functional>
#include <utility>

namespace chipfeed::protocol {

TQtNoticeChannel::TQtNoticeChannel(std::chrono::milliseconds sendTimeout)
    : TQtNoticeChannel(std::make_shared<QObject>(), sendTimeout) {}

// The context object lives on the creating thread and goes with the channel; Qt drops the
// queued calls of a context that is gone, so no delivery outlives the channel.
TQtNoticeChannel::TQtNoticeChannel(const std::shared_ptr<QObject>& context, std::chrono::milliseconds sendTimeout)
    : TLoopNoticeChannel(
          [context](std::function<void()> work) {
            QMetaObject::invokeMethod(context.get(), std::move(work), Qt::QueuedConnection);
          },
          [context] { return QThread::currentThread() == context->thread(); }, sendTimeout) {}

}  // namespace chipfeed::protocol
