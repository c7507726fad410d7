// The device goes away in the middle of a transfer, as when a USB serial adapter is pulled:
// the virtual target loader is killed, so its end of the pseudo-terminal closes without a
// word. The upload must end by itself, leave nothing running, and the next upload must work
// once the device is back.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <ctime>
#include <iostream>

#include "tests/app/image_files.h"
#include "tests/app/line_window.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

// Blocks answered slowly, so that the transfer is surely still running when the device goes.
constexpr int kImageSize = 8000;
constexpr unsigned kImageSeed = 11;
const QString kSlowAnswers = QStringLiteral("100");
// The transfer should notice within a few seconds; the bound is loose for a loaded machine.
constexpr int kLossPatienceMs = 15000;
// Processor time the whole test process may use while the loss is being handled, per second
// of wall time: far below what one spinning thread burns.
constexpr double kMaxBusyShare = 0.5;
constexpr qint64 kMinMeasuredMs = 1000;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(DeviceLoss, MidTransferEndsTheUploadAndTheNextOneWorks) {
  QTemporaryDir folder;
  const QByteArray image = ImageBytes(kImageSize, kImageSeed);
  const QString imagePath = QDir(folder.path()).filePath("app.bin");
  WriteBytes(imagePath, image);

  TTargetLoader lost({"--reply-delay-each", kSlowAnswers});
  TLineWindow line(lost.Path(), imagePath);
  line.Upload();
  ASSERT_TRUE(line.WaitUntilUnderWay()) << line.UploadLog().join('\n').toStdString();

  const double cpuBefore = ProcessCpuSeconds();
  QElapsedTimer sinceLoss;
  sinceLoss.start();
  lost.Kill();
  const bool ended = line.WaitUntilIdle(kLossPatienceMs);
  const qint64 endedAfterMs = sinceLoss.elapsed();
  // Whatever runs on after the end shows up in the processor time as well.
  RunUntil([&] { return sinceLoss.elapsed() >= endedAfterMs + kMinMeasuredMs; });
  const double busy = ProcessCpuSeconds() - cpuBefore;
  const double wall = static_cast<double>(sinceLoss.elapsed()) / 1000.0;
  std::cout << "device loss: upload ended after " << endedAfterMs << " ms; " << busy << " s of processor time in "
            << wall << " s\n";
  RecordProperty("UploadEndedAfterLossMs", static_cast<int>(endedAfterMs));

  ASSERT_TRUE(ended) << line.UploadLog().join('\n').toStdString();
  const QStringList log = line.UploadLog();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_FALSE(log.filter(QRegularExpression("^Error : -\\d+$")).isEmpty()) << log.join('\n').toStdString();
  ASSERT_GE(log.size(), 2);
  EXPECT_TRUE(log[log.size() - 2].startsWith("Finish code : -")) << log.join('\n').toStdString();
  EXPECT_TRUE(log.last().startsWith("Meaning : ")) << log.join('\n').toStdString();
  EXPECT_FALSE(line.Port().Open());
  EXPECT_FALSE(line.CancelVisible());
  EXPECT_FALSE(line.ProgressVisible());
  EXPECT_LT(busy, kMaxBusyShare * wall);

  // The device is back, under a new name; the user points the port at it and tries again.
  const QString received = QDir(folder.path()).filePath("received.bin");
  TTargetLoader back({"--output", received});
  line.MapPortTo(back.Path());
  line.Upload();
  ASSERT_TRUE(line.WaitUntilIdle()) << line.UploadLog().join('\n').toStdString();
  EXPECT_EQ(line.UploadLog(), QStringList({"Sending #123 ... ", "Loader returned : 123", "Finish code : 0"}))
      << back.EventLog().toStdString();
  EXPECT_FALSE(line.Port().Open());
  ASSERT_TRUE(back.WaitForExit(kPatienceMs)) << back.EventLog().toStdString();
  EXPECT_EQ(back.ExitCode(), 0) << back.EventLog().toStdString();
  EXPECT_TRUE(SameBytes(PaddedToBlocks(image), ReadBytes(received)));
}

}  // namespace
}  // namespace chipfeed::app::test
