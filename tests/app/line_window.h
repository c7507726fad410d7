#pragma once
// A main window on a real serial port whose COM number the settings file maps to a device
// of the test's choosing (a pseudo-terminal), with the upload's log and the progress bar's
// course kept for the test.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "port/com_port.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {

class TLineWindow {
 public:
  // The port the settings file maps; any would do.
  static constexpr int kComNumber = 2;

  // A window whose selected file is `image` and whose Port and Baud items are the mapped
  // port and `baud` (one of the Baud items).
  TLineWindow(const QString& devicePath, const QString& image, const QString& baud = QStringLiteral("38400"));

  TfrmLoader& Window() { return m_harness->Window(); }
  TWindowHarness& Harness() { return *m_harness; }
  port::TComPort& Port() { return *m_port; }

  // The next open of the port reaches `devicePath`, as if the user had edited the mapping.
  void MapPortTo(const QString& devicePath);

  // Upload from the File menu; returns once the transfer has started (or the command ended).
  void Upload();
  // Runs the event loop until the window is idle again; true when it is.
  bool WaitUntilIdle(int patienceMs = kPatienceMs);
  // Runs the event loop until the transfer has bytes acknowledged or has ended; true when it
  // is then still running.
  bool WaitUntilUnderWay(int patienceMs = kPatienceMs);
  // The log lines added since the last Upload began.
  QStringList UploadLog() const;

  // Every position the progress bar took since the last Upload began, and whether the bar
  // was visible at that moment.
  struct TProgressStep {
    int Value;
    bool Visible;
  };
  const std::vector<TProgressStep>& ProgressSteps() const { return m_progressSteps; }
  bool ProgressVisible();
  bool CancelVisible();

 private:
  QTemporaryDir m_folder;
  // Before the window, which reports to it until it is gone.
  std::vector<TProgressStep> m_progressSteps;
  qsizetype m_logMark = 0;
  port::TComPort* m_port = nullptr;
  std::unique_ptr<TWindowHarness> m_harness;
};

}  // namespace chipfeed::app::test
