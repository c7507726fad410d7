// The Upload command against a scripted port: what it does to the line and in which order,
// the handshake rules, Cancel, the refusals and the failure message.

#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "port/open_failure.h"
#include "protocol/source_file.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

using std::chrono::milliseconds;

// The reset pulse is a blocking wait, so it can only come out longer than asked, never shorter.
constexpr milliseconds kResetPulse = TfrmLoader::kResetPulse;
// Delay before the single-shot timer acts. The timer fires while mnuUploadClick is still inside an
// unanswered handshake, so the tests rely on the handshake handling Qt events as it waits.
constexpr int kCancelAfterMs = 400;

int CountStartingWith(const QStringList& lines, const QString& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
}

// The port box at index 2 becomes COM3, and the baud box at index 6 is expected to give 115200.
// The file is chosen through the scripted chooser before Upload is triggered.
TEST(Upload, ResetsTheTargetThenOffersTheHandshake) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(2);
  Control<QComboBox>(window, "cboBaud")->setCurrentIndex(6);
  harness.Choices.push_back(harness.MakeFile("fw.bin"));
  Control<QAction>(window, "mnuSelFile")->trigger();
  harness.Port().Replies = {123};

  Control<QAction>(window, "mnuUpload")->trigger();

  const TScriptedPort& port = harness.Port();
  EXPECT_EQ(port.ComNumber(), 3);
  EXPECT_EQ(port.Baud(), 115200);
  // The answer hands the line, output flushed, to the transfer.
  const std::vector<std::string> expected = {"Open",         "DiscardInput", "DiscardOutput", "DTR on",
                                             "DiscardInput", "DTR off",      "Write 123",     "DiscardOutput"};
  // Checked first so that the prefix comparison below never reads past the end of Calls.
  ASSERT_GE(port.Calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(port.Calls.begin(), port.Calls.begin() + expected.size()), expected);
  // Calls 3 and 4 are "DTR on" and the "DiscardInput" after it, so their time gap is how long DTR
  // was held.
  EXPECT_GE(port.CallTimes[4] - port.CallTimes[3], kResetPulse) << "DTR held for less than the reset pulse";
  // mid(1) skips the line that reports the selected file.
  EXPECT_EQ(harness.LogAfterStart().mid(1), QStringList({"Sending #123 ... ", "Loader returned : 123"}));
  EXPECT_EQ(window.UploadState(), TUploadState::Transferring);
  EXPECT_TRUE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_TRUE(harness.Messages.isEmpty());

  // Cancel during the transfer: the last report hides Cancel, the finish closes the port.
  Control<QPushButton>(window, "cmdCancel")->click();
  // The finish arrives through the event loop after the click, so the test pumps events until the
  // state is Idle or the patience runs out.
  ASSERT_TRUE(RunUntil([&] { return window.UploadState() == TUploadState::Idle; }));
  EXPECT_EQ(harness.LogAfterStart().mid(harness.LogAfterStart().size() - 2),
            QStringList({"Finish code : -6005", "Meaning : Cancel requested"}));
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_FALSE(Control<QProgressBar>(window, "progress")->isVisibleTo(&window));
  EXPECT_FALSE(port.Open());
}

// Replies are the bytes the port answers, one per read. OutputRooms scripts the output space the
// port reports; in the FullOutput case its zeros still give one logged offer and one write. Log is
// the expected log after the two command-line lines.
struct THandshakeCase {
  const char* Name;
  const char* File;
  std::deque<std::uint8_t> Replies;
  std::deque<unsigned> OutputRooms;
  QStringList Log;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const THandshakeCase& c, std::ostream* out) { *out << c.Name; }

class Handshake : public ::testing::TestWithParam<THandshakeCase> {};

