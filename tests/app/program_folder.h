#pragma once
// A folder of a test's own holding a copy of the real program and a firmware image, for
// unattended runs against the virtual target: the program reads its settings file (and so
// the port mapping) from this folder.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace chipfeed::app::test {

class TProgramFolder {
 public:
  TProgramFolder(int imageSize, unsigned imageSeed);

  QString Path() const { return m_folder.path(); }
  QString File(const QString& name) const;
  const QString& Program() const { return m_program; }
  const QByteArray& Image() const { return m_image; }
  const QString& ImagePath() const { return m_imagePath; }
  // Where the virtual target is told to store what it receives.
  QString Received() const { return File(QStringLiteral("received.bin")); }
  // Maps COM`comNumber` to `devicePath` in the program's settings file.
  void MapPort(int comNumber, const QString& devicePath) const;

 private:
  QTemporaryDir m_folder;
  QString m_program;
  QByteArray m_image;
  QString m_imagePath;
};

}  // namespace chipfeed::app::test
