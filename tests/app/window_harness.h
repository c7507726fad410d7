#pragma once
// A main window wired to test doubles: a scripted port (unless a factory is given), message
// boxes and the file dialog answered by the test, and a settings file that does not exist.

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/main_window.h"
#include "tests/app/scripted_port.h"
// Failing expectations on log lines print the lines, not their bytes.
#include "tests/support/qt_print.h"

namespace chipfeed::app::test {

// Writes a small file `name` into `folder` and returns its path.
QString WriteImage(const QString& folder, const QString& name);

// Long enough for a loaded two-core machine; waits end as soon as their condition holds.
inline constexpr int kPatienceMs = 20000;

// Runs the event loop until `done` holds or patience runs out; returns whether it held.
bool RunUntil(const std::function<bool()>& done, int patienceMs = kPatienceMs);

class TWindowHarness {
 public:
  // What the window told the user, in order.
  QStringList Messages;
  QStringList Errors;
  // The file dialog's answers, in order; an empty one, or none left, cancels the dialog.
  std::deque<QString> Choices;
  // How the window set the dialog up each time it ran it.
  std::vector<TOpenDialog> Requests;
  // The next run of the dialog raises this failure instead of answering.
  std::optional<std::runtime_error> ChooserFailure;

  // An empty `lister` leaves the window the system's serial devices.
  explicit TWindowHarness(QStringList parameters = {}, TPortFactory factory = {}, QString settingsFile = {},
                          port::TPortLister lister = {});

  TfrmLoader& Window() { return *m_window; }
  // The scripted port; only when no factory was given.
  TScriptedPort& Port() { return *m_scripted; }
  // The folder the harness made for the test's files.
  QString Folder() const { return m_folder.path(); }
  // A file in Folder() with a few bytes in it.
  QString MakeFile(const QString& name) const { return WriteImage(Folder(), name); }
  // The log after the eleven usage lines and the first-show line.
  QStringList LogAfterStart() const;

 private:
  QTemporaryDir m_folder;
  TScriptedPort* m_scripted = nullptr;
  std::unique_ptr<TfrmLoader> m_window;
};

}  // namespace chipfeed::app::test
