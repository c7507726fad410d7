// The real program and its settings file across restarts: each run is a copy of the program
// in a folder of the test's own, so the chipfeed.xml beside it is private to the test.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/settings/settings_file.h"
#include "window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kRunPatienceMs = 60000;
constexpr int kStopPatienceMs = 10000;
// A run that ends by itself without reaching a transfer: the unattended upload could not
// open its port.
constexpr int kUnattendedFailureStatus = 1;

QString CopyProgramTo(const QString& folder) {
  const QString copy = QDir(folder).filePath("chipfeed");
  if (!QFile::copy(QStringLiteral(CHIPFEED_PROGRAM_PATH), copy)) throw std::runtime_error("cannot copy the program");
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
  return copy;
}

// One run of the program without a screen; it is killed if the test leaves it running.
class TRun {
 public:
  TRun(const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(QFileInfo(program).absolutePath());
    m_process.start(program, arguments);
  }

  ~TRun() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(kStopPatienceMs);
  }

  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  // Reads standard output until a line starts with `prefix`; that line, or nothing.
  std::optional<QString> WaitForLine(const QString& prefix) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kRunPatienceMs) {
      while (m_process.canReadLine()) {
        QByteArray raw = m_process.readLine();
        raw.chop(1);
        m_lines << QString::fromLocal8Bit(raw);
        if (m_lines.last().startsWith(prefix)) return m_lines.last();
      }
      if (m_process.state() == QProcess::NotRunning) break;
      m_process.waitForReadyRead(100);
    }
    return std::nullopt;
  }

  // The exit status of a run that ended normally; nothing when it crashed or did not end.
  std::optional<int> WaitForExit() {
    if (!m_process.waitForFinished(kRunPatienceMs)) return std::nullopt;
    m_lines << QString::fromLocal8Bit(m_process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (m_process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return m_process.exitCode();
  }

  // SIGTERM, as a calling tool or a service manager stops the program.
  void Terminate() { m_process.terminate(); }

  QString Output() const { return m_lines.join('\n'); }
  QString Errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

 private:
  QProcess m_process;
  QStringList m_lines;
};

class SettingsRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_program = CopyProgramTo(m_folder.path());
    // COM3 and COM5 lead nowhere, so every unattended upload ends at the port.
    const QString nowhere = QDir(m_folder.path()).filePath("no-such-device");
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray ports = QStringLiteral("<Configuration><Ports><COM3>%1</COM3><COM5>%1</COM5></Ports></Configuration>")
                                 .arg(nowhere)
                                 .toLocal8Bit();
    ASSERT_EQ(file.write(ports), ports.size());
  }

  QString SettingsFile() const { return QDir(m_folder.path()).filePath("chipfeed.xml"); }

  TSettingsFile Stored() const {
    TSettingsFile stored;
    const TLoadResult loaded = stored.Load(QFile::encodeName(SettingsFile()).toStdString());
    EXPECT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
    return stored;
  }

  QTemporaryDir m_folder;
  QString m_program;
};

TEST_F(SettingsRestart, AChangeMadeInOneRunIsThereAfterARestart) {
  const QString first = WriteImage(m_folder.path(), "first image.bin");
  {
    TRun run(m_program, {"file=" + first, "com=3", "baud=115200"});
    EXPECT_EQ(run.WaitForExit(), kUnattendedFailureStatus) << run.Output().toStdString() << run.Errors().toStdString();
    EXPECT_TRUE(run.Output().contains("COM3 can not be opened.")) << run.Output().toStdString();
  }
  {
    const TSettingsFile stored = Stored();
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboCOM_ItemIndex"), 2);
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboBaud_ItemIndex"), 6);
    EXPECT_EQ(stored.ReadString("frmLoader", "dlgOpen_FileName"), QFile::encodeName(first).toStdString());
    EXPECT_TRUE(stored.ValueExists("Ports", "COM3")) << "the port mapping is kept";
  }

  // Dated back, so that the next write can be told apart from this one.
  const QDateTime longAgo = QDateTime::currentDateTime().addYears(-1);
  {
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
  }
  {
    TRun run(m_program, {});
    const std::optional<QString> current = run.WaitForLine("Current selected file : ");
    ASSERT_TRUE(current.has_value()) << run.Output().toStdString() << run.Errors().toStdString();
    EXPECT_EQ(*current, "Current selected file : " + first);
    EXPECT_FALSE(run.Output().contains("Command line parameters are passed :"));
    run.Terminate();
    EXPECT_EQ(run.WaitForExit(), 0) << "a terminated program ends normally";
  }
  EXPECT_GT(QFileInfo(SettingsFile()).lastModified(), longAgo) << "the values were stored on the way out";
  {
    const TSettingsFile stored = Stored();
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboCOM_ItemIndex"), 2);
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboBaud_ItemIndex"), 6);
  }

  const QString second = WriteImage(m_folder.path(), "second.bin");
  {
    TRun run(m_program, {"com=5", "baud=9600", "file=" + second});
    EXPECT_EQ(run.WaitForExit(), kUnattendedFailureStatus) << run.Output().toStdString() << run.Errors().toStdString();
    EXPECT_TRUE(run.Output().contains("COM5 can not be opened.")) << run.Output().toStdString();
  }
  const TSettingsFile stored = Stored();
  EXPECT_EQ(stored.ReadInteger("frmLoader", "cboCOM_ItemIndex"), 4);
  EXPECT_EQ(stored.ReadInteger("frmLoader", "cboBaud_ItemIndex"), 2);
  EXPECT_EQ(stored.ReadString("frmLoader", "dlgOpen_FileName"), QFile::encodeName(second).toStdString());
  EXPECT_EQ(stored.ReadString("frmLoader", "dlgOpen_InitialDir"), QFile::encodeName(m_folder.path() + "/").toStdString());
}

}  // namespace
}  // namespace chipfeed::app::test
