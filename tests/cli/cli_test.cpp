// chipfeed-cli as a development tool runs it: a child process in a folder of its own, with the
// virtual target loader on a pseudo-terminal mapped in the settings file beside it. What the
// target got, the exit status and the log on standard output must agree, as for the window.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/app/binder_run.h"
#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"
#include "tests/app/target_reach.h"

namespace chipfeed::app::test {
namespace {

constexpr int kComNumber = 1;
constexpr int kImageSize = 3000;
constexpr unsigned kSeed = 21;
// Large and slow enough to be stopped in the middle of its transfer.
constexpr int kLargeImageSize = 40 * 1024;
const QStringList kSlowBlocks{"--reply-delay-each", "10"};

class TCliBench {
 public:
  TCliBench() {
    QDir().mkpath(ProgramFolder());
    QDir().mkpath(TempFolder());
    Program = ProgramFolder() + "/chipfeed-cli";
    if (!QFile::copy(CHIPFEED_CLI_PATH, Program)) throw std::runtime_error("cannot copy chipfeed-cli");
    QFile::setPermissions(Program, QFile::permissions(Program) | QFile::ExeOwner);
  }

  QString Root() const { return m_root.path(); }
  QString ProgramFolder() const { return m_root.path() + "/program"; }
  QString TempFolder() const { return m_root.path() + "/tmp"; }
  QString SettingsFile() const { return ProgramFolder() + "/chipfeed.xml"; }
  QString Received() const { return m_root.path() + "/received.bin"; }
  QString ImagePath() const { return m_root.path() + "/app.bin"; }

  QString Program;
  QByteArray Image = ImageBytes(kImageSize, kSeed);
  // What the target must get when it is not the image the command line names.
  std::optional<QByteArray> Expected;
  std::optional<TTargetLoader> Target;
  std::unique_ptr<TOffscreenProgram> Run;

