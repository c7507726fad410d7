/*
 * Builds a TfrmLoader around test doubles and lets tests read what it did. The port factory
 * creates a scripted port and remembers it, the message sink stores texts in the harness's
 * Messages and Errors, and the chooser serves queued Choices while recording each request.
 * Settings go to a file in the harness's folder unless one is given. RunUntil pumps Qt events in
 * 10 ms slices, WriteImage writes a four-byte image, and LogAfterStart drops the fixed start
 * lines.
 */
#include "tests/app/window_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace chipfeed::app::test {

// done() is checked once more after the loop, so a condition met at the deadline still counts as
// success.
bool RunUntil(const std::function<bool()>& done, int patienceMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < patienceMs) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

namespace {

// The window logs this many lines before any test action, and LogAfterStart skips them.
constexpr int kStartLines = 12;  // usage text and the first-show line

class TCapturedMessages : public TMessageSink {
 public:
  explicit TCapturedMessages(TWindowHarness& harness) : m_harness(harness) {}
  void ShowMessage(const QString& text) override { m_harness.Messages << text; }
  void ShowError(const QString& text) override { m_harness.Errors << text; }

 private:
  TWindowHarness& m_harness;
};

class TScriptedChooser : public TFileChooser {
 public:
  explicit TScriptedChooser(TWindowHarness& harness) : m_harness(harness) {}
  // A pending ChooserFailure is thrown once and then cleared. Each answer is taken from the front
  // of Choices, and both an empty list and an empty answer act as a cancelled dialog.
  std::optional<QString> ChooseFile(const TOpenDialog& dialog) override {
    m_harness.Requests.push_back(dialog);
    if (m_harness.ChooserFailure) {
      const std::runtime_error failure = *m_harness.ChooserFailure;
      m_harness.ChooserFailure.reset();
      throw failure;
    }
    if (m_harness.Choices.empty()) return std::nullopt;
    const QString answer = m_harness.Choices.front();
    m_harness.Choices.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }

 private:
  TWindowHarness& m_harness;
};

}  // namespace

TWindowHarness::TWindowHarness(QStringList parameters, TPortFactory factory, QString settingsFile,
                               port::TPortLister lister) {
  if (!factory) {
    // m_scripted is set only when the window calls the factory to create its port.
    factory = [this](const port::TPortResolver&) {
      auto port = std::make_unique<TScriptedPort>();
      m_scripted = port.get();
      return port;
    };
  }
  TLoaderSetup setup;
  setup.PortFactory = std::move(factory);
  setup.Parameters = std::move(parameters);
  setup.SettingsFile =
      settingsFile.isEmpty() ? QDir(m_folder.path()).filePath(QStringLiteral("chipfeed.xml")) : settingsFile;
  setup.Messages = std::make_unique<TCapturedMessages>(*this);
  setup.FileChooser = std::make_unique<TScriptedChooser>(*this);
  setup.PortLister = std::move(lister);
  // The window is built last, once the sink and chooser already refer to this harness.
  m_window = std::make_unique<TfrmLoader>(std::move(setup));
}

QString WriteImage(const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write("\x01\x02\x03\x04") != 4) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
  return path;
}

QStringList TWindowHarness::LogAfterStart() const { return m_window->LogLines().mid(kStartLines); }

}  // namespace chipfeed::app::test
