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

#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/program_folder.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kImageSize = 5000;
constexpr unsigned kImageSeed = 3;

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
  const TProgramFolder folder(kImageSize, kImageSeed);
  const QString received = folder.Received();
  std::optional<TTargetLoader> target;
  if (!c.DeviceMissing) target.emplace(QStringList{"--output", received} + c.TargetOptions);
  folder.MapPort(1, target ? target->Path() : folder.File("no-such-tty"));
  const auto targetSaid = [&] { return target ? target->EventLog().toStdString() : std::string(); };

  TOffscreenProgram run(folder.Program(), {"file=" + folder.ImagePath(), "com=1", "baud=115200"}, folder.Path());
  const std::optional<int> status = run.WaitForEnd();
  const QStringList lines = run.Lines();
  const std::string report = run.Transcript().toStdString() + targetSaid();

  ASSERT_TRUE(status.has_value()) << report;
  EXPECT_EQ(*status, c.ExitStatus) << report;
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
    EXPECT_TRUE(SameBytes(PaddedToBlocks(folder.Image()), ReadBytes(received)));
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
