// chipfeed-cli.exe, the Windows build, under Wine: Wine's COM5 is a link to the virtual
// target's pseudo-terminal, so the Win32 serial backend drives a real line. Each run has a
// Wine prefix of its own, in its own folder; the prefix's server is ended with the run.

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

#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"
#include "tests/app/target_reach.h"

namespace chipfeed::app::test {
namespace {

constexpr int kImageSize = 3000;
constexpr unsigned kSeed = 33;
// Making a prefix starts Wine's services for the first time: slow on a loaded machine.
constexpr int kWineBootPatienceMs = 240000;
// How long the target keeps a first upload waiting for its handshake's answer while a
// second is started and refused: a Wine program's start on a loaded machine, many times.
constexpr int kHeldHandshakeMs = 20000;

// A Windows path for a file of this machine: Wine shows the root as drive Z.
QString WindowsPath(const QString& path) { return "Z:" + QString(path).replace('/', '\\'); }

class TWineBench {
 public:
  TWineBench() {
    QDir().mkpath(ProgramFolder());
    Program = ProgramFolder() + "/chipfeed-cli.exe";
    if (!QFile::copy(CHIPFEED_CLI_EXE, Program)) throw std::runtime_error("cannot copy chipfeed-cli.exe");
  }

  ~TWineBench() {
    // Ends the server of this prefix only (never anything found by name).
    if (m_booted) RunWineTool(CHIPFEED_WINESERVER_PATH, {"-k"});
  }

  QString Root() const { return m_root.path(); }
  QString Prefix() const { return m_root.path() + "/wine"; }
  QString ProgramFolder() const { return m_root.path() + "/program"; }
  QString Received() const { return m_root.path() + "/received.bin"; }
  QString ImagePath() const { return m_root.path() + "/app.bin"; }
  QStringList Environment() const {
    return {"WINEPREFIX=" + Prefix(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree=;mshtml="};
  }

  // Makes the prefix and links its COM5 to `device`; false (with the tool's words in
  // `failure`) when Wine could not be set up.
  bool Prepare(const QString& device, std::string& failure) {
    m_booted = true;
    if (!RunWineTool(CHIPFEED_WINEBOOT_PATH, {"-i"}, &failure)) return false;
    const QString link = Prefix() + "/dosdevices/com5";
    QFile::remove(link);
    if (!QFile::link(device, link)) {
      failure = "cannot link " + link.toStdString();
      return false;
    }
    return true;
  }

  // Runs a Windows program of the build under Wine.
  std::unique_ptr<TOffscreenProgram> Start(const QString& program, const QStringList& arguments) const {
    return std::make_unique<TOffscreenProgram>(CHIPFEED_WINE_PATH, QStringList{program} + arguments, ProgramFolder(),
                                               Root(), Environment());
  }

  QString Program;
  QByteArray Image = ImageBytes(kImageSize, kSeed);
  std::optional<QByteArray> Expected;

 private:
  bool RunWineTool(const QString& tool, const QStringList& arguments, std::string* failure = nullptr) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : Environment()) environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    const bool ended = process.waitForFinished(kWineBootPatienceMs);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    if (!ended) process.kill();
    if (failure != nullptr) *failure = (tool + " failed: " + QString::fromLocal8Bit(process.readAll())).toStdString();
    return false;
  }

