// Whole uploads through the main window over a pseudo-terminal: the virtual target loader
// answers the handshake, receives the file with XModem and writes what it kept, so the
// test sees both ends: the window's log, progress bar and port, and the bytes that arrived.

#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <ostream>
#include <string>

#include "port/result_codes.h"
#include "tests/app/image_files.h"
#include "tests/app/line_window.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr unsigned kImageSeed = 7;

QString Offer(int handshake) { return QStringLiteral("Sending #%1 ... ").arg(handshake); }
QString Answer(int handshake) { return QStringLiteral("Loader returned : %1").arg(handshake); }
// The finish line and, after every code but 0, the line with its meaning.
QStringList Finish(int code) {
  QStringList lines{QStringLiteral("Finish code : %1").arg(code)};
  if (code != 0) lines << QStringLiteral("Meaning : ") + QString::fromStdString(port::CodeText(code));
  return lines;
}

struct TImageCase {
  const char* Name;
  const char* Mode;  // how the target asks for the file
  const char* File;
  int Size;
  const char* Baud;
  int Handshake;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TImageCase& c, std::ostream* out) { *out << c.Name; }

class ImageOverLine : public ::testing::TestWithParam<TImageCase> {};

TEST_P(ImageOverLine, ArrivesWhole) {
  const TImageCase& c = GetParam();
  QTemporaryDir folder;
  const QByteArray image = ImageBytes(c.Size, kImageSeed);
  const QString imagePath = QDir(folder.path()).filePath(c.File);
  WriteBytes(imagePath, image);
  const QString received = QDir(folder.path()).filePath("received.bin");
  TTargetLoader target({"--mode", c.Mode, "--output", received});
  TLineWindow line(target.Path(), imagePath, c.Baud);

  line.Upload();
  // The transfer has started and the window has not yet heard of its course.
  EXPECT_EQ(line.Window().UploadState(), TUploadState::Transferring);
  EXPECT_TRUE(line.ProgressVisible());
  EXPECT_TRUE(line.CancelVisible());
  ASSERT_TRUE(line.WaitUntilIdle()) << line.UploadLog().join('\n').toStdString();

  EXPECT_EQ(line.UploadLog(), QStringList({Offer(c.Handshake), Answer(c.Handshake)}) + Finish(0))
      << target.EventLog().toStdString();
  EXPECT_TRUE(line.Harness().Messages.isEmpty()) << line.Harness().Messages.join('\n').toStdString();
  EXPECT_FALSE(line.Port().Open());
  EXPECT_FALSE(line.CancelVisible());
  EXPECT_FALSE(line.ProgressVisible());

  // The bar measures the file, ran while it was shown, and got to the end.
  EXPECT_EQ(Control<QProgressBar>(line.Window(), "progress")->maximum(), c.Size);
  const auto& steps = line.ProgressSteps();
  ASSERT_FALSE(steps.empty());
  const auto highest = std::max_element(steps.begin(), steps.end(), [](auto a, auto b) { return a.Value < b.Value; });
  EXPECT_EQ(highest->Value, c.Size);
  EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](auto s) { return s.Value > 0 && s.Visible; }));

  ASSERT_TRUE(target.WaitForExit(kPatienceMs)) << target.EventLog().toStdString();
  EXPECT_EQ(target.ExitCode(), 0) << target.EventLog().toStdString();
  EXPECT_TRUE(SameBytes(PaddedToBlocks(image), ReadBytes(received)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageOverLine,
    ::testing::Values(TImageCase{"FlashChecksum", "checksum", "app.bin", 3000, "38400", 123},
                      TImageCase{"FlashCrc", "crc", "app.bin", 3000, "38400", 123},
                      TImageCase{"EepromChecksum", "checksum", "settings.eep", 1537, "38400", 124},
                      TImageCase{"EepromCrc", "crc", "settings.eep", 1537, "38400", 124},
                      TImageCase{"LargeFlashChecksumAt115200", "checksum", "large.bin", 100000, "115200", 123},
                      TImageCase{"LargeFlashCrcAt115200", "crc", "large.bin", 100000, "115200", 123}),
    [](const ::testing::TestParamInfo<TImageCase>& info) { return std::string(info.param.Name); });

// Six blocks, so that faults can hit a block in the middle.
constexpr int kFaultImageSize = 700;

struct TFaultCase {
  const char* Name;
  QStringList TargetOptions;
  QStringList Errors;  // the "Error : " lines, in order
  int FinishCode;
};

void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.Name; }

