/*
 * Runs chipfeed-target as a child process. Construction waits for it to start and for the first
 * line on its standard output, which is the device path. WaitForEnd gives the exit code of a
 * normal end. Stop and the destructor end it if it is still running. EventLog gathers its standard
 * error into m_log.
 */
#include "receiving_target.h"

#include <QElapsedTimer>
#include <stdexcept>

namespace chipfeed::app::test {

namespace {
// Generous: a loaded two-core machine may take a while to start or stop a process.
constexpr int kStartPatienceMs = 30000;
constexpr int kStopPatienceMs = 10000;
}  // namespace

TReceivingTarget::TReceivingTarget(const QStringList& options) {
  m_process.start(QStringLiteral(CHIPFEED_TARGET_PATH), options);
  if (!m_process.waitForStarted(kStartPatienceMs)) throw std::runtime_error("chipfeed-target did not start");
  QElapsedTimer clock;
  clock.start();
  // Each wait gets only the time left of one overall budget: after 12000 ms have passed, at most
  // 18000 more.
  while (!m_process.canReadLine()) {
    const int left = kStartPatienceMs - static_cast<int>(clock.elapsed());
    if (left <= 0 || !m_process.waitForReadyRead(left)) {
      throw std::runtime_error("chipfeed-target printed no device path: " + EventLog().toStdString());
    }
  }
  m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

TReceivingTarget::~TReceivingTarget() { Stop(); }

std::optional<int> TReceivingTarget::WaitForEnd(int patienceMs) {
  // A process that has already ended is not waited for. A crash gives nothing, like a timeout.
  if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(patienceMs)) return std::nullopt;
  if (m_process.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return m_process.exitCode();
}

void TReceivingTarget::Stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  // A polite end first. Only a process that outlives it is killed, with the same patience again.
  m_process.terminate();
  if (!m_process.waitForFinished(kStopPatienceMs)) {
    m_process.kill();
    m_process.waitForFinished(kStopPatienceMs);
  }
}

QString TReceivingTarget::EventLog() {
  // readAllStandardError drains the buffer, so the log has to build up across calls to stay whole.
  m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
  return m_log;
}

}  // namespace chipfeed::app::test
