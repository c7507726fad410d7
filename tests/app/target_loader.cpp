#include "target_loader.h"

#include <QElapsedTimer>
#include <QFile>
#include <stdexcept>

#include "window_harness.h"

namespace chipfeed::app::test {

namespace {
// Generous: a loaded two-core machine may take a while to start a process.
constexpr int kStartPatienceMs = 30000;
constexpr int kStopPatienceMs = 10000;
}  // namespace

TTargetLoader::TTargetLoader(const QStringList& options) {
  m_process.start(QStringLiteral(CHIPFEED_TARGET_PATH), options);
  if (!m_process.waitForStarted(kStartPatienceMs)) throw std::runtime_error("chipfeed-target did not start");
  QElapsedTimer clock;
  clock.start();
  while (!m_process.canReadLine()) {
    const int left = kStartPatienceMs - static_cast<int>(clock.elapsed());
    if (left <= 0 || !m_process.waitForReadyRead(left)) {
      throw std::runtime_error("chipfeed-target printed no device path: " + EventLog().toStdString());
    }
  }
  m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

TTargetLoader::~TTargetLoader() { Stop(); }

void TTargetLoader::Stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(kStopPatienceMs)) {
    m_process.kill();
    m_process.waitForFinished(kStopPatienceMs);
  }
}

QString TTargetLoader::EventLog() {
  m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
  return m_log;
}

bool TTargetLoader::WaitForEvent(const QString& text, int patienceMs) {
  RunUntil([&] { return EventLog().contains(text) || m_process.state() == QProcess::NotRunning; }, patienceMs);
  return EventLog().contains(text);
}

bool TTargetLoader::WaitForExit(int patienceMs) {
  return RunUntil([&] { return m_process.state() == QProcess::NotRunning; }, patienceMs);
}

int TTargetLoader::ExitCode() const {
  if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit) return -1;
  return m_process.exitCode();
}

void TTargetLoader::Kill() {
  m_process.kill();
  m_process.waitForFinished(kStopPatienceMs);
}

void WritePortMapping(const QString& settingsFile, int comNumber, const QString& devicePath) {
  QFile file(settingsFile);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + settingsFile.toStdString());
  const QByteArray xml = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Ports>\r\n"
                             "    <COM%1>%2</COM%1>\r\n  </Ports>\r\n</Configuration>\r\n")
                             .arg(comNumber)
                             .arg(devicePath)
                             .toLatin1();
  if (file.write(xml) != xml.size()) throw std::runtime_error("cannot write " + settingsFile.toStdString());
}

}  // namespace chipfeed::app::test
