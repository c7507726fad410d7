#include "app/file_names.h"

namespace chipfeed::app {

namespace {

constexpr QChar kSeparator = u'/';
constexpr QChar kExtensionDot = u'.';
constexpr auto kEepromExtension = ".EEP";

// Only a to z change, so that no other letter can turn into "EEP".
QString AsciiUpper(QString text) {
  for (QChar& c : text) {
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  }
  return text;
}

}  // namespace

QString FolderPart(const QString& path) {
  const qsizetype at = path.lastIndexOf(kSeparator);
  return at < 0 ? QString() : path.left(at + 1);
}

QString NamePart(const QString& path) { return path.mid(path.lastIndexOf(kSeparator) + 1); }

QString ExtensionPart(const QString& path) {
  const QString name = NamePart(path);
  const qsizetype at = name.lastIndexOf(kExtensionDot);
  return at < 0 ? QString() : name.mid(at);
}

bool IsEepromImage(const QString& path) { return AsciiUpper(ExtensionPart(path)) == QLatin1String(kEepromExtension); }

std::uint8_t HandshakeByteFor(const QString& path) { return IsEepromImage(path) ? kEepromHandshake : kFlashHandshake; }

}  // namespace chipfeed::app
