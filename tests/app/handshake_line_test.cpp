// The Upload command over a real serial port: the window's port, opened through the port
// mapping of the settings file, talks to the virtual target loader on a pseudo-terminal.

#include <gtest/gtest.h>

#include <ostream>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <thread>

#include "port/com_port.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

using namespace std::chrono_literals;

// The silent target never answers, so the upload is still offering the handshake byte when this
// delay runs out and Cancel is clicked.
constexpr int kCancelAfterMs = 400;
// Combo index 3 is COM number 4: the mapping is written for kMappedPortIndex + 1, and the refusal
// messages name COM4.
constexpr int kMappedPortIndex = 3;  // COM4

// The log line for each offer of the flash byte (123) and of the EEPROM byte (124).
const QString kOffer123 = QStringLiteral("Sending #123 ... ");
const QString kOffer124 = QStringLiteral("Sending #124 ... ");

// A window whose COM4 is the target's pseudo-terminal, with a real port.
class TLineHarness {
 public:
  // Writes a settings file mapping COM4 to the device, then builds the window with a factory that
  // makes a real port; the window owns that port, and m_port keeps a plain pointer to it so the
  // test can check it after the upload, so Port() must not be used before the harness has called
  // the factory.
  TLineHarness(const QString& devicePath, const QString& imageName) {
    const QString settings = QDir(m_folder.path()).filePath("chipfeed.xml");
    WritePortMapping(settings, kMappedPortIndex + 1, devicePath);
    auto factory = [this](const port::TPortResolver& resolver) {
      auto port = std::make_unique<port::TComPort>();
      port->SetResolver(resolver);
      m_port = port.get();
      return port;
    };
    m_harness = std::make_unique<TWindowHarness>(QStringList{"file=" + WriteImage(m_folder.path(), imageName)}, factory,
                                                 settings);
    // COM4 is selected before the upload so the port opens the mapped device.
    Control<QComboBox>(Window(), "cboCOM")->setCurrentIndex(kMappedPortIndex);
    Window().show();
  }

  TfrmLoader& Window() { return m_harness->Window(); }
  TWindowHarness& Harness() { return *m_harness; }
  port::TComPort& Port() { return *m_port; }
  // The lines of the upload, after the start-up and command-line lines.
  QStringList UploadLog() const { return m_harness->LogAfterStart().mid(2); }

 private:
  // Declared first, so the folder holding the settings file is removed only after the harness and
  // its window are destroyed.
  QTemporaryDir m_folder;
  port::TComPort* m_port = nullptr;
  std::unique_ptr<TWindowHarness> m_harness;
};

// The target's options, the image name whose extension chooses the byte offered, and the log lines
// expected before the "Finish code : 0" the test appends.
struct TLineCase {
  const char* Name;
  QStringList TargetOptions;
  const char* Image;
  QStringList Log;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TLineCase& c, std::ostream* out) { *out << c.Name; }

class HandshakeOverLine : public ::testing::TestWithParam<TLineCase> {};

// After the upload ends the window must show no message box, leave the port closed and hide
// Cancel.
TEST_P(HandshakeOverLine, EndsWhenTheLoaderAnswers) {
  const TLineCase& c = GetParam();
  TTargetLoader target(c.TargetOptions);
  TLineHarness line(target.Path(), c.Image);
  line.Window().mnuUploadClick();
  // The loader's answer hands the line to the transfer, which the target then receives.
  ASSERT_TRUE(RunUntil([&] { return line.Window().UploadState() == TUploadState::Idle; }))
      << line.UploadLog().join('\n').toStdString();

  QStringList expected = c.Log;
  expected << "Finish code : 0";
  EXPECT_EQ(line.UploadLog(), expected) << target.EventLog().toStdString();
  EXPECT_TRUE(line.Harness().Messages.isEmpty()) << line.Harness().Messages.join('\n').toStdString();
  EXPECT_FALSE(line.Port().Open());
  EXPECT_FALSE(Control<QPushButton>(line.Window(), "cmdCancel")->isVisibleTo(&line.Window()));
}

