/*
 * Builds a test folder with a copy of the program and a firmware image beside it. MapPort edits
 * the mapping in the chipfeed.xml that the copied program reads.
 */
#include "tests/app/program_folder.h"

#include <QDir>

#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"

namespace chipfeed::app::test {

// The members are set up in the order the header declares them, so m_folder exists before
// CopyProgramTo uses its path, and m_image is filled before it is written.
TProgramFolder::TProgramFolder(int imageSize, unsigned imageSeed)
    : m_program(CopyProgramTo(m_folder.path())),
      m_image(ImageBytes(imageSize, imageSeed)),
      m_imagePath(File(QStringLiteral("firmware.bin"))) {
  WriteBytes(m_imagePath, m_image);
}

QString TProgramFolder::File(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

void TProgramFolder::MapPort(int comNumber, const QString& devicePath) const {
  WritePortMapping(File(QStringLiteral("chipfeed.xml")), comNumber, devicePath);
}

}  // namespace chipfeed::app::test
