// Renders the program's windows with sample contents to PNG files, for the documentation.
//   render_windows <window> <file.png>
// Windows are drawn off screen; run with QT_QPA_PLATFORM=offscreen on a machine without one.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "../app/window_controls.h"
#include "app/about/about_window.h"
#include "app/main_window.h"
#include "protocol/status/standard_display.h"
#include "tests/protocol/fake_com_port.h"

namespace {

using chipfeed::app::test::Control;

// An XModem upload at 38400 bit/s, 89 seconds into a 24 KiB image.
QPixmap StatusWindow() {
  chipfeed::protocol::TStatusValues v;
  v.ProtocolType = 1;
  v.BlockCheckMethod = 1;
  v.FileName = "/home/dev/firmware/motor_ctrl_v2.bin";
  v.SourceSize = 24576;
  v.CurrentBlockSize = 128;
  v.BytesTransferred = 10240;
  v.BytesRemaining = 14336;
  v.BlockErrors = 0;
  v.TotalErrors = 2;
  v.TransferTicks = 1620;
  v.StartOffset = 0;
  v.LineBitRate = 38400;
  v.TransferStatus = 4700;
  v.EstimatedSeconds = 213;
  v.RemainingSeconds = 124;

  chipfeed::protocol::TStandardDisplay display;
  display.setWindowTitle(QStringLiteral("Protocol Status"));
  display.UpdateValues(v);
  return display.grab();
}

// The main window as an upload leaves it 89 seconds into the same 24 KiB image: the
// handshake in the log, Cancel and the progress bar shown.
QPixmap MainWindow() {
  QTemporaryDir folder;  // keeps the settings of this picture away from everyone else's
  chipfeed::app::TLoaderSetup setup;
  setup.PortFactory = [](const chipfeed::port::TPortResolver&) {
    return std::make_unique<chipfeed::protocol::testing::TFakeComPort>();
  };
  const QString image = folder.filePath(QStringLiteral("motor_ctrl_v2.bin"));
  QFile file(image);
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(24576, '\x5a'));
  file.close();
  setup.Parameters = {QStringLiteral("file=") + image};
  setup.SettingsFile = folder.filePath(QStringLiteral("chipfeed.xml"));
  chipfeed::app::TfrmLoader window(std::move(setup));
  window.show();
  window.AddLogLine(QStringLiteral("Sending #123 ... "));
  window.AddLogLine(QStringLiteral("Loader returned : 123"));
  Control<QPushButton>(window, "cmdCancel")->show();
  Control<QProgressBar>(window, "progress")->setMaximum(24576);
  Control<QProgressBar>(window, "progress")->setValue(10240);
  QApplication::processEvents();
  return window.grab();
}

QPixmap AboutWindow() {
  chipfeed::app::TfrmAbout form;
  form.FormShow();
  return form.grab();
}

// One entry per window the documentation shows.
const std::map<std::string, std::function<QPixmap()>> kWindows = {
    {"main", MainWindow},
    {"status", StatusWindow},
    {"about", AboutWindow},
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 || !kWindows.contains(argv[1])) {
    std::fprintf(stderr, "usage: render_windows <window> <file.png>\nwindows:");
    for (const auto& [name, render] : kWindows) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const QPixmap picture = kWindows.at(argv[1])();
  if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_windows: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