TEST_P(Handshake, LogsOneOfferPerPassUntilTheLoaderAnswers) {
  const THandshakeCase& c = GetParam();
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), c.File)});
  TfrmLoader& window = harness.Window();
  window.show();
  harness.Port().Replies = c.Replies;
  harness.Port().OutputRooms = c.OutputRooms;

  window.mnuUploadClick();

  EXPECT_EQ(harness.LogAfterStart().mid(2), c.Log);  // after the command-line lines
  // Every expected line except the last is an offer, so OtherBytesFirst, with replies 0, 65, 125
  // and 123, expects 4 offers and 4 Write calls.
  const int offers = static_cast<int>(c.Log.size()) - 1;
  const auto& calls = harness.Port().Calls;
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("Write ", 0) == 0; }),
            offers);
}

// Offer 124 is sent for names ending in ".eep" in either case. The cases show that "cal.eep.bin"
// and a name without an extension get 123, and that a reply of 124 to offer 123 also ends the
// handshake.
const QString kOffer123 = QStringLiteral("Sending #123 ... ");
const QString kOffer124 = QStringLiteral("Sending #124 ... ");

INSTANTIATE_TEST_SUITE_P(
    Cases, Handshake,
    ::testing::Values(
        THandshakeCase{"ImmediateAnswer", "fw.bin", {123}, {}, {kOffer123, "Loader returned : 123"}},
        THandshakeCase{"EepromAnswerEndsAFlashHandshake", "fw.bin", {124}, {}, {kOffer123, "Loader returned : 124"}},
        THandshakeCase{"OtherBytesFirst",
                       "fw.bin",
                       {0, 65, 125, 123},
                       {},
                       {kOffer123, kOffer123, kOffer123, kOffer123, "Loader returned : 123"}},
        THandshakeCase{"EepromImageLowerCase", "cal.eep", {124}, {}, {kOffer124, "Loader returned : 124"}},
        THandshakeCase{"EepromImageUpperCase", "CAL.EEP", {123}, {}, {kOffer124, "Loader returned : 123"}},
        THandshakeCase{"EepExtensionNotLast", "cal.eep.bin", {123}, {}, {kOffer123, "Loader returned : 123"}},
        THandshakeCase{"NoExtension", "firmware", {123}, {}, {kOffer123, "Loader returned : 123"}},
        THandshakeCase{"FullOutputSkipsTheOffer", "fw.bin", {123}, {0, 0}, {kOffer123, "Loader returned : 123"}}),
    [](const ::testing::TestParamInfo<THandshakeCase>& info) { return std::string(info.param.Name); });

// With no replies scripted, the handshake offers until the timer fires. The timer records whether
// Cancel was shown at that moment and then clicks it. The log holds only offers and "Loader
// returned : 0", with no finish code, because no transfer began.
TEST(Upload, CancelBeforeAnyReply) {
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  bool cancelShownDuringHandshake = false;
  QTimer::singleShot(kCancelAfterMs, &window, [&] {
    cancelShownDuringHandshake = Control<QPushButton>(window, "cmdCancel")->isVisible();
    Control<QPushButton>(window, "cmdCancel")->click();
  });

  window.mnuUploadClick();

  EXPECT_TRUE(cancelShownDuringHandshake);
  const QStringList log = harness.LogAfterStart().mid(2);
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log.last(), "Loader returned : 0");
  EXPECT_EQ(CountStartingWith(log, "Sending #123 ... "), log.size() - 1);
  EXPECT_EQ(CountStartingWith(log, "Finish code"), 0);
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_FALSE(harness.Port().Open());
  // No hand-off: the line is closed straight after the last offer.
  const auto& calls = harness.Port().Calls;
  ASSERT_GE(calls.size(), 2u);
  // rfind(…, 0) == 0 checks for the "Write " prefix, so the last offer is followed directly by
  // Close, with no DiscardOutput hand-off.
  EXPECT_EQ(calls[calls.size() - 2].rfind("Write ", 0), 0u);
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_TRUE(window.CancelRequested());
}

// The COM number in the message is PortIndex plus one, so -1 gives COM0.
struct TOpenFailureCase {
  const char* Name;
  int PortIndex;  // -1: no Port item selected
  const char* Message;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TOpenFailureCase& c, std::ostream* out) { *out << c.Name; }

