// The real program, started the way a development tool starts it: a complete command line
// whose file path holds a blank, without a screen, following what it does on its standard
// output.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "target_loader.h"
#include "window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kPatienceMs = 60000;
constexpr int kStopPatienceMs = 10000;

// The program reads its port mapping beside its executable, so it runs from a copy in a
// folder of the test's own.
QString CopyProgramTo(const QString& folder) {
  const QString copy = QDir(folder).filePath("chipfeed");
  if (!QFile::copy(QStringLiteral(CHIPFEED_PROGRAM_PATH), copy)) throw std::runtime_error("cannot copy the program");
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
  return copy;
}

class TProgramRun {
 public:
  TProgramRun(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workingFolder);
    m_process.start(program, arguments);
  }

  ~TProgramRun() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(kStopPatienceMs);
  }

  // Reads standard output line by line until a line starts with `prefix`; returns every
  // line read so far.
  QStringList ReadUntil(const QString& prefix) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
      while (m_process.canReadLine()) {
        QByteArray raw = m_process.readLine();
        raw.chop(1);
        m_lines << QString::fromLocal8Bit(raw);
        if (m_lines.last().startsWith(prefix)) return m_lines;
      }
      if (m_process.state() == QProcess::NotRunning) break;
      m_process.waitForReadyRead(100);
    }
    return m_lines;
  }

  QString Errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

 private:
  QProcess m_process;
  QStringList m_lines;
};

TEST(Program, UnattendedUploadWithABlankInThePath) {
  TTargetLoader target({});
  QTemporaryDir folder;
  const QString program = CopyProgramTo(folder.path());
  WritePortMapping(QDir(folder.path()).filePath("chipfeed.xml"), 3, target.Path());
  const QString image = WriteImage(folder.path(), "my firmware.bin");

  TProgramRun run(program, {"file=" + image, "com=3"}, folder.path());
  const QStringList lines = run.ReadUntil("Loader returned : ");

  ASSERT_FALSE(lines.isEmpty()) << run.Errors().toStdString();
  ASSERT_EQ(lines.last(), "Loader returned : 123") << lines.join('\n').toStdString() << run.Errors().toStdString();
  ASSERT_GE(lines.size(), 18);
  EXPECT_EQ(lines.first(), "Command line parameters sample:");
  EXPECT_EQ(lines.mid(11, 5), QStringList({"Command line parameters are passed :", "File set to : " + image,
                                           "COM port set to : COM3", "Executing Upload",
                                           "Current selected file : " + image}));
  // However long the target took, every line between is an offer of the flash byte.
  const QStringList offers = lines.mid(16, lines.size() - 17);
  EXPECT_FALSE(offers.isEmpty());
  EXPECT_EQ(offers, QStringList(offers.size(), "Sending #123 ... "));
}

}  // namespace
}  // namespace chipfeed::app::test