 private:
  QTemporaryDir m_root;
};

struct TCliCase {
  const char* Name;
  QStringList TargetOptions;
  // The parameters; "$FILE" stands for the bench's image.
  QStringList Arguments;
  // Changes the image or replaces the settings file that maps the port; empty keeps both.
  std::function<void(TCliBench&)> Prepare;
  // What happens while the program runs.
  std::function<void(TCliBench&)> During;
  int ExitStatus;
  // A line of standard output (or, for exit status 2, of standard error) starts with this.
  const char* Says;
  TReach Reach;
};

void PrintTo(const TCliCase& c, std::ostream* out) { *out << c.Name; }

std::function<void(TCliBench&)> AtLine(const QString& prefix, std::function<void(TOffscreenProgram&)> action) {
  return [prefix, action](TCliBench& bench) {
    if (bench.Run->WaitForLine(prefix)) action(*bench.Run);
  };
}

void LargeImage(TCliBench& bench) { bench.Image = ImageBytes(kLargeImageSize, kSeed); }

void TerminateAtBlock3(TCliBench& bench) {
  if (bench.Target->WaitForEvent("block 3 (", kProgramPatienceMs)) bench.Run->Terminate();
}

// A copy of chipfeed-cli that carries the image as its bound entry sends that, whatever file
// the command line names.
void BoundCopy(TCliBench& bench) {
  const QString entry = bench.Root() + "/entry.bin";
  WriteBytes(entry, bench.Image);
  const QString bound = bench.Program + ".bound";
  const TBinderRun bind = RunBinder({"-o", bound, bench.Program, "-e", "-n", "fw.bin", entry});
  ASSERT_EQ(bind.Status, 0) << bind.Output.toStdString();
  QFile::remove(bench.Program);
  QFile::rename(bound, bench.Program);
  QFile::setPermissions(bench.Program, QFile::permissions(bench.Program) | QFile::ExeOwner);
  // What the command line names is another image.
  bench.Image = ImageBytes(kImageSize, kSeed + 1);
  bench.Expected = ReadBytes(entry);
}

// The window's stored values pick COM1, 115200 baud and the image; no parameter names them.
void StoredSelection(TCliBench& bench) {
  QFile file(bench.SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"
                            "  <Ports>\r\n    <COM%1>%2</COM%1>\r\n  </Ports>\r\n"
                            "  <frmLoader>\r\n    <cboCOM_ItemIndex>%3</cboCOM_ItemIndex>\r\n"
                            "    <cboBaud_ItemIndex>6</cboBaud_ItemIndex>\r\n"
                            "    <dlgOpen_FileName>%4</dlgOpen_FileName>\r\n  </frmLoader>\r\n</Configuration>\r\n")
                 .arg(kComNumber)
                 .arg(bench.Target->Path())
                 .arg(kComNumber - 1)
                 .arg(bench.ImagePath())
                 .toLatin1());
}

const QStringList kComplete{"file=$FILE", "com=1", "baud=115200"};

const TCliCase kCases[] = {
    {"DeliversTheImage", {}, kComplete, {}, {}, 0, "Finish code : 0", TReach::Image},
    {"TargetCancels", {"--cancel-block", "2"}, kComplete, {}, {}, 1, "Meaning : Cancel requested", TReach::NoImage},
    {"TerminatedDuringTheHandshake",
     {"--silent"},
     kComplete,
     {},
     AtLine("Sending #123", [](TOffscreenProgram& run) { run.Terminate(); }),
     1,
     "Loader returned : 0",
     TReach::NoImage},
    {"InterruptedDuringTheHandshake",
     {"--silent"},
     kComplete,
     {},
     AtLine("Sending #123", [](TOffscreenProgram& run) { run.Interrupt(); }),
     1,
     "Loader returned : 0",
     TReach::NoImage},
    {"TerminatedDuringTheTransfer", kSlowBlocks, kComplete, LargeImage, TerminateAtBlock3, 1, "Finish code : -6005",
     TReach::NoImage},
    {"TimeLimitEndsADeadHandshake",
     {"--silent"},
     kComplete + QStringList{"timeout=1"},
     {},
     {},
     1,
     "Timed out after 1 s",
     TReach::NoImage},
    {"StoredSelectionWithoutFileParameter",
     {},
     {"timeout=60"},
     StoredSelection,
     {},
     0,
     "Finish code : 0",
     TReach::Image},
    {"BoundCopySendsItsEntry", {}, kComplete, BoundCopy, {}, 0, "Finish code : 0", TReach::Image},
    {"NoFileIsUsage", {}, {"com=1", "baud=115200"}, {}, {}, 2, "Usage: chipfeed-cli", TReach::PortUntouched},
    {"NoParametersIsUsage", {}, {}, {}, {}, 2, "Usage: chipfeed-cli", TReach::PortUntouched},
    {"RefusedParameter", {}, {"file=$FILE", "com=99"}, {}, {}, 1, "COM port not found : COM99", TReach::PortUntouched},
};

class Cli : public ::testing::TestWithParam<TCliCase> {};

TEST_P(Cli, ExitStatusAndLogTellWhatTheTargetGot) {
  const TCliCase& c = GetParam();
  TCliBench bench;
  bench.Target.emplace(QStringList{"--output", bench.Received()} + c.TargetOptions);
  WritePortMapping(bench.SettingsFile(), kComNumber, bench.Target->Path());
  if (c.Prepare) c.Prepare(bench);
  WriteBytes(bench.ImagePath(), bench.Image);
  const QByteArray settingsBefore = ReadBytes(bench.SettingsFile());

  QStringList arguments = c.Arguments;
  arguments.replaceInStrings("$FILE", bench.ImagePath());
  bench.Run = std::make_unique<TOffscreenProgram>(bench.Program, arguments, bench.ProgramFolder(), bench.TempFolder());
  if (c.During) c.During(bench);

  const std::optional<int> status = bench.Run->WaitForEnd();
  const QStringList lines = c.ExitStatus == 2 ? bench.Run->Errors().split('\n') : bench.Run->Lines();
  const auto report = [&] { return bench.Run->Transcript().toStdString() + bench.Target->EventLog().toStdString(); };
  ASSERT_TRUE(status.has_value()) << report();
  EXPECT_EQ(*status, c.ExitStatus) << report();
  EXPECT_FALSE(lines.filter(QRegularExpression("^" + QRegularExpression::escape(c.Says))).isEmpty()) << report();
  // Success is said once, and only with exit status 0.
  EXPECT_EQ(bench.Run->Lines().filter(QRegularExpression("^Finish code : 0$")).size(), c.ExitStatus == 0 ? 1 : 0)
      << report();
  EXPECT_EQ(ReadBytes(bench.SettingsFile()), settingsBefore) << "chipfeed-cli writes no settings";

  ExpectTargetReached(c.Reach, *bench.Target, bench.Received(), bench.Expected.value_or(bench.Image), report());
}

INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCliCase>& info) { return std::string(info.param.Name); });

// The program is for machines without a desktop: not one Qt library may be among what it
// loads.
TEST(CliProgram, LoadsNoQtLibrary) {
  QProcess ldd;
  ldd.start("ldd", {CHIPFEED_CLI_PATH});
  ASSERT_TRUE(ldd.waitForFinished(kProgramPatienceMs));
  ASSERT_EQ(ldd.exitCode(), 0);
  const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
  EXPECT_TRUE(libraries.contains("libc.so")) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains("libQt", Qt::CaseInsensitive)) << libraries.toStdString();
}

}  // namespace
}  // namespace chipfeed::app::test
