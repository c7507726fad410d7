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

#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

TEST(Program, UnattendedUploadWithABlankInThePath) {
  TTargetLoader target({});
  QTemporaryDir folder;
  const QString program = CopyProgramTo(folder.path());
  WritePortMapping(QDir(folder.path()).filePath("chipfeed.xml"), 3, target.Path());
  const QString image = WriteImage(folder.path(), "my firmware.bin");

  TOffscreenProgram run(program, {"file=" + image, "com=3"}, folder.path());
  const std::optional<qsizetype> answer = run.WaitForLine("Loader returned : ");

  ASSERT_TRUE(answer.has_value()) << run.Transcript().toStdString();
  const QStringList lines = run.Lines().mid(0, *answer + 1);
  ASSERT_EQ(lines.last(), "Loader returned : 123") << run.Transcript().toStdString();
  ASSERT_GE(lines.size(), 18);
  EXPECT_EQ(lines.first(), "Command line parameters sample:");
  EXPECT_EQ(lines.mid(11, 5),
            QStringList({"Command line parameters are passed :", "File set to : " + image, "COM port set to : COM3",
                         "Executing Upload", "Current selected file : " + image}));
  // However long the target took, every line between is an offer of the flash byte.
  const QStringList offers = lines.mid(16, lines.size() - 17);
  EXPECT_FALSE(offers.isEmpty());
  EXPECT_EQ(offers, QStringList(offers.size(), "Sending #123 ... "));
}

}  // namespace
}  // namespace chipfeed::app::test
