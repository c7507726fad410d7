#include "offscreen_program.h"

#include <QProcessEnvironment>

namespace chipfeed::app::test {

namespace {
constexpr int kStopPatienceMs = 10000;
}  // namespace

TOffscreenProgram::TOffscreenProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                                     const QString& tempFolder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("TMPDIR", tempFolder);
  m_process.setProcessEnvironment(environment);
  m_process.setWorkingDirectory(workingFolder);
  m_process.start(program, arguments);
}

TOffscreenProgram::~TOffscreenProgram() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.kill();
  m_process.waitForFinished(kStopPatienceMs);
}

std::optional<int> TOffscreenProgram::WaitForEnd(int patienceMs) {
  if (m_process.error() == QProcess::FailedToStart) return std::nullopt;
  if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(patienceMs)) return std::nullopt;
  if (m_process.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return m_process.exitCode();
}

QStringList TOffscreenProgram::Lines() {
  m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
  QStringList lines = m_output.split('\n');
  // The text after the last line end is a line still being written.
  lines.removeLast();
  return lines;
}

QString TOffscreenProgram::Transcript() {
  Lines();
  m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
  return "--- standard output ---\n" + m_output + "--- standard error ---\n" + m_errors;
}

}  // namespace chipfeed::app::test
