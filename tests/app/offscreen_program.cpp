/*
 * Runs the built program as a child process on Qt's offscreen platform, with its standard output
 * and standard error each piped into a TChildOutput, and lets a test wait on it by spinning the Qt
 * event loop through RunUntil. The constructor builds the command and its environment and starts
 * the child; a start failure is kept as text instead of thrown, so m_process stays null,
 * WaitForLine stops at its first poll and WaitForEnd gives nothing at once. Lines, Errors and
 * Transcript read what the two pipes have collected so far.
 */
#include "tests/app/offscreen_program.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/window_harness.h"

namespace chipfeed::app::test {

QString CopyProgramTo(const QString& folder) {
  const QString copy = QDir(folder).filePath("chipfeed");
  // QFile::copy does not overwrite an existing file, so a folder that already holds a "chipfeed"
  // makes this throw.
  if (!QFile::copy(QStringLiteral(CHIPFEED_PROGRAM_PATH), copy)) throw std::runtime_error("cannot copy the program");
  // Adds owner execute to whatever permissions the copy got, so the copy can be started.
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
  return copy;
}

TOffscreenProgram::TOffscreenProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                                     const QString& tempFolder, const QStringList& environment) {
  std::vector<std::string> command{program.toStdString()};
  for (const QString& argument : arguments) command.push_back(argument.toStdString());
  // The child's environment list starts with the offscreen platform entry; TMPDIR and the caller's
  // entries are added after it.
  target::test::TChildProcess::TSurroundings surroundings{workingFolder.toStdString(), {"QT_QPA_PLATFORM=offscreen"}};
  if (!tempFolder.isEmpty()) surroundings.Environment.push_back("TMPDIR=" + tempFolder.toStdString());
  for (const QString& entry : environment) {
    // An entry of a name given above takes its place, so that the child sees only one.
    const std::string text = entry.toStdString();
    // The name keeps its '=', so "TMPDIR=/x" gives "TMPDIR=" and removes "TMPDIR=..." but not an
    // entry such as "TMPDIRS=...".
    const std::string name = text.substr(0, text.find('=') + 1);
    std::erase_if(surroundings.Environment, [&](const std::string& e) { return e.starts_with(name); });
    surroundings.Environment.push_back(text);
  }
  try {
    m_process = std::make_unique<target::test::TChildProcess>(
        command, target::test::TChildProcess::TStreams{-1, m_output.WriteEnd(), m_errors.WriteEnd()}, surroundings);
  } catch (const std::runtime_error& failure) {
    m_startFailure = QString::fromStdString(failure.what());
  }
  m_output.ChildStarted();
  m_errors.ChildStarted();
}

TOffscreenProgram::~TOffscreenProgram() = default;

bool TOffscreenProgram::Ended() const {
  // A zero timeout only polls; with no process this is always false.
  return m_process && m_process->WaitForExit(std::chrono::milliseconds::zero()).has_value();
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
        // Stops waiting once the program has ended or never started, so a missing line does not
        // cost the whole patience.
        return !m_process || Ended();
      },
      patienceMs);
  // After a timeout or an end, one more read looks at lines that arrived with the end of the
  // program.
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
  if (!m_process) return std::nullopt;
  if (!RunUntil([&] { return Ended(); }, patienceMs)) return std::nullopt;
  Lines();
  // A program ended by a signal gives nothing, like one that is still running.
  if (m_process->EndedBySignal()) return std::nullopt;
  return m_process->WaitForExit(std::chrono::milliseconds::zero());
}

void TOffscreenProgram::Terminate() {
  if (m_process) m_process->SendSignal(SIGTERM);
}

void TOffscreenProgram::Interrupt() {
  if (m_process) m_process->SendSignal(SIGINT);
}

QStringList TOffscreenProgram::Lines() {
  // Example: "a\nb\n" splits to "a", "b" and "", and "a\nb" to "a" and "b"; dropping the last
  // element leaves "a", "b" in the first case and only "a" in the second. Empty text leaves an
  // empty list.
  QStringList lines = m_output.Text().split('\n');
  // The text after the last line end is a line still being written.
  lines.removeLast();
  return lines;
}

QString TOffscreenProgram::Errors() { return m_errors.Text(); }

QString TOffscreenProgram::Transcript() {
  QString transcript = "--- standard output ---\n" + m_output.Text() + "--- standard error ---\n" + m_errors.Text();
  // The not-started part appears only when the constructor caught a start failure.
  if (!m_startFailure.isEmpty()) transcript += "--- not started ---\n" + m_startFailure + "\n";
  return transcript;
}

}  // namespace chipfeed::app::test
