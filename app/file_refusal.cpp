#include "app/file_refusal.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "protocol/source_file.h"

namespace chipfeed::app {

std::optional<QString> WhyFileCannotBeSent(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  struct stat status {};
  // The system itself says whether the name is too long, for the whole path (PATH_MAX) and
  // for each of its parts (NAME_MAX of the file system that holds it).
  if (::stat(bytes.constData(), &status) != 0) {
    if (errno == ENAMETOOLONG) {
      return QStringLiteral("The file name is too long for this system (%1 bytes): %2").arg(bytes.size()).arg(path);
    }
    return std::nullopt;
  }
  // The transfer holds the whole image in memory while it sends it.
  if (S_ISREG(status.st_mode) && status.st_size > protocol::kMaxImageSize) {
    return QStringLiteral("The file is too large to send (%1 bytes, at most %2): %3")
        .arg(static_cast<qint64>(status.st_size))
        .arg(protocol::kMaxImageSize)
        .arg(path);
  }
  return std::nullopt;
}

}  // namespace chipfeed::app
