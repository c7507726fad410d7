/*
 * Starts the virtual target as a child process and follows it. The command is the target's path,
 * then TargetTies()'s arguments, then the caller's options. Standard output and the event log go
 * into two TChildOutput pipes. The constructor blocks until the first output line, which is taken
 * as the device path. The waits run the event loop through RunUntil and poll the process with a
 * zero timeout. WritePortMapping writes a settings file with a single Ports entry.
 */
#include "tests/app/target_loader.h"

#include <signal.h>

#include <QFile>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/window_harness.h"
#include "tests/tools/target_ties.h"

namespace chipfeed::app::test {

namespace {
// Generous: a loaded two-core machine may take a while to start a process.
constexpr int kStartPatienceMs = 30000;
// How long Stop waits after SIGTERM before it kills the process.
constexpr std::chrono::milliseconds kStopPatience{10000};
}  // namespace

TTargetLoader::TTargetLoader(const QStringList& options) {
  std::vector<std::string> command{CHIPFEED_TARGET_PATH};
  for (const std::string& tie : target::test::TargetTies()) command.push_back(tie);
  for (const QString& option : options) command.push_back(option.toStdString());
  m_process = std::make_unique<target::test::TChildProcess>(
      command, target::test::TChildProcess::TStreams{-1, m_output.WriteEnd(), m_log.WriteEnd()});
  // Called only after the child has been created with the write ends of both pipes.
  m_output.ChildStarted();
  m_log.ChildStarted();
  if (!m_output.WaitForLine(kStartPatienceMs)) {
    throw std::runtime_error("chipfeed-target printed no device path: " + EventLog().toStdString());
  }
  // Only the first line, trimmed, is the path; any later output stays in the pipe's text.
  m_path = m_output.Text().section('\n', 0, 0).trimmed();
}

TTargetLoader::~TTargetLoader() { Stop(); }

// A zero wait only polls: a value means the process has already ended.
bool TTargetLoader::Ended() const { return m_process->WaitForExit(std::chrono::milliseconds::zero()).has_value(); }

void TTargetLoader::Stop() {
  if (Ended()) return;
  m_process->SendSignal(SIGTERM);
  // A process that ignores SIGTERM is killed and reaped, so Stop never returns with the target
  // still running.
  if (!m_process->WaitForExit(kStopPatience)) m_process->KillAndReap();
}

QString TTargetLoader::EventLog() { return m_log.Text(); }

bool TTargetLoader::WaitForEvent(const QString& text, int patienceMs) {
  // Stops early if the target ends; the log is read again afterwards, so a line logged just before
  // the end still counts.
  RunUntil([&] { return EventLog().contains(text) || Ended(); }, patienceMs);
  return EventLog().contains(text);
}

bool TTargetLoader::WaitForExit(int patienceMs) {
  return RunUntil([&] { return Ended(); }, patienceMs);
}

int TTargetLoader::ExitCode() const {
  // Both a running process and one ended by a signal give -1, so a status is read only after a
  // normal end.
  if (!Ended() || m_process->EndedBySignal()) return -1;
  return *m_process->WaitForExit(std::chrono::milliseconds::zero());
}

void TTargetLoader::Kill() { m_process->KillAndReap(); }

void WritePortMapping(const QString& settingsFile, int comNumber, const QString& devicePath) {
  QFile file(settingsFile);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + settingsFile.toStdString());
  // Latin-1 bytes, to match the encoding named in the header.
  const QByteArray xml = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Ports>\r\n"
                             "    <COM%1>%2</COM%1>\r\n  </Ports>\r\n</Configuration>\r\n")
                             .arg(comNumber)
                             .arg(devicePath)
                             .toLatin1();
  if (file.write(xml) != xml.size()) throw std::runtime_error("cannot write " + settingsFile.toStdString());
}

}  // namespace chipfeed::app::test
