// Many uploads in a row through one running main window against the virtual target loader,
// with faults taking turns: does every upload end as it should, and does the window give
// back what each upload took (descriptors, threads, memory)? Run by hand:
//
//   build/bench/soak/chipfeed_soak [uploads]     (default 100)
//
// It prints a table of outcomes by kind of fault, the count of wrong outcomes (which must be
// 0), and the process's open descriptors, threads and resident memory before and after.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "port/com_port.h"
#include "tests/app/image_files.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kDefaultUploads = 100;
constexpr int kImageSize = 20000;
constexpr unsigned kImageSeed = 7;
constexpr int kComNumber = 1;
constexpr int kRoundPatienceMs = 120000;
constexpr int kCancelled = -6005;
const QString kBaud = QStringLiteral("115200");

// How the target misbehaves in one upload, and how the upload must end.
struct TFaultKind {
  const char* Name;
  QStringList TargetOptions;
  bool KillInTheMiddle;
  // The finish code the upload must end with; nothing: any code but 0.
  std::optional<int> FinishCode;
};

const TFaultKind kKinds[] = {
    {"clean", {}, false, 0},
    {"refused blocks", {"--nak-block", "2:2", "--nak-block", "9"}, false, 0},
    {"missing reply", {"--no-reply-block", "3"}, false, 0},
    {"cancel by target", {"--cancel-block", "4"}, false, kCancelled},
    {"target killed", {"--reply-delay-each", "20"}, true, std::nullopt},
};

struct TProcessFigures {
  int Descriptors = 0;
  int Threads = 0;
  long ResidentKiB = 0;
};

TProcessFigures MeasureProcess() {
  TProcessFigures figures;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++figures.Descriptors;
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    if (key == "Threads:") status >> figures.Threads;
    if (key == "VmRSS:") status >> figures.ResidentKiB;
  }
  return figures;
}

struct TTally {
  int Runs = 0;
  int Wrong = 0;
  std::map<int, int> FinishCodes;  // finish code -> how often
  int WithoutFinish = 0;
};

int Soak(int uploads) {
  QTemporaryDir folder;
  const QString image = folder.filePath("app.bin");
  {
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(ImageBytes(kImageSize, kImageSeed)) != kImageSize) return 2;
  }
  // COM1 is a link that each round points at the fresh target's pseudo-terminal.
  const QString device = folder.filePath("com1");
  const QString settings = folder.filePath("chipfeed.xml");
  WritePortMapping(settings, kComNumber, device);

  TWindowHarness harness(
      {},
      [](const port::TPortResolver& resolver) {
        auto port = std::make_unique<port::TComPort>();
        port->SetResolver(resolver);
        return port;
      },
      settings);
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(kComNumber - 1);
  Control<QComboBox>(window, "cboBaud")->setCurrentIndex(TfrmLoader::BaudItems().indexOf(kBaud));

  const TProcessFigures before = MeasureProcess();
  std::map<std::string, TTally> tallies;
  const QByteArray expected = PaddedToBlocks(ImageBytes(kImageSize, kImageSeed));

  // Qt and the process helpers make some of their threads and descriptors at first use;
  // what grows after the first upload is what the uploads keep.
  TProcessFigures afterFirst;
  for (int round = 0; round < uploads; ++round) {
    if (round == 1) afterFirst = MeasureProcess();
    const TFaultKind& kind = kKinds[round % std::size(kKinds)];
    const QString received = folder.filePath("received.bin");
    QFile::remove(received);
    TTargetLoader target(QStringList{"--output", received} + kind.TargetOptions);
    QFile::remove(device);
    QFile::link(target.Path(), device);

    const qsizetype logged = window.LogLines().size();
    window.dlgOpen().FileName = image;
    window.mnuUploadClick();
    if (kind.KillInTheMiddle && target.WaitForEvent("block 3 (", kRoundPatienceMs)) target.Kill();
    const auto finishLine = [&]() -> std::optional<int> {
      const QStringList lines = window.LogLines().mid(logged);
      for (const QString& line : lines) {
        if (line.startsWith("Finish code : ")) return line.mid(14).toInt();
      }
      return std::nullopt;
    };
    RunUntil([&] { return finishLine().has_value() || window.UploadState() == TUploadState::Idle; }, kRoundPatienceMs);
    RunUntil([&] { return window.UploadState() == TUploadState::Idle; }, kRoundPatienceMs);
    target.WaitForExit(kRoundPatienceMs);

    TTally& tally = tallies[kind.Name];
    ++tally.Runs;
    const std::optional<int> code = finishLine();
    if (!code) {
      ++tally.WithoutFinish;
      ++tally.Wrong;
      continue;
    }
    ++tally.FinishCodes[*code];
    const bool codeRight = kind.FinishCode ? *code == *kind.FinishCode : *code != 0;
    // Success must mean the image arrived whole; any other ending must not leave one.
    const bool bytesRight = *code == 0 ? ReadBytes(received) == expected : true;
    if (!codeRight || !bytesRight) ++tally.Wrong;
  }
  const TProcessFigures after = MeasureProcess();

  int wrong = 0;
  std::printf("%-18s %5s %6s  %s\n", "kind", "runs", "wrong", "finish codes (code x count)");
  for (const TFaultKind& kind : kKinds) {
    const TTally& tally = tallies[kind.Name];
    std::string codes;
    for (const auto& [code, count] : tally.FinishCodes)
      codes += std::to_string(code) + " x" + std::to_string(count) + "  ";
    if (tally.WithoutFinish) codes += "no finish x" + std::to_string(tally.WithoutFinish);
    std::printf("%-18s %5d %6d  %s\n", kind.Name, tally.Runs, tally.Wrong, codes.c_str());
    wrong += tally.Wrong;
  }
  std::printf("wrong outcomes: %d of %d uploads\n", wrong, uploads);
  std::printf("%-22s %8s %12s %8s\n", "", "start", "after first", "end");
  std::printf("%-22s %8d %12d %8d\n", "open descriptors", before.Descriptors, afterFirst.Descriptors,
              after.Descriptors);
  std::printf("%-22s %8d %12d %8d\n", "threads", before.Threads, afterFirst.Threads, after.Threads);
  std::printf("%-22s %8ld %12ld %8ld\n", "resident memory (KiB)", before.ResidentKiB, afterFirst.ResidentKiB,
              after.ResidentKiB);
  std::printf("log lines: %lld\n", static_cast<long long>(window.LogLines().size()));
  std::fflush(stdout);
  return wrong == 0 ? 0 : 1;
}

}  // namespace
}  // namespace chipfeed::app::test

int main(int argc, char* argv[]) {
  // The soak needs no screen; a window that nobody sees is enough.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const int uploads = argc > 1 ? std::atoi(argv[1]) : chipfeed::app::test::kDefaultUploads;
  return chipfeed::app::test::Soak(uploads > 0 ? uploads : chipfeed::app::test::kDefaultUploads);
}