  QTemporaryDir m_root;
  bool m_booted = false;
};

// A copy of chipfeed-cli.exe that chipfeed-bind.exe gave the image as its entry sends that,
// whatever file the command line names.
void BoundCopy(TWineBench& bench) {
  const QString entry = bench.Root() + "/entry.bin";
  WriteBytes(entry, bench.Image);
  const QString bound = bench.ProgramFolder() + "/flasher.exe";
  const QString binder = bench.ProgramFolder() + "/chipfeed-bind.exe";
  ASSERT_TRUE(QFile::copy(CHIPFEED_BIND_EXE, binder));
  auto bind = bench.Start(binder, {"-o", WindowsPath(bound), WindowsPath(bench.Program), "-e", "-l", "9", "-n",
                                   "fw.bin", WindowsPath(entry)});
  ASSERT_EQ(bind->WaitForEnd(), std::optional<int>(0)) << bind->Transcript().toStdString();
  bench.Program = bound;
  bench.Image = ImageBytes(kImageSize, kSeed + 1);
  bench.Expected = ReadBytes(entry);
}

struct TWineCase {
  const char* Name;
  QStringList TargetOptions;
  std::function<void(TWineBench&)> Prepare;
  int ExitStatus;
  const char* Says;
  TReach Reach;
};

void PrintTo(const TWineCase& c, std::ostream* out) { *out << c.Name; }

const TWineCase kCases[] = {
    {"DeliversTheImage", {}, {}, 0, "Finish code : 0", TReach::Image},
    {"TargetCancels", {"--cancel-block", "2"}, {}, 1, "Meaning : Cancel requested", TReach::NoImage},
    {"BoundCopySendsItsEntry", {}, BoundCopy, 0, "Finish code : 0", TReach::Image},
};

class WineCli : public ::testing::TestWithParam<TWineCase> {};

TEST_P(WineCli, ExitStatusAndLogTellWhatTheTargetGot) {
  const TWineCase& c = GetParam();
  TWineBench bench;
  TTargetLoader target(QStringList{"--output", bench.Received()} + c.TargetOptions);
  std::string failure;
  ASSERT_TRUE(bench.Prepare(target.Path(), failure)) << failure;
  if (c.Prepare) c.Prepare(bench);
  ASSERT_FALSE(HasFatalFailure());
  WriteBytes(bench.ImagePath(), bench.Image);

  auto run = bench.Start(bench.Program, {"file=" + WindowsPath(bench.ImagePath()), "com=5", "baud=115200"});
  const std::optional<int> status = run->WaitForEnd();
  const auto report = [&] { return run->Transcript().toStdString() + target.EventLog().toStdString(); };
  ASSERT_TRUE(status.has_value()) << report();
  EXPECT_EQ(*status, c.ExitStatus) << report();
  const QStringList lines = run->Lines();
  EXPECT_FALSE(lines.filter(QRegularExpression("^" + QRegularExpression::escape(c.Says))).isEmpty()) << report();
  EXPECT_EQ(lines.filter(QRegularExpression("^Finish code : 0\\r?$")).size(), c.ExitStatus == 0 ? 1 : 0) << report();
  // A pseudo-terminal has no modem lines; that is no news to the user.
  EXPECT_TRUE(lines.filter("The target was not reset").isEmpty()) << report();

  ExpectTargetReached(c.Reach, target, bench.Received(), bench.Expected.value_or(bench.Image), report());
}

INSTANTIATE_TEST_SUITE_P(Cases, WineCli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TWineCase>& info) { return std::string(info.param.Name); });

// Not every Windows driver refuses a second opener of a port, and Wine's does not: a second
// upload must still keep off the line an upload is using, and say so.
TEST(WineCliSecondUpload, IsRefusedWhileTheFirstGoesOnToDeliverItsImage) {
  TWineBench bench;
  TTargetLoader target({"--output", bench.Received(), "--reply-delay", QString::number(kHeldHandshakeMs)});
  std::string failure;
  ASSERT_TRUE(bench.Prepare(target.Path(), failure)) << failure;
  WriteBytes(bench.ImagePath(), bench.Image);
  const QStringList arguments{"file=" + WindowsPath(bench.ImagePath()), "com=5", "baud=115200"};

  auto first = bench.Start(bench.Program, arguments);
  ASSERT_TRUE(first->WaitForLine("Sending #123")) << first->Transcript().toStdString();
  auto second = bench.Start(bench.Program, arguments);
  const std::optional<int> secondStatus = second->WaitForEnd();
  const auto report = [&] {
    return "first:\n" + first->Transcript().toStdString() + "second:\n" + second->Transcript().toStdString() +
           "target:\n" + target.EventLog().toStdString();
  };
  ASSERT_TRUE(secondStatus.has_value()) << report();
  // Only a refusal while the first still waited for its answer shows anything.
  ASSERT_FALSE(target.EventLog().contains("handshake answered")) << "the second upload ended too late\n" << report();
  EXPECT_EQ(*secondStatus, 1) << report();
  const QStringList secondLines = second->Lines();
  EXPECT_FALSE(secondLines.filter(QRegularExpression("^COM5 \\(.*\\): in use by another program")).isEmpty())
      << report();
  EXPECT_TRUE(secondLines.filter("Sending #").isEmpty()) << report();
  EXPECT_TRUE(secondLines.filter("Finish code : 0").isEmpty()) << report();

  EXPECT_EQ(first->WaitForEnd(), std::optional<int>(0)) << report();
  EXPECT_EQ(first->Lines().filter(QRegularExpression("^Finish code : 0\\r?$")).size(), 1) << report();
  ExpectTargetReached(TReach::Image, target, bench.Received(), bench.Image, report());
}

}  // namespace
}  // namespace chipfeed::app::test
