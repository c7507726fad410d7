#include "offscreen_program.h"

#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <stdexcept>

#include "window_harness.h"

namespace chipfeed::app::test {

namespace {
constexpr int kStopPatienceMs = 10000;
}  // namespace

QString CopyProgramTo(const QString& folder) {
  const QString copy = QDir(folder).filePath("chipfeed");
  if (!QFile::copy(QStringLiteral(CHIPFEED_PROGRAM_PATH), copy)) throw std::runtime_error("cannot copy the program");
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
  return copy;
}

TOffscreenProgram::TOffscreenProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                                     const QString& tempFolder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  if (!tempFolder.isEmpty()) environment.insert("TMPDIR", tempFolder);
  m_process.setProcessEnvironment(environment);
  m_process.setWorkingDirectory(workingFolder);
  m_process.start(program, arguments);
}

TOffscreenProgram::~TOffscreenProgram() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.kill();
  m_process.waitForFinished(kStopPatienceMs);
}

std::optional<qsizetype> TOffscreenProgram::WaitForLine(const QString& prefix, int patienceMs) {
  qsizetype checked = 0;
  std::optional<qsizetype> found;
  RunUntil(
      [&] {
        const QStringList lines = Lines();
        for (; checked < lines.size(); ++checked) {
          if (lines[checked].startsWith(prefix)) {
            found = checked;
            return true;
          }
        }
        return m_process.state() == QProcess::NotRunning;
      },
      patienceMs);
  if (!found) {
    // The last lines may have come with the end of the program.
    const QStringList lines = Lines();
    for (; checked < lines.size() && !found; ++checked) {
      if (lines[checked].startsWith(prefix)) found = checked;
    }
  }
  return found;
}

std::optional<int> TOffscreenProgram::WaitForEnd(int patienceMs) {
  if (m_process.error() == QProcess::FailedToStart) return std::nullopt;
  if (!RunUntil([&] { return m_process.state() == QProcess::NotRunning; }, patienceMs)) return std::nullopt;
  Lines();
  if (m_process.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return m_process.exitCode();
}

void TOffscreenProgram::Terminate() { m_process.terminate(); }

void TOffscreenProgram::Interrupt() {
  if (m_process.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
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
