// What a calling tool may believe of the real program: exit status 0 and "Finish code : 0"
// only when the target acknowledged exactly the chosen image, whatever other processes, a
// vanished device, a closed pipe or a second copy of the program do meanwhile; every other
// ending is exit status 1 with a line that says why. Each case runs the program unattended
// on Qt's offscreen platform against the virtual target loader, in a folder of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/app/binder_run.h"
#include "tests/app/hand_made_container.h"
#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"
#include "tests/app/target_reach.h"

namespace chipfeed::app::test {
namespace {

constexpr int kComNumber = 1;
constexpr int kImageSize = 3000;
constexpr unsigned kChosenSeed = 10;
constexpr unsigned kOtherSeed = 11;

// A path longer than the 255 characters the original platform cut it to, whose first 255
// characters name another file.
constexpr int kLongPathLength = 268;
constexpr int kCutPathLength = 255;
constexpr int kLongPathFolderLength = 120;

// Large and slow enough to be changed in the middle of its transfer.
constexpr int kChangedImageSize = 40 * 1024;
constexpr int kTruncatedSize = 10 * 1024;
const QString kChangeAtEvent = QStringLiteral("block 3 (");
const QStringList kSlowBlocks{"--reply-delay-each", "10"};

// Long enough for a second program to start, extract and finish its own upload meanwhile.
const QStringList kSlowHandshake{"--reply-delay", "8000"};

// The Blowfish-with-MD4 entry the binder writes by default needs the built-in password.
const QString kEntryName = QStringLiteral("fw.bin");
constexpr mode_t kOpenToEveryone = 0777;  // and not sticky
constexpr int kCentralInfoSize = 14;
constexpr int kTrailerSize = 8;

// Everything one case works with.
class TTrustBench {
 public:
  TTrustBench() {
    for (const QString& folder : {ProgramFolder(), TempFolder(), FilesFolder()}) QDir().mkpath(folder);
    Program = ProgramFolder() + "/chipfeed";
  }

  QString Root() const { return m_root.path(); }
  QString ProgramFolder() const { return Root() + "/program"; }
  QString TempFolder() const { return Root() + "/tmp"; }
  QString FilesFolder() const { return Root() + "/files"; }
  QString Received() const { return Root() + "/received.bin"; }

  // A file of the test's own, holding `bytes`.
  QString WriteFile(const QString& name, const QByteArray& bytes) const {
    const QString path = FilesFolder() + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }

  // A copy of the program at `path` that carries `entry` under `name`.
  static void BindProgram(const QString& path, const QString& source, const QString& name) {
    const TBinderRun bind = RunBinder({"-o", path, CHIPFEED_PROGRAM_PATH, "-e", "-n", name, source});
    if (bind.Status != 0) throw std::runtime_error("chipfeed-bind failed: " + bind.Output.toStdString());
  }

  // The arguments of a complete command line that selects `file`.
  static QStringList CommandLineFor(const QString& file) {
    return {"file=" + file, "com=" + QString::number(kComNumber), "baud=115200"};
  }

  QString Program;
  QStringList Arguments;
  QByteArray Expected;
  // Text that a line of the log must hold; empty where the case has nothing to say.
  QString Says;
  // Standard output goes through `head -n 2`, which stops reading after two lines.
  bool ThroughHead = false;
  std::optional<TTargetLoader> Target;
  std::unique_ptr<TOffscreenProgram> Run;
  // A second program and its target, for the case that needs one.
  std::optional<TTargetLoader> OtherTarget;
  QTemporaryDir OtherRoot;

