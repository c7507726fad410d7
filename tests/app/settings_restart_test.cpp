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
#include "tests/app/offscreen_program.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

// A run that ends by itself without reaching a transfer: the unattended upload could not
// open its port.
constexpr int kUnattendedFailureStatus = 1;

class SettingsRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_program = CopyProgramTo(m_folder.path());
    // COM3 and COM5 lead nowhere, so every unattended upload ends at the port.
    const QString nowhere = QDir(m_folder.path()).filePath("no-such-device");
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray ports =
        QStringLiteral("<Configuration><Ports><COM3>%1</COM3><COM5>%1</COM5></Ports></Configuration>")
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
    TOffscreenProgram run(m_program, {"file=" + first, "com=3", "baud=115200"}, m_folder.path());
    EXPECT_EQ(run.WaitForEnd(), kUnattendedFailureStatus) << run.Transcript().toStdString();
    EXPECT_TRUE(run.Lines().contains("COM3 can not be opened.")) << run.Transcript().toStdString();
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
    TOffscreenProgram run(m_program, {}, m_folder.path());
    const std::optional<qsizetype> current = run.WaitForLine("Current selected file : ");
    ASSERT_TRUE(current.has_value()) << run.Transcript().toStdString();
    EXPECT_EQ(run.Lines()[*current], "Current selected file : " + first);
    EXPECT_FALSE(run.Lines().contains("Command line parameters are passed :"));
    run.Terminate();
    EXPECT_EQ(run.WaitForEnd(), 0) << "a terminated program ends normally";
  }
  EXPECT_GT(QFileInfo(SettingsFile()).lastModified(), longAgo) << "the values were stored on the way out";
  {
    const TSettingsFile stored = Stored();
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboCOM_ItemIndex"), 2);
    EXPECT_EQ(stored.ReadInteger("frmLoader", "cboBaud_ItemIndex"), 6);
  }

  const QString second = WriteImage(m_folder.path(), "second.bin");
  {
    TOffscreenProgram run(m_program, {"com=5", "baud=9600", "file=" + second}, m_folder.path());
    EXPECT_EQ(run.WaitForEnd(), kUnattendedFailureStatus) << run.Transcript().toStdString();
    EXPECT_TRUE(run.Lines().contains("COM5 can not be opened.")) << run.Transcript().toStdString();
  }
  const TSettingsFile stored = Stored();
  EXPECT_EQ(stored.ReadInteger("frmLoader", "cboCOM_ItemIndex"), 4);
  EXPECT_EQ(stored.ReadInteger("frmLoader", "cboBaud_ItemIndex"), 2);
  EXPECT_EQ(stored.ReadString("frmLoader", "dlgOpen_FileName"), QFile::encodeName(second).toStdString());
  EXPECT_EQ(stored.ReadString("frmLoader", "dlgOpen_InitialDir"),
            QFile::encodeName(m_folder.path() + "/").toStdString());
}

}  // namespace
}  // namespace chipfeed::app::test
