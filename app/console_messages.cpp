#include "app/console_messages.h"

#include <QtGlobal>
#include <array>

namespace chipfeed::app {
namespace {

constexpr std::array kNoisePrefixes{
    // The offscreen platform's list of what it cannot do with a window.
    "This plugin does not support ",
    // QStandardPaths picks a folder of its own and says so.
    "QStandardPaths: XDG_RUNTIME_DIR not set",
};

QtMessageHandler g_previousHandler = nullptr;

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg && IsPlatformNoise(message)) return;
  if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

}  // namespace

bool IsPlatformNoise(const QString& message) {
  for (const char* prefix : kNoisePrefixes) {
    if (message.startsWith(QLatin1String(prefix))) return true;
  }
  return false;
}

void QuietPlatformNoise() { g_previousHandler = qInstallMessageHandler(FilterMessage); }

}  // namespace chipfeed::app
