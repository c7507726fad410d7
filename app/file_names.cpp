/*
 * Splits paths at '/' into folder, name and extension, and passes the image-kind questions to the
 * upload library as std::string.
 */
#include "app/file_names.h"

namespace chipfeed::app {

namespace {

constexpr QChar kSeparator = u'/';
constexpr QChar kExtensionDot = u'.';

}  // namespace

QString FolderPart(const QString& path) {
  const qsizetype at = path.lastIndexOf(kSeparator);
  // For example "dir/a.hex" gives "dir/", and "a.hex" gives an empty text.
  return at < 0 ? QString() : path.left(at + 1);
}

// Without a separator lastIndexOf gives -1, so mid(0) returns the whole path.
QString NamePart(const QString& path) { return path.mid(path.lastIndexOf(kSeparator) + 1); }

QString ExtensionPart(const QString& path) {
  const QString name = NamePart(path);
  const qsizetype at = name.lastIndexOf(kExtensionDot);
  // The name is taken first, so a dot in a folder name is ignored: "v1.2/a.b.eep" gives ".eep".
  return at < 0 ? QString() : name.mid(at);
}

bool IsEepromImage(const QString& path) { return upload::IsEepromImage(path.toStdString()); }

std::uint8_t HandshakeByteFor(const QString& path) { return upload::HandshakeByteFor(path.toStdString()); }

}  // namespace chipfeed::app
