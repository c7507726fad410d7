// Draws the program's picture into PNG files for the desktop's icon theme, so that the
// installed icons and the window's own icon come from one drawing.
//
//   chipfeed_render_icon SIZE FILE [SIZE FILE]...

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>
#include <cstdio>

#include "app/pictures.h"

namespace {

// Far beyond any theme folder, small enough that a mistyped size cannot exhaust memory.
constexpr int kLargestSize = 1024;

int Usage() {
  std::fputs("usage: chipfeed_render_icon SIZE FILE [SIZE FILE]...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc % 2 == 0) return Usage();
  // Runs during the build, where there may be no screen; nothing is ever shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);

  for (int i = 1; i + 1 < argc; i += 2) {
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
    if (!isNumber || size < 1 || size > kLargestSize) {
      std::fprintf(stderr, "chipfeed_render_icon: not a size from 1 to %d: %s\n", kLargestSize, argv[i]);
      return Usage();
    }
    const QString file = QString::fromLocal8Bit(argv[i + 1]);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !chipfeed::app::ProgramPicture(size).save(file, "PNG")) {
      std::fprintf(stderr, "chipfeed_render_icon: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
