/*
 * Shows information and error boxes parented to the window and titled with the application's name.
 * On the offscreen platform each text goes to the fallback instead, because no one could answer a
 * modal box there.
 */
#include "app/dialog_message_sink.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <utility>

namespace chipfeed::app {

namespace {
constexpr auto kOffscreenPlatform = "offscreen";
}

TDialogMessageSink::TDialogMessageSink(QWidget* parent, TFallback fallback)
    : m_parent(parent), m_fallback(std::move(fallback)) {}

// The check is made on every call, so it always follows the platform the running application uses.
bool TDialogMessageSink::Unanswerable() { return QGuiApplication::platformName() == QLatin1String(kOffscreenPlatform); }

void TDialogMessageSink::ShowMessage(const QString& text) {
  if (Unanswerable()) {
    m_fallback(text);
    return;
  }
  // The parent is held by a QPointer, so a deleted window makes it null and the box then opens
  // without a parent.
  QMessageBox::information(m_parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void TDialogMessageSink::ShowError(const QString& text) {
  if (Unanswerable()) {
    m_fallback(text);
    return;
  }
  QMessageBox::critical(m_parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

}  // namespace chipfeed::app