// With "--reply 124" a flash offer still ends on the loader's answer; with "--junk 3" the target
// sends three other bytes first and four offers are expected before the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeOverLine,
    ::testing::Values(TLineCase{"ImmediateAnswer", {}, "fw.bin", {kOffer123, "Loader returned : 123"}},
                      TLineCase{"EepromAnswerEndsAFlashHandshake",
                                {"--reply", "124"},
                                "fw.bin",
                                {kOffer123, "Loader returned : 124"}},
                      TLineCase{"OtherBytesFirst",
                                {"--junk", "3"},
                                "fw.bin",
                                {kOffer123, kOffer123, kOffer123, kOffer123, "Loader returned : 123"}},
                      TLineCase{"EepromImage", {}, "settings.eep", {kOffer124, "Loader returned : 124"}}),
    [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.Name); });

// mnuUploadClick returns here only once the upload has ended, since the log is read straight after
// it, so the click is scheduled beforehand with a single-shot timer that fires while the upload
// runs the event loop.
TEST(HandshakeOverLine, CancelBeforeAnyReply) {
  TTargetLoader target({"--silent"});
  TLineHarness line(target.Path(), "fw.bin");
  TfrmLoader& window = line.Window();
  QTimer::singleShot(kCancelAfterMs, &window, [&] { Control<QPushButton>(window, "cmdCancel")->click(); });

  window.mnuUploadClick();

  const QStringList log = line.UploadLog();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log.last(), "Loader returned : 0");
  // How many offers were made depends on timing, so only their form is checked; a cancel ends with
  // "Loader returned : 0" and no finish code.
  EXPECT_EQ(log.mid(0, log.size() - 1), QStringList(log.size() - 1, kOffer123));
  EXPECT_TRUE(log.filter("Finish code").isEmpty());
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_FALSE(line.Port().Open());
  EXPECT_TRUE(line.Harness().Messages.isEmpty());
}

// Where the mapping points: the live target, a path in an empty temporary folder, or the target
// already held open by a second port.
enum class TDevice { Target, Missing, HeldByAnother };

struct TRefusalCase {
  const char* Name;
  TDevice Device;
  int PortIndex;  // -1: no Port item selected
  const char* Message;
  const char* Reason;  // what the log line before the message says; none when empty
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TRefusalCase& c, std::ostream* out) { *out << c.Name; }

class OpenRefusedByTheLine : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(OpenRefusedByTheLine, NamesThePort) {
  const TRefusalCase& c = GetParam();
  TTargetLoader target({});
  QTemporaryDir folder;
  // A fresh temporary folder is empty, so this path does not exist.
  const QString device = c.Device == TDevice::Missing ? QDir(folder.path()).filePath("no-such-tty") : target.Path();
  TLineHarness line(device, "fw.bin");
  // Index -1 leaves no Port item selected, and the window then names COM0.
  Control<QComboBox>(line.Window(), "cboCOM")->setCurrentIndex(c.PortIndex);
  // Lives for the whole test so that the device stays held while the window tries it; it reaches
  // the same device through its own mapping of COM1.
  port::TComPort holder;
  if (c.Device == TDevice::HeldByAnother) {
    port::TPortResolver resolver;
    resolver.Map(1, target.Path().toStdString());
    holder.SetResolver(resolver);
    holder.SetComNumber(1);
    holder.SetOpen(true);
  }

  line.Window().mnuUploadClick();

  EXPECT_EQ(line.Harness().Messages, QStringList({c.Message}));
  const QStringList log = line.UploadLog();
  // With no reason given nothing may be logged; otherwise the single log line names COM4 and the
  // device path and then contains the reason.
  if (QString(c.Reason).isEmpty()) {
    EXPECT_TRUE(log.isEmpty());
  } else {
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("COM4 (%1): ").arg(device))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(c.Reason)) << log[0].toStdString();
  }
  EXPECT_FALSE(line.Port().Open());
  // A refused open puts the window back to idle.
  EXPECT_EQ(line.Window().UploadState(), TUploadState::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefusedByTheLine,
    ::testing::Values(TRefusalCase{"NoPortSelected", TDevice::Target, -1, "COM0 can not be opened.", ""},
                      TRefusalCase{"MissingDevice", TDevice::Missing, kMappedPortIndex, "COM4 can not be opened.",
                                   "no such device"},
                      TRefusalCase{"DeviceInUse", TDevice::HeldByAnother, kMappedPortIndex, "COM4 can not be opened.",
                                   "in use by another program"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app::test
