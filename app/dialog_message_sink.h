#pragma once
// Message boxes on the screen. On Qt's offscreen platform nobody could ever answer a modal
// box, so the text goes to the fallback (the window's log) instead.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/message_sink.h"

namespace chipfeed::app {

class TDialogMessageSink : public TMessageSink {
 public:
  using TFallback = std::function<void(const QString&)>;

  TDialogMessageSink(QWidget* parent, TFallback fallback);

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;

  // True when message boxes cannot be answered on the running platform.
  static bool Unanswerable();

 private:
  QPointer<QWidget> m_parent;
  TFallback m_fallback;
};

}  // namespace chipfeed::app
