/*
 * Builds a main window whose Port item reaches a device of the test's choosing through a
 * settings-file mapping, and drives and waits on uploads through the event loop. The constructor
 * writes the mapping, keeps a pointer to the port the window's factory makes, selects port and
 * baud and records every progress-bar value. Upload marks where the log stands and clears that
 * record first, so UploadLog and ProgressSteps cover only the latest upload.
 */
#include "tests/app/line_window.h"

#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>

#include "tests/app/target_loader.h"
#include "tests/app/window_controls.h"

namespace chipfeed::app::test {

TLineWindow::TLineWindow(const QString& devicePath, const QString& image, const QString& baud) {
  const QString settings = QDir(m_folder.path()).filePath(QStringLiteral("chipfeed.xml"));
  WritePortMapping(settings, kComNumber, devicePath);
  // The window owns the port; the factory keeps a plain pointer so MapPortTo and Port() reach the
  // same port later.
  auto factory = [this](const port::TPortResolver& resolver) {
    auto port = std::make_unique<port::TComPort>();
    port->SetResolver(resolver);
    m_port = port.get();
    return port;
  };
  // A single parameter selects the file without starting an unattended upload.
  m_harness = std::make_unique<TWindowHarness>(QStringList{QStringLiteral("file=") + image}, factory, settings);

  const int baudIndex = TfrmLoader::BaudItems().indexOf(baud);
  // An unknown rate gives index -1, which would leave no Baud item selected, so it throws instead.
  if (baudIndex < 0) throw std::invalid_argument("no Baud item " + baud.toStdString());
  Control<QComboBox>(Window(), "cboCOM")->setCurrentIndex(kComNumber - 1);
  Control<QComboBox>(Window(), "cboBaud")->setCurrentIndex(baudIndex);
  // The bar itself is the context object, so the connection goes with the bar; each step records
  // whether the bar was shown when its value changed.
  QObject::connect(Control<QProgressBar>(Window(), "progress"), &QProgressBar::valueChanged,
                   Control<QProgressBar>(Window(), "progress"), [this](int value) {
                     m_progressSteps.push_back({value, ProgressVisible()});
                   });
  Window().show();
}

// Replaces the port's mapping with one holding only kComNumber; it takes effect when the port is
// next opened.
void TLineWindow::MapPortTo(const QString& devicePath) {
  port::TPortResolver resolver;
  resolver.Map(kComNumber, devicePath.toStdString());
  Port().SetResolver(resolver);
}

void TLineWindow::Upload() {
  m_logMark = Window().LogLines().size();
  m_progressSteps.clear();
  Window().mnuUploadClick();
}

bool TLineWindow::WaitUntilIdle(int patienceMs) {
  return RunUntil([&] { return Window().UploadState() == TUploadState::Idle; }, patienceMs);
}

bool TLineWindow::ProgressVisible() { return Control<QProgressBar>(Window(), "progress")->isVisibleTo(&Window()); }

bool TLineWindow::CancelVisible() { return Control<QPushButton>(Window(), "cmdCancel")->isVisibleTo(&Window()); }

bool TLineWindow::WaitUntilUnderWay(int patienceMs) {
  const auto transferring = [&] { return Window().UploadState() == TUploadState::Transferring; };
  // The wait stops when the transfer leaves Transferring or has acknowledged bytes; both are
  // checked again afterwards because RunUntil's result alone does not say which happened.
  RunUntil([&] { return !transferring() || Window().Protocol1().BytesTransferred() > 0; }, patienceMs);
  return transferring() && Window().Protocol1().BytesTransferred() > 0;
}

QStringList TLineWindow::UploadLog() const { return m_harness->Window().LogLines().mid(m_logMark); }

}  // namespace chipfeed::app::test