 private:
  QTemporaryDir m_root;
};

struct TTrustCase {
  const char* Name;
  QStringList TargetOptions;
  // Writes the files, makes the program and sets the command line; the default is a plain
  // copy of the program sending a fresh image.
  std::function<void(TTrustBench&)> Prepare;
  // What happens while the program runs.
  std::function<void(TTrustBench&)> During;
  int ExitStatus;
  const char* Says;
  TReach Reach;
};

void PrintTo(const TTrustCase& c, std::ostream* out) { *out << c.Name; }

// --- How the cases set up ----------------------------------------------------------------

void SendFreshImage(TTrustBench& bench) {
  bench.Expected = ImageBytes(kImageSize, kChosenSeed);
  bench.Arguments = TTrustBench::CommandLineFor(bench.WriteFile("app.bin", bench.Expected));
}

void LongPathWithAnotherFileAtItsCut(TTrustBench& bench) {
  const QString folder =
      bench.FilesFolder() + "/" + QString(kLongPathFolderLength - bench.FilesFolder().size() - 1, 'd');
  QDir().mkpath(folder);
  const QString chosen = folder + "/" + QString(kLongPathLength - folder.size() - 1 - 4, 'f') + ".bin";
  bench.Expected = ImageBytes(kImageSize, kChosenSeed);
  WriteBytes(chosen, bench.Expected);
  WriteBytes(chosen.left(kCutPathLength), ImageBytes(kImageSize, kOtherSeed));
  bench.Arguments = TTrustBench::CommandLineFor(chosen);
}

void LargeImage(TTrustBench& bench) {
  bench.Expected = ImageBytes(kChangedImageSize, kChosenSeed);
  bench.Arguments = TTrustBench::CommandLineFor(bench.WriteFile("large.bin", bench.Expected));
}

// A bound program whose entry is the expected image; the command line names another file.
void BoundProgram(TTrustBench& bench) {
  bench.Expected = ImageBytes(kImageSize, kChosenSeed);
  TTrustBench::BindProgram(bench.Program, bench.WriteFile("entry.bin", bench.Expected), kEntryName);
  bench.Arguments = TTrustBench::CommandLineFor(bench.WriteFile("selected.bin", ImageBytes(kImageSize, kOtherSeed)));
}

void BoundProgramWithItsReplacementReady(TTrustBench& bench) {
  BoundProgram(bench);
  TTrustBench::BindProgram(bench.Program + ".next", bench.WriteFile("next.bin", ImageBytes(kImageSize, kOtherSeed)),
                           kEntryName);
}

void BoundProgramAndAnotherOne(TTrustBench& bench) {
  BoundProgram(bench);
  const QString otherProgram = bench.OtherRoot.path() + "/chipfeed";
  TTrustBench::BindProgram(otherProgram, bench.WriteFile("other-entry.bin", ImageBytes(kImageSize, kOtherSeed)),
                           kEntryName);
  bench.OtherTarget.emplace(QStringList{});
  WritePortMapping(bench.OtherRoot.path() + "/chipfeed.xml", kComNumber, bench.OtherTarget->Path());
}

void DamagedContainer(TTrustBench& bench) {
  QByteArray container = StoredEntryContainer(kEntryName.toLatin1(), ImageBytes(kImageSize, kChosenSeed));
  // The central information's signature, just before the length and the trailer.
  container[container.size() - kTrailerSize - kCentralInfoSize] ^= 0x40;
  QByteArray program = ReadBytes(CHIPFEED_PROGRAM_PATH);
  WriteBytes(bench.Program, program + container);
  QFile::setPermissions(bench.Program, QFile::permissions(bench.Program) | QFile::ExeOwner);
  bench.Arguments = TTrustBench::CommandLineFor(bench.WriteFile("selected.bin", ImageBytes(kImageSize, kOtherSeed)));
  bench.Says = "Invalid signature in central header information.";
}

void LatinOneEntryName(TTrustBench& bench) {
  bench.Expected = ImageBytes(kImageSize, kChosenSeed);
  // "über.bin" as a binder on a Western European Windows writes it.
  WriteBytes(bench.Program, ReadBytes(CHIPFEED_PROGRAM_PATH) + StoredEntryContainer("\xFC"
                                                                                    "ber.bin",
                                                                                    bench.Expected));
  QFile::setPermissions(bench.Program, QFile::permissions(bench.Program) | QFile::ExeOwner);
  bench.Arguments = TTrustBench::CommandLineFor(bench.WriteFile("selected.bin", ImageBytes(kImageSize, kOtherSeed)));
}

void TemporaryFolderOpenToEveryone(TTrustBench& bench) {
  BoundProgram(bench);
  ::chmod(bench.TempFolder().toLocal8Bit().constData(), kOpenToEveryone);
  bench.Expected.clear();
  bench.Says = bench.TempFolder();
}

void PrivateFolderNameTaken(TTrustBench& bench) {
  BoundProgram(bench);
  WriteBytes(bench.TempFolder() + "/chipfeed-" + QString::number(::geteuid()), "not a folder");
}

void NoFileSelected(TTrustBench& bench) {
  bench.Arguments = {"com=" + QString::number(kComNumber), "baud=115200"};
  bench.Says = "No file is selected";
}

void RefusedParameter(TTrustBench& bench) {
  bench.Arguments = {"file=" + bench.FilesFolder() + "/missing.bin", "com=" + QString::number(kComNumber)};
  bench.Says = "A parameter was refused";
}

void ReadThroughHead(TTrustBench& bench) {
  SendFreshImage(bench);
  bench.ThroughHead = true;
}

// --- What happens while the program runs ---------------------------------------------------

std::function<void(TTrustBench&)> AtLine(const QString& prefix, std::function<void(TTrustBench&)> act) {
  return [prefix, act](TTrustBench& bench) {
    if (!bench.Run->WaitForLine(prefix)) throw std::runtime_error("the program never logged " + prefix.toStdString());
    act(bench);
  };
}

void Terminate(TTrustBench& bench) { bench.Run->Terminate(); }
void Interrupt(TTrustBench& bench) { bench.Run->Interrupt(); }
void PullTheDevice(TTrustBench& bench) { bench.Target->Kill(); }

void TruncateInTheMiddle(TTrustBench& bench) {
  if (!bench.Target->WaitForEvent(kChangeAtEvent, kProgramPatienceMs)) throw std::runtime_error("no transfer");
  QFile::resize(bench.FilesFolder() + "/large.bin", kTruncatedSize);
}

void ReplaceTheExecutable(TTrustBench& bench) {
  // A rename, as a build step or the binder replaces a file: the old image stays with the
  // running process only.
  if (::rename((bench.Program + ".next").toLocal8Bit().constData(), bench.Program.toLocal8Bit().constData()) != 0) {
    throw std::runtime_error("cannot replace the program");
  }
}

void RunTheOtherProgram(TTrustBench& bench) {
  TOffscreenProgram other(bench.OtherRoot.path() + "/chipfeed",
                          TTrustBench::CommandLineFor(bench.FilesFolder() + "/selected.bin"), bench.OtherRoot.path(),
                          bench.TempFolder());
  if (other.WaitForEnd() != 0)
    throw std::runtime_error("the other program failed: " + other.Transcript().toStdString());
}

// --- The cases ---------------------------------------------------------------------------

const TTrustCase kCases[] = {
    {"ImageArrives", {}, SendFreshImage, {}, 0, "Finish code : 0", TReach::Image},
    {"LongPathIsSentWhole", {}, LongPathWithAnotherFileAtItsCut, {}, 0, "Finish code : 0", TReach::Image},
    {"FileTruncatedDuringTheTransfer", kSlowBlocks, LargeImage, TruncateInTheMiddle, 0, "Finish code : 0",
     TReach::Image},
    {"SecondBoundProgramDuringTheHandshake", kSlowHandshake, BoundProgramAndAnotherOne,
     AtLine("Sending #123", RunTheOtherProgram), 0, "Finish code : 0", TReach::Image},
    {"ExecutableReplacedBeforeTheUpload",
     {},
     BoundProgramWithItsReplacementReady,
     AtLine("Executing Upload", ReplaceTheExecutable),
     0,
     "Finish code : 0",
     TReach::Image},
    {"DamagedContainerIsAnExtractionFailure", {}, DamagedContainer, {}, 1, nullptr, TReach::PortUntouched},
    {"LatinOneEntryNameIsSent", {}, LatinOneEntryName, {}, 0, "Finish code : 0", TReach::Image},
    {"TemporaryFolderOpenToEveryoneIsRefused",
     {},
     TemporaryFolderOpenToEveryone,
     {},
     1,
     nullptr,
     TReach::PortUntouched},
    {"PrivateFolderNameTakenFallsBack", {}, PrivateFolderNameTaken, {}, 0, "Finish code : 0", TReach::Image},
    {"TerminatedDuringTheStartDelay",
     {"--silent"},
     SendFreshImage,
     AtLine("Current selected file", Terminate),
     1,
     nullptr,
     TReach::NoImage},
    {"TerminatedDuringTheHandshake",
     {"--silent"},
     SendFreshImage,
     AtLine("Sending #123", Terminate),
     1,
     "Loader returned : 0",
     TReach::NoImage},
    {"InterruptedDuringTheHandshake",
     {"--silent"},
     SendFreshImage,
     AtLine("Sending #123", Interrupt),
     1,
     "Loader returned : 0",
     TReach::NoImage},
    {"DeviceLostDuringTheHandshake",
     {"--silent"},
     SendFreshImage,
     AtLine("Sending #123", PullTheDevice),
     1,
     "COM1 can not be opened.",
     TReach::NoImage},
    {"StandardOutputClosed", {}, ReadThroughHead, {}, 0, nullptr, TReach::Image},
    {"NoFileAndNobodyToChooseOne", {}, NoFileSelected, {}, 1, nullptr, TReach::PortUntouched},
    {"RefusedParameterAndNobodyToUseTheWindow", {}, RefusedParameter, {}, 1, nullptr, TReach::PortUntouched},
};

class TrustedResult : public ::testing::TestWithParam<TTrustCase> {};

TEST_P(TrustedResult, ExitStatusAndLogTellWhatTheTargetGot) {
  const TTrustCase& c = GetParam();
  TTrustBench bench;
  if (c.Says) bench.Says = QString::fromLatin1(c.Says);
  QFile::copy(CHIPFEED_PROGRAM_PATH, bench.Program);
  QFile::setPermissions(bench.Program, QFile::permissions(bench.Program) | QFile::ExeOwner);
  bench.Target.emplace(QStringList{"--output", bench.Received()} + c.TargetOptions);
  WritePortMapping(bench.ProgramFolder() + "/chipfeed.xml", kComNumber, bench.Target->Path());
  (c.Prepare ? c.Prepare : SendFreshImage)(bench);

  if (bench.ThroughHead) {
    const QString script = QStringLiteral("\"$@\" | head -n 2; exit ${PIPESTATUS[0]}");
    bench.Run = std::make_unique<TOffscreenProgram>("/bin/bash",
                                                    QStringList{"-c", script, "bash", bench.Program} + bench.Arguments,
                                                    bench.ProgramFolder(), bench.TempFolder());
  } else {
    bench.Run =
        std::make_unique<TOffscreenProgram>(bench.Program, bench.Arguments, bench.ProgramFolder(), bench.TempFolder());
  }
  if (c.During) c.During(bench);

  const std::optional<int> status = bench.Run->WaitForEnd();
  const QStringList lines = bench.Run->Lines();
  const auto report = [&] { return bench.Run->Transcript().toStdString() + bench.Target->EventLog().toStdString(); };
  ASSERT_TRUE(status.has_value()) << report();
  EXPECT_EQ(*status, c.ExitStatus) << report();

  if (!bench.ThroughHead) {
    if (!bench.Says.isEmpty()) {
      EXPECT_FALSE(lines.filter(bench.Says).isEmpty()) << report();
    }
    // Success is said once, and only with exit status 0.
    const QStringList finishes = lines.filter(QRegularExpression("^Finish code : 0$"));
    EXPECT_EQ(finishes.size(), c.ExitStatus == 0 ? 1 : 0) << report();
  } else {
    EXPECT_EQ(lines.size(), 2) << report();
  }

  ExpectTargetReached(c.Reach, *bench.Target, bench.Received(), bench.Expected, report());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustedResult, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TTrustCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app::test
