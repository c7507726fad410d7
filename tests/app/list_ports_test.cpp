// `chipfeed --list-ports`, the real program in a folder of the test's own: the mapping its
// settings file gives, printed, and the program gone without a window.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>

#include "tests/app/offscreen_program.h"

namespace chipfeed::app::test {
namespace {

// Each test gets a fresh folder holding a copy of the program, a plain file, and a settings file
// mapping COM3 to that file and COM5 to a path never created; m_settings keeps the exact bytes
// written so tests can see the file was left untouched.
class ListPortsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.isValid());
    m_program = CopyProgramTo(m_folder.path());
    // A file stands in for a device file the system does not report as a serial port.
    QFile device(FolderFile("fake-device"));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    // The CRLF endings, the XML comment and the frmLoader entry are part of the bytes compared
    // later, so any rewrite of the file would show up.
    m_settings = QStringLiteral(
                     "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"
                     "  <!-- the adapter on the desk -->\r\n  <Ports>\r\n    <COM3>%1</COM3>\r\n"
                     "    <COM5>%2</COM5>\r\n  </Ports>\r\n  <frmLoader>\r\n"
                     "    <cboCOM_ItemIndex>2</cboCOM_ItemIndex>\r\n  </frmLoader>\r\n</Configuration>\r\n")
                     .arg(FolderFile("fake-device"), FolderFile("unplugged"))
                     .toLocal8Bit();
    QFile file(FolderFile("chipfeed.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(m_settings), m_settings.size());
  }

  QString FolderFile(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

  // An unreadable file gives an empty array, which then fails the comparison with m_settings.
  QByteArray SettingsBytes() const {
    QFile file(FolderFile("chipfeed.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir m_folder;
  QString m_program;
  QByteArray m_settings;
};

TEST_F(ListPortsProgram, PrintsTheDevicesAndTheMappingAndEnds) {
  TOffscreenProgram run(m_program, {"--list-ports"}, m_folder.path());
  ASSERT_EQ(run.WaitForEnd(), 0) << run.Transcript().toStdString();

  const QStringList lines = run.Lines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.first().startsWith("Detected serial devices:")) << run.Transcript().toStdString();
  const qsizetype heading = lines.indexOf("Port mapping:");
  ASSERT_GE(heading, 1) << run.Transcript().toStdString();
  // The mapping is the last thing printed: no window's log follows it.
  ASSERT_EQ(lines.size(), heading + 17) << run.Transcript().toStdString();
  for (int number = 1; number <= 16; ++number) {
    EXPECT_TRUE(lines[heading + number].startsWith(QStringLiteral("  COM%1 -> ").arg(number)))
        << lines[heading + number].toStdString();
  }
  // COM1 has no mapping in the file, so it falls back to /dev/ttyS0 marked as the default.
  EXPECT_TRUE(lines[heading + 1].startsWith("  COM1 -> /dev/ttyS0 (default): "));
  // COM3's plain file exists but is not reported as a serial port; COM5's path does not exist at
  // all.
  EXPECT_EQ(lines[heading + 3],
            "  COM3 -> " + FolderFile("fake-device") + " (chipfeed.xml): not detected, but the file exists");
  EXPECT_EQ(lines[heading + 5], "  COM5 -> " + FolderFile("unplugged") + " (chipfeed.xml): not present");

  EXPECT_EQ(SettingsBytes(), m_settings) << "listing writes nothing";
  // Only the copied program, the settings file and the fake device may be in the folder: listing
  // adds no file.
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
            QStringList({"chipfeed", "chipfeed.xml", "fake-device"}));
}

// A window could not even be made here: Qt ends a GUI program whose platform it cannot load.
TEST_F(ListPortsProgram, NeedsNoDisplay) {
  // A platform that cannot be loaded would end a program that makes a window, so a zero exit with
  // the mapping printed shows listing makes none.
  TOffscreenProgram run(m_program, {"--list-ports"}, m_folder.path(), {}, {"QT_QPA_PLATFORM=no-such-platform"});
  EXPECT_EQ(run.WaitForEnd(), 0) << run.Transcript().toStdString();
  EXPECT_TRUE(run.Lines().contains("Port mapping:")) << run.Transcript().toStdString();
}

TEST_F(ListPortsProgram, HelpTellsTheParametersTheExitStatusAndWhereTheSettingsAre) {
  // Both spellings must give the full help: every key somewhere in the output, the settings file's
  // path as the last line, and nothing on standard error.
  for (const char* option : {"--help", "-h"}) {
    TOffscreenProgram run(m_program, {option}, m_folder.path(), {}, {"QT_QPA_PLATFORM=no-such-platform"});
    ASSERT_EQ(run.WaitForEnd(), 0) << run.Transcript().toStdString();
    const QStringList lines = run.Lines();
    ASSERT_FALSE(lines.isEmpty()) << option;
    EXPECT_TRUE(lines.first().startsWith("Usage: chipfeed ")) << run.Transcript().toStdString();
    for (const char* key : {"file=PATH", "com=N", "baud=RATE", "timeout=SECONDS", "Exit status", "/dev/ttyS<n-1>"}) {
      EXPECT_TRUE(run.Transcript().contains(QLatin1String(key))) << key << "\n" << run.Transcript().toStdString();
    }
    EXPECT_EQ(lines.last(), "Settings file: " + FolderFile("chipfeed.xml"));
    EXPECT_TRUE(run.Errors().isEmpty()) << run.Errors().toStdString();
  }
  // Neither help run rewrote the settings file.
  EXPECT_EQ(SettingsBytes(), m_settings);
}

TEST_F(ListPortsProgram, VersionIsOneLine) {
  TOffscreenProgram run(m_program, {"--version"}, m_folder.path(), {}, {"QT_QPA_PLATFORM=no-such-platform"});
  ASSERT_EQ(run.WaitForEnd(), 0) << run.Transcript().toStdString();
  ASSERT_EQ(run.Lines().size(), 1) << run.Transcript().toStdString();
  // Four dot-separated numbers after the program name, and nothing else on the line.
  EXPECT_TRUE(QRegularExpression("^chipfeed [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$").match(run.Lines().first()).hasMatch())
      << run.Lines().first().toStdString();
}

}  // namespace
}  // namespace chipfeed::app::test