class FaultOnLine : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(FaultOnLine, EndsAsTheReceiverDecided) {
  const TFaultCase& c = GetParam();
  QTemporaryDir folder;
  const QByteArray image = ImageBytes(kFaultImageSize, kImageSeed);
  const QString imagePath = QDir(folder.path()).filePath("app.bin");
  WriteBytes(imagePath, image);
  const QString received = QDir(folder.path()).filePath("received.bin");
  TTargetLoader target(QStringList{"--output", received} + c.TargetOptions);
  TLineWindow line(target.Path(), imagePath);

  line.Upload();
  ASSERT_TRUE(line.WaitUntilIdle()) << line.UploadLog().join('\n').toStdString();

  QStringList expected{Offer(123), Answer(123)};
  expected << c.Errors << Finish(c.FinishCode);
  EXPECT_EQ(line.UploadLog(), expected) << target.EventLog().toStdString();
  EXPECT_FALSE(line.Port().Open());
  EXPECT_FALSE(line.CancelVisible());
  EXPECT_FALSE(line.ProgressVisible());

  // Both ends agree: the target kept the whole image exactly when the window reports success.
  ASSERT_TRUE(target.WaitForExit(kPatienceMs)) << target.EventLog().toStdString();
  if (c.FinishCode == 0) {
    EXPECT_EQ(target.ExitCode(), 0) << target.EventLog().toStdString();
    EXPECT_TRUE(SameBytes(PaddedToBlocks(image), ReadBytes(received)));
  } else {
    EXPECT_EQ(target.ExitCode(), 1) << target.EventLog().toStdString();
    EXPECT_FALSE(QFile::exists(received));
  }
}

const QStringList kTooManyErrors{"Error : -6008", "Meaning : Too many errors during protocol"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultOnLine,
    ::testing::Values(TFaultCase{"NakToBlock2Once", {"--nak-block", "2"}, {}, 0},
                      // Five refusals are within the limit; the sixth is one too many.
                      TFaultCase{"NakToBlock1FiveTimes", {"--nak-block", "1:5"}, {}, 0},
                      TFaultCase{"NakToBlock1SixTimes", {"--nak-block", "1:6"}, {kTooManyErrors}, -6008},
                      TFaultCase{"CancelAtTheHandshake", {"--cancel-handshake"}, {}, -6005},
                      TFaultCase{"CancelAtBlock3", {"--cancel-block", "3"}, {}, -6005},
                      TFaultCase{"CancelAtEot", {"--cancel-eot"}, {}, -6005},
                      TFaultCase{"NakToEotTwice", {"--nak-eot", "2"}, {}, 0},
                      TFaultCase{"NakToEotThreeTimes", {"--nak-eot", "3"}, {kTooManyErrors}, -6008},
                      // The block is offered again once the reply wait (5 s) has run out.
                      TFaultCase{"NoReplyToBlock2", {"--no-reply-block", "2"}, {}, 0},
                      TFaultCase{"BadReplyToBlock2", {"--bad-reply-block", "2"}, {}, 0}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

TEST(TransferOverLine, CancelStopsTheTransfer) {
  // A slow target keeps the transfer going long enough to be cancelled in the middle.
  constexpr int kImageSize = 3000;
  QTemporaryDir folder;
  const QString imagePath = QDir(folder.path()).filePath("app.bin");
  WriteBytes(imagePath, ImageBytes(kImageSize, kImageSeed));
  const QString received = QDir(folder.path()).filePath("received.bin");
  TTargetLoader target({"--output", received, "--reply-delay-each", "200"});
  TLineWindow line(target.Path(), imagePath);
  line.Upload();
  ASSERT_TRUE(line.WaitUntilUnderWay()) << line.UploadLog().join('\n').toStdString();

  Control<QPushButton>(line.Window(), "cmdCancel")->click();
  ASSERT_TRUE(line.WaitUntilIdle());

  EXPECT_EQ(line.UploadLog(), QStringList({Offer(123), Answer(123)}) + Finish(-6005))
      << target.EventLog().toStdString();
  EXPECT_FALSE(line.CancelVisible());
  EXPECT_FALSE(line.ProgressVisible());
  EXPECT_FALSE(line.Port().Open());
  // The target heard the cancel sequence and dropped what it had.
  ASSERT_TRUE(target.WaitForExit(kPatienceMs)) << target.EventLog().toStdString();
  EXPECT_EQ(target.ExitCode(), 1) << target.EventLog().toStdString();
  EXPECT_FALSE(QFile::exists(received));
}

}  // namespace
}  // namespace chipfeed::app::test
