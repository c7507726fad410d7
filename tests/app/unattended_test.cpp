// The real program run by a build tool: a complete command line, no screen, the port
// mapped by the settings file beside the executable. The upload starts by itself, the
// program ends by itself, and its exit status tells the tool whether the image arrived.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <string>

#include "image_files.h"
#include "target_loader.h"
#include "window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kImageSize = 5000;
constexpr unsigned kImageSeed = 3;
// Start-up, the one-second start delay, the upload and the shut-down, on a loaded machine.
constexpr int kRunPatienceMs = 60000;
constexpr int kStopPatienceMs = 10000;

// The program reads its settings beside its executable, so each test runs its own copy.
QString CopyProgramTo(const QString& folder) {
  const QString copy = QDir(folder).filePath("chipfeed");
  if (!QFile::copy(QStringLiteral(CHIPFEED_PROGRAM_PATH), copy)) throw std::runtime_error("cannot copy the program");
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
  return copy;
}

// The program as a child process, killed if a test leaves it running.
class TUnattendedRun {
 public:
  TUnattendedRun(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(folder);
    m_process.start(program, arguments);
  }
  ~TUnattendedRun() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(kStopPatienceMs);
  }
  TUnattendedRun(const TUnattendedRun&) = delete;
  TUnattendedRun& operator=(const TUnattendedRun&) = delete;

  // Runs the event loop (the target's log keeps flowing meanwhile) until the program ends.
  bool WaitForExit() {
    return RunUntil([&] { return m_process.state() == QProcess::NotRunning; }, kRunPatienceMs);
  }
  // The exit status, or -1 when the program crashed.
  int ExitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
  QStringList Lines() {
    m_output += m_process.readAllStandardOutput();
    return QString::fromLocal8Bit(m_output).split('\n', Qt::SkipEmptyParts);
  }
  QString Errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

 private:
  QProcess m_process;
  QByteArray m_output;
};

struct TUnattendedCase {
  const char* Name;
  QStringList TargetOptions;
  bool DeviceMissing;
  int ExitStatus;
  const char* Outcome;  // the log line that tells how the upload ended
};

void PrintTo(const TUnattendedCase& c, std::ostream* out) { *out << c.Name; }

class Unattended : public ::testing::TestWithParam<TUnattendedCase> {};

TEST_P(Unattended, ExitStatusTellsTheOutcome) {
  const TUnattendedCase& c = GetParam();
  QTemporaryDir folder;
  const QString program = CopyProgramTo(folder.path());
  const QByteArray image = ImageBytes(kImageSize, kImageSeed);
  const QString imagePath = QDir(folder.path()).filePath("firmware.bin");
  WriteBytes(imagePath, image);
  const QString received = QDir(folder.path()).filePath("received.bin");
  std::optional<TTargetLoader> target;
  if (!c.DeviceMissing) target.emplace(QStringList{"--output", received} + c.TargetOptions);
  WritePortMapping(QDir(folder.path()).filePath("chipfeed.xml"), 1,
                   target ? target->Path() : QDir(folder.path()).filePath("no-such-tty"));
  const auto targetSaid = [&] { return target ? target->EventLog().toStdString() : std::string(); };

  TUnattendedRun run(program, {"file=" + imagePath, "com=1", "baud=115200"}, folder.path());
  ASSERT_TRUE(run.WaitForExit()) << run.Lines().join('\n').toStdString() << targetSaid();
  const QStringList lines = run.Lines();
  const std::string report = lines.join('\n').toStdString() + '\n' + run.Errors().toStdString() + targetSaid();

  EXPECT_EQ(run.ExitCode(), c.ExitStatus) << report;
  const qsizetype executing = lines.indexOf("Executing Upload");
  EXPECT_GE(executing, 0) << report;
  EXPECT_GT(lines.indexOf(c.Outcome), executing) << report;
  EXPECT_TRUE(lines.contains("Baud set to : 115200")) << report;
  EXPECT_TRUE(lines.contains("COM port set to : COM1")) << report;
  // One finish line when a transfer ran, none when the port never opened.
  const QStringList finishes = lines.filter(QRegularExpression("^Finish code : "));
  EXPECT_EQ(finishes, c.DeviceMissing ? QStringList() : QStringList{c.Outcome}) << report;

  if (!target) return;
  ASSERT_TRUE(target->WaitForExit(kPatienceMs)) << targetSaid();
  if (c.ExitStatus == 0) {
    EXPECT_EQ(target->ExitCode(), 0) << targetSaid();
    EXPECT_TRUE(SameBytes(PaddedToBlocks(image), ReadBytes(received)));
  } else {
    EXPECT_EQ(target->ExitCode(), 1) << targetSaid();
    EXPECT_FALSE(QFile::exists(received));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unattended,
    ::testing::Values(TUnattendedCase{"ImageArrives", {}, false, 0, "Finish code : 0"},
                      TUnattendedCase{"TargetCancels", {"--cancel-block", "2"}, false, 1, "Finish code : -6005"},
                      TUnattendedCase{"DeviceMissing", {}, true, 1, "COM1 can not be opened."}),
    [](const ::testing::TestParamInfo<TUnattendedCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app::test