class OpenFailure : public ::testing::TestWithParam<TOpenFailureCase> {};

// FailOn "Open" makes opening fail. The result is a message rather than an error, nothing is
// logged after the start lines, and Upload is enabled again.
TEST_P(OpenFailure, NamesThePortInAMessageBox) {
  const TOpenFailureCase& c = GetParam();
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(c.PortIndex);
  harness.Port().FailOn = "Open";

  window.mnuUploadClick();

  EXPECT_EQ(harness.Messages, QStringList({c.Message}));
  EXPECT_TRUE(harness.Errors.isEmpty());
  EXPECT_TRUE(harness.LogAfterStart().mid(2).isEmpty());
  EXPECT_FALSE(harness.Port().Open());
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_EQ(window.UploadState(), TUploadState::Idle);
  EXPECT_TRUE(Control<QAction>(window, "mnuUpload")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFailure,
                         ::testing::Values(TOpenFailureCase{"Com5", 4, "COM5 can not be opened."},
                                           TOpenFailureCase{"Com16", 15, "COM16 can not be opened."},
                                           TOpenFailureCase{"NoPortSelected", -1, "COM0 can not be opened."}),
                         [](const ::testing::TestParamInfo<TOpenFailureCase>& info) {
                           return std::string(info.param.Name);
                         });

// Failure is the open failure the scripted port reports, and LogLine is the log line expected for
// it. In the named-process case the last field, 4242, appears as the PID.
struct TOpenReasonCase {
  const char* Name;
  port::TOpenFailure Failure;
  const char* LogLine;
};

void PrintTo(const TOpenReasonCase& c, std::ostream* out) { *out << c.Name; }

class OpenFailureReason : public ::testing::TestWithParam<TOpenReasonCase> {};

// COM index 2 makes both the reason line and the message name COM3. The reason is the only line
// logged after the command-line lines.
TEST_P(OpenFailureReason, IsLoggedBeforeTheMessageBox) {
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(2);
  harness.Port().FailOn = "Open";
  harness.Port().OpenFailureReason = GetParam().Failure;

  window.mnuUploadClick();

  EXPECT_EQ(harness.LogAfterStart().mid(2), QStringList({GetParam().LogLine}));
  EXPECT_EQ(harness.Messages, QStringList({"COM3 can not be opened."}));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureReason,
    ::testing::Values(
        TOpenReasonCase{"PermissionDenied",
                        {port::TOpenProblem::PermissionDenied, "/dev/ttyUSB0", EACCES, 0},
                        "COM3 (/dev/ttyUSB0): permission denied: add your user to the dialout group and log in again"},
        TOpenReasonCase{"InUseByANamedProcess",
                        {port::TOpenProblem::InUse, "/dev/ttyACM0", 0, 4242},
                        "COM3 (/dev/ttyACM0): in use by another program (PID 4242)"},
        TOpenReasonCase{"InUse",
                        {port::TOpenProblem::InUse, "/dev/ttyACM0", EBUSY, 0},
                        "COM3 (/dev/ttyACM0): in use by another program"},
        TOpenReasonCase{"NoSuchDevice",
                        {port::TOpenProblem::NoSuchDevice, "/dev/ttyS2", ENOENT, 0},
                        "COM3 (/dev/ttyS2): no such device; map COM3 to its device in the Ports section of "
                        "chipfeed.xml (chipfeed --list-ports shows the devices present)"},
        TOpenReasonCase{"NotASerialDevice",
                        {port::TOpenProblem::NotASerialDevice, "/dev/null", ENOTTY, 0},
                        "COM3 (/dev/null): not a serial device"},
        TOpenReasonCase{"OtherSystemError",
                        {port::TOpenProblem::Other, "/dev/ttyUSB1", EIO, 0},
                        "COM3 (/dev/ttyUSB1): Input/output error"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A DTR refusal is logged once and shows no message. The handshake still offers and gets its
// answer, so the log reads refusal, offer, answer.
TEST(Upload, ARefusedResetIsLoggedAndTheHandshakeGoesOn) {
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(0);
  harness.Port().DtrRefusal = port::TModemLineRefusal{"DTR", "/dev/ttyUSB0", EINVAL};
  harness.Port().Replies = {123};

  window.mnuUploadClick();

  const QStringList log = harness.LogAfterStart().mid(2);
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log[0], "The target was not reset: /dev/ttyUSB0 refused to change DTR (Invalid argument).");
  EXPECT_EQ(log[1], "Sending #123 ... ");
  EXPECT_EQ(log[2], "Loader returned : 123");
  EXPECT_TRUE(harness.Messages.isEmpty());
  EXPECT_EQ(std::count(log.begin(), log.end(), log[0]), 1);
}

// The failure comes at "DTR on", after a successful open, so the port stays open. The next upload
// therefore starts with DiscardInput instead of Open; Calls is cleared so front() is that first
// call.
TEST(Upload, FailureAfterOpeningLeavesThePortOpenForTheNextUpload) {
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  harness.Port().FailOn = "DTR on";

  window.mnuUploadClick();
  EXPECT_EQ(harness.Messages, QStringList({"COM1 can not be opened."}));
  EXPECT_TRUE(harness.Port().Open());

  harness.Port().FailOn.clear();
  harness.Port().Calls.clear();
  harness.Port().Replies = {123};
  window.mnuUploadClick();
  ASSERT_FALSE(harness.Port().Calls.empty());
  EXPECT_EQ(harness.Port().Calls.front(), "DiscardInput") << "an open port is not opened again";
  EXPECT_EQ(harness.LogAfterStart().last(), "Loader returned : 123");
}

// Uploads that could only fail after the target was reset are refused before the port is
// touched, with a message that says why.
struct TRefusalCase {
  const char* Name;
  // Makes the file to select in `folder` and sets the window up around it.
  std::function<QString(TfrmLoader& window, const QString& folder)> Prepare;
  // Text that the single message must contain, compared without regard to case.
  const char* MessageHolds;
};

void PrintTo(const TRefusalCase& c, std::ostream* out) { *out << c.Name; }

class Refusal : public ::testing::TestWithParam<TRefusalCase> {};

// The harness gets no file parameter, so the file comes from the dialog's FileName, which Prepare
// returns. A refusal leaves Calls and the log empty and the state Idle.
TEST_P(Refusal, NothingTouchesThePort) {
  QTemporaryDir folder;
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  window.dlgOpen().FileName = GetParam().Prepare(window, folder.path());

  window.mnuUploadClick();

  ASSERT_EQ(harness.Messages.size(), 1);
  EXPECT_TRUE(harness.Messages.front().contains(GetParam().MessageHolds, Qt::CaseInsensitive))
      << harness.Messages.front().toStdString();
  EXPECT_TRUE(harness.Port().Calls.empty());
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_TRUE(harness.LogAfterStart().isEmpty());
  EXPECT_EQ(window.UploadState(), TUploadState::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(TRefusalCase{"NoBaudSelected",
                                   [](TfrmLoader& window, const QString& folder) {
                                     // Index -1 leaves no baud selected.
                                     Control<QComboBox>(window, "cboBaud")->setCurrentIndex(-1);
                                     return WriteImage(folder, "fw.bin");
                                   },
                                   "baud"},
                      // Longer than any Linux file system takes for one part of a path (NAME_MAX is 255).
                      TRefusalCase{
                          "FileNameTooLong",
                          [](TfrmLoader&, const QString& folder) { return folder + "/" + QString(300, 'n') + ".bin"; },
                          "too long"},
                      // A sparse file: as large as it says, without the disk space.
                      TRefusalCase{"ImageTooLarge",
                                   [](TfrmLoader&, const QString& folder) {
                                     // The file is resized to one byte over kMaxImageSize, which
                                     // gives it that size without writing the data.
                                     const QString path = folder + "/huge.bin";
                                     QFile file(path);
                                     if (!file.open(QIODevice::WriteOnly) || !file.resize(protocol::kMaxImageSize + 1))
                                       return QString();
                                     return path;
                                   },
                                   "too large"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

// On the first click Choices is empty, so the chooser returns nullopt; the request is recorded and
// nothing else happens. On the second click it returns the image, which is logged as selected
// before the handshake.
TEST(Upload, WithoutAFileOffersSelectFile) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();

  window.mnuUploadClick();  // the dialog is cancelled: nothing happens, nothing is said
  EXPECT_EQ(harness.Requests.size(), 1u);
  EXPECT_TRUE(harness.Port().Calls.empty());
  EXPECT_TRUE(harness.Messages.isEmpty());
  EXPECT_TRUE(harness.LogAfterStart().isEmpty());

  const QString image = harness.MakeFile("chosen.bin");
  harness.Choices.push_back(image);
  harness.Port().Replies = {123};
  window.mnuUploadClick();
  EXPECT_EQ(harness.LogAfterStart(), QStringList({image + " selected", "Sending #123 ... ", "Loader returned : 123"}));
}

// While the handshake waits, the timer records that both actions are disabled, tries Upload and
// Select File, which are refused without asking the chooser, and then triggers Exit. The window
// stays visible until the handshake ends with "Loader returned : 0" and a closed port.
TEST(Upload, WhileItRunsUploadAndSelectFileAreRefusedAndExitCancelsFirst) {
  QTemporaryDir folder;
  TWindowHarness harness({"file=" + WriteImage(folder.path(), "fw.bin")});
  TfrmLoader& window = harness.Window();
  window.show();
  bool uploadEnabled = true;
  bool selectEnabled = true;
  bool visibleAfterExit = false;
  QTimer::singleShot(kCancelAfterMs, &window, [&] {
    uploadEnabled = Control<QAction>(window, "mnuUpload")->isEnabled();
    selectEnabled = Control<QAction>(window, "mnuSelFile")->isEnabled();
    window.mnuUploadClick();
    window.mnuSelFileClick();
    Control<QAction>(window, "mnuExit")->trigger();
    visibleAfterExit = window.isVisible();
  });

  window.mnuUploadClick();

  EXPECT_FALSE(uploadEnabled);
  EXPECT_FALSE(selectEnabled);
  EXPECT_TRUE(visibleAfterExit) << "the window must outlive the upload that is still running";
  EXPECT_TRUE(harness.Requests.empty());
  const QStringList log = harness.LogAfterStart();
  EXPECT_EQ(CountStartingWith(log, "Loader returned : "), 1);
  EXPECT_EQ(log.last(), "Loader returned : 0");
  EXPECT_FALSE(harness.Port().Open());
  EXPECT_TRUE(Control<QAction>(window, "mnuUpload")->isEnabled());

  // Runs one pass of posted events; the close asked for by Exit happens there, so the window is
  // hidden only afterwards.
  QEventLoop settle;
  QTimer::singleShot(0, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_FALSE(window.isVisible());
}

// Unlike TWindowHarness, this setup sets no Messages sink. On the offscreen platform the test
// expects the open message as the last log line, with "com=7" giving COM7.
TEST(Upload, WithoutAScreenTheMessageGoesToTheLog) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  QTemporaryDir folder;
  TLoaderSetup setup;
  setup.PortFactory = [](const port::TPortResolver&) {
    auto port = std::make_unique<TScriptedPort>();
    port->FailOn = "Open";
    return port;
  };
  setup.Parameters = {"file=" + WriteImage(folder.path(), "fw.bin"), "com=7"};
  setup.SettingsFile = folder.filePath("chipfeed.xml");
  TfrmLoader window(std::move(setup));
  window.show();

  window.mnuUploadClick();

  EXPECT_EQ(window.LogLines().last(), "COM7 can not be opened.");
}

}  // namespace
}  // namespace chipfeed::app::test
