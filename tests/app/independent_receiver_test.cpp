// An upload to a receiver this project did not write: lrzsz's rx takes the line after the
// loader handshake and must get the image byte for byte, so the window's XModem is checked
// against an outside reading of the protocol and not only against our own target.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>
#include <string>

#include "tests/app/image_files.h"
#include "tests/app/line_window.h"
#include "tests/app/rx_receiver.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr unsigned kImageSeed = 5;
// rx repeats a request that went unheard only after its own time-out of some seconds.
constexpr int kRxPatienceMs = 60000;

struct TRxCase {
  const char* Name;
  QStringList RxOptions;
  const char* File;
  int Size;
  int Handshake;
};

void PrintTo(const TRxCase& c, std::ostream* out) { *out << c.Name; }

class UploadToRx : public ::testing::TestWithParam<TRxCase> {};

TEST_P(UploadToRx, ReceivesTheImage) {
  const TRxCase& c = GetParam();
  if (TRxReceiver::ProgramPath().isEmpty()) GTEST_SKIP() << "rx (lrzsz) is not installed";
  if (TRxReceiver::BridgePath().isEmpty()) GTEST_SKIP() << "socat is not installed";
  QTemporaryDir folder;
  const QByteArray image = ImageBytes(c.Size, kImageSeed);
  const QString imagePath = QDir(folder.path()).filePath(c.File);
  WriteBytes(imagePath, image);
  const QString rxLog = QDir(folder.path()).filePath("rx.log");
  const auto rxSaid = [&] { return ReadBytes(rxLog).toStdString(); };

  TRxReceiver rx;
  rx.Start(c.RxOptions, folder.path(), "received.bin", rxLog);
  TLineWindow line(rx.SlavePath(), imagePath);
  line.Upload();
  ASSERT_TRUE(line.WaitUntilIdle(kRxPatienceMs)) << line.UploadLog().join('\n').toStdString() << rxSaid();
  ASSERT_TRUE(rx.WaitForExit(kRxPatienceMs)) << rxSaid();

  const QString offer = QString::number(c.Handshake);
  EXPECT_EQ(line.UploadLog(),
            QStringList({"Sending #" + offer + " ... ", "Loader returned : " + offer, "Finish code : 0"}))
      << rxSaid();
  EXPECT_EQ(rx.ExitCode(), 0) << rxSaid();
  // rx keeps the last block whole: the image, then nothing but the pad byte.
  const QByteArray received = ReadBytes(QDir(folder.path()).filePath("received.bin"));
  ASSERT_GE(received.size(), image.size()) << rxSaid();
  EXPECT_TRUE(SameBytes(image, received.left(image.size())));
  const QByteArray tail = received.mid(image.size());
  EXPECT_LT(tail.size(), kXmodemBlock);
  EXPECT_EQ(tail, QByteArray(tail.size(), kXmodemPad));
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadToRx,
                         ::testing::Values(TRxCase{"Checksum", {"-b"}, "app.bin", 2000, 123},
                                           TRxCase{"Crc", {"-b", "-c"}, "app.bin", 5000, 123},
                                           TRxCase{"EepromCrc", {"-b", "-c"}, "settings.eep", 700, 124}),
                         [](const ::testing::TestParamInfo<TRxCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app::test
