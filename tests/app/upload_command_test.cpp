// The Upload command without a window: a view that records what the upload shows, a
// scripted port, and the log and messages as lists. Each case runs on the loop of
// chipfeed-cli and on the window's Qt loop.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/qt_event_loop.h"
#include "tests/app/scripted_port.h"
#include "tests/app/window_harness.h"
#include "upload/poll_event_loop.h"
#include "upload/upload_command.h"

namespace chipfeed::app::test {
namespace {

using upload::TUploadCommand;
using upload::TUploadMessages;
using upload::TUploadState;
using upload::TUploadView;
using TLines = std::vector<std::string>;

// Counts the log lines that begin with a prefix. The time-limit tests need a count rather than an
// exact list, because how many offers are logged before the limit strikes depends on timing.
std::ptrdiff_t CountStartingWith(const TLines& lines, const std::string& start) {
  return std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(start); });
}

// The command turns this index into the COM number by adding one, which is why the first test
// expects ComNumber() to be 1.
constexpr int kComIndex = 0;  // COM1

// Stands in for the window: each setter stores its value in a public field for the tests to read.
// SelectFile only counts its runs and leaves File as it was, so it acts like a dialog the user
// cancelled. Closes and LaterCloses are kept apart because an unattended finish closes at once,
// while a time limit that cancels the handshake asks for a deferred close.
class TRecordingView : public TUploadView {
 public:
  std::string File;
  std::string BaudText = "115200";
  bool CancelVisible = false;
  bool ProgressVisible = false;
  int ProgressMaximum = 0;
  long ProgressPosition = 0;
  int Closes = 0;
  int LaterCloses = 0;
  int SelectFileRuns = 0;

  std::string SelectedFile() const override { return File; }
  void SetSelectedFile(const std::string& path) override { File = path; }
  void SelectFile() override { ++SelectFileRuns; }
  int SelectedPortIndex() const override { return kComIndex; }
  std::string SelectedBaudText() const override { return BaudText; }
  void SetCancelVisible(bool visible) override { CancelVisible = visible; }
  void SetProgressVisible(bool visible) override { ProgressVisible = visible; }
  void SetProgressMaximum(int maximum) override { ProgressMaximum = maximum; }
  void SetProgressPosition(long position) override { ProgressPosition = position; }
  void UploadStateChanged(TUploadState) override {}
  void CloseWindow() override { ++Closes; }
  void CloseWindowLater() override { ++LaterCloses; }
};

// Collects each message text in order, so a test can compare what the user would have been shown.
class TListedMessages : public TUploadMessages {
 public:
  TLines Texts;
  void ShowMessage(const std::string& text) override { Texts.push_back(text); }
  bool Unanswerable() const override { return true; }
};

enum class TLoopKind { Poll, Qt };

// Lets gtest print the loop kind by name in failure output.
void PrintTo(TLoopKind kind, std::ostream* out) { *out << (kind == TLoopKind::Poll ? "PollLoop" : "QtLoop"); }

std::unique_ptr<upload::TEventLoop> MakeLoop(TLoopKind kind) {
  if (kind == TLoopKind::Poll) return std::make_unique<upload::TPollEventLoop>();
  return std::make_unique<TQtEventLoop>();
}

class UploadCommand : public ::testing::TestWithParam<TLoopKind> {
 protected:
  // m_upload is declared last, so it is destroyed first, before the loop, view, messages and
  // resolver it was given. m_port keeps a raw pointer to the scripted port after ownership moves
  // into the command, so it stays valid only while m_upload lives. The log callback first appends
  // the line, then passes it to m_onLog if a test has set one, for example to quit the loop on a
  // given line.
  UploadCommand() : m_loop(MakeLoop(GetParam())) {
    auto scripted = std::make_unique<TScriptedPort>();
    m_port = scripted.get();
    m_upload = std::make_unique<TUploadCommand>(
        m_view,
        [this](const std::string& line) {
          m_log.push_back(line);
          if (m_onLog) m_onLog(line);
        },
        m_messages, std::move(scripted), m_resolver, *m_loop);
    // The image is written after the command exists; the command reads the path from the view
    // through SelectedFile when Upload runs.
    m_view.File = WriteImage(m_folder.path(), "fw.bin").toStdString();
  }

  QTemporaryDir m_folder;
  std::unique_ptr<upload::TEventLoop> m_loop;
  TRecordingView m_view;
  TListedMessages m_messages;
  TLines m_log;
  std::function<void(const std::string&)> m_onLog;
  port::TPortResolver m_resolver;
  TScriptedPort* m_port = nullptr;
  std::unique_ptr<TUploadCommand> m_upload;
};

// Reply 123 answers the first offer, so the log holds one offer and one answer and the command
// stays in Transferring. COM index 0 becomes COM number 1, and the baud text "115200" becomes the
// number 115200.
TEST_P(UploadCommand, AnAnsweredHandshakeHandsThePortToTheTransfer) {
  m_port->Replies = {123};
  m_upload->Upload();
  EXPECT_EQ(m_log, TLines({"Sending #123 ... ", "Loader returned : 123"}));
  EXPECT_EQ(m_upload->State(), TUploadState::Transferring);
  EXPECT_TRUE(m_view.CancelVisible);
  EXPECT_EQ(m_port->ComNumber(), kComIndex + 1);
  EXPECT_EQ(m_port->Baud(), 115200);
  EXPECT_TRUE(m_messages.Texts.empty());
}

// The resolver maps COM1 to a device path so the log line can name it. The line is lost after two
// writes, which gives two logged offers before the loss. The user sees only the generic open
// message, and the command returns to Idle.
TEST_P(UploadCommand, ADeviceLostDuringTheHandshakeEndsItWithThePortMessage) {
  m_resolver.Map(1, "/dev/ttyUSB7");
  m_port->LoseLineAfterWrites = 2;
  m_upload->Upload();
  EXPECT_EQ(m_log, TLines({"Sending #123 ... ", "Sending #123 ... ",
                           "The device of COM1 (/dev/ttyUSB7) went away during the handshake."}));
  EXPECT_EQ(m_messages.Texts, TLines({"COM1 can not be opened."}));
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_view.CancelVisible);
}

// By hand ExitStatus is 0. Once unattended it is 1 until a finish with code 0. The -6005 finish
// keeps it at 1 and closes the view once. Both finishes are logged, so the count is 2.
TEST_P(UploadCommand, UnattendedExitStatusIsZeroOnlyAfterAFinishWithZero) {
  EXPECT_EQ(m_upload->ExitStatus(), 0) << "an upload started by hand says nothing about the program";
  m_upload->SetUnattended(true);
  EXPECT_EQ(m_upload->ExitStatus(), 1) << "stopped before any transfer";

  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(-6005);
  EXPECT_EQ(m_upload->ExitStatus(), 1);
  EXPECT_EQ(m_view.Closes, 1);

  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_upload->ExitStatus(), 0);
  EXPECT_EQ(CountStartingWith(m_log, "Finish code : "), 2);
}

// Clearing the log after the handshake leaves only the result lines to compare. Each negative code
// is followed by a Meaning line, while finish code 0 gets none.
TEST_P(UploadCommand, ResultCodesAreFollowedByTheirMeaning) {
  m_port->Replies = {123};
  m_upload->Upload();
  m_log.clear();
  m_upload->ProtocolError(-6006);
  m_upload->ProtocolError(-2);
  m_upload->ProtocolFinish(-6005);
  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_log, TLines({"Error : -6006", "Meaning : Fatal time out", "Error : -2", "Meaning : File not found",
                           "Finish code : -6005", "Meaning : Cancel requested", "Sending #123 ... ",
                           "Loader returned : 123", "Finish code : 0"}));
}

// No replies are scripted, so the handshake would go on offering; Upload returns only after the
// one-second limit cancels it. It then reports "Loader returned : 0", closes the port and asks for
// a deferred close.
TEST_P(UploadCommand, ATimeLimitCancelsAHandshakeNobodyAnswersAndEndsTheRun) {
  m_upload->SetUnattended(true);
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_upload->Upload();  // returns once the limit has cancelled the handshake
  ASSERT_GE(m_log.size(), 2);
  EXPECT_EQ(CountStartingWith(m_log, "Timed out after 1 s"), 1);
  EXPECT_EQ(m_log.back(), "Loader returned : 0");
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_port->Open());
  EXPECT_EQ(m_upload->ExitStatus(), 1);
  EXPECT_EQ(m_view.LaterCloses, 1);
}

// The answered handshake makes Upload return in Transferring, so the limit can only fire while the
// test runs the loop. m_onLog quits the loop on the timeout line, and the 60-second timer quits it
// only if that line never comes.
TEST_P(UploadCommand, ATransferThatRanOutOfTimeIsAFailureWhateverItsCode) {
  m_upload->SetUnattended(true);
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_port->Replies = {123};
  m_upload->Upload();
  ASSERT_EQ(m_upload->State(), TUploadState::Transferring);
  m_onLog = [&](const std::string& line) {
    if (line.starts_with("Timed out")) m_loop->Quit();
  };
  const std::unique_ptr<upload::TLoopTimer> patience = m_loop->NewTimer([&] { m_loop->Quit(); });
  patience->Start(std::chrono::seconds{60});  // only if it never comes
  m_loop->Run();
  EXPECT_TRUE(m_upload->CancelRequested());
  EXPECT_EQ(CountStartingWith(m_log, "Timed out after 1 s"), 1);
  // The transfer ends as a cancelled one does; even a last acknowledgement in that moment
  // does not make the run a success.
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_upload->ExitStatus(), 1);
}

// An empty File makes Upload open SelectFile, which in this view leaves File empty, so the upload
// stops before the port is touched.
TEST_P(UploadCommand, WithoutAFileNothingTouchesThePort) {
  m_view.File.clear();
  m_upload->Upload();
  EXPECT_EQ(m_view.SelectFileRuns, 1);
  EXPECT_TRUE(m_port->Calls.empty());
  EXPECT_TRUE(m_log.empty()) << "an upload by hand that the user cancelled says nothing";
}

// A report with first argument 1 shows the bar. CancelVisible is set by hand so the test can see
// it hidden. The report with 2 moves the bar to 3000 and hides both the bar and Cancel.
TEST_P(UploadCommand, LastStatusReportMovesTheBarToTheEndAndHidesItAndCancel) {
  m_upload->ProtocolStatus(1, 0);
  EXPECT_TRUE(m_view.ProgressVisible);
  m_view.CancelVisible = true;
  m_upload->ProtocolStatus(2, 3000);
  EXPECT_EQ(m_view.ProgressPosition, 3000);
  EXPECT_FALSE(m_view.ProgressVisible);
  EXPECT_FALSE(m_view.CancelVisible);
}

INSTANTIATE_TEST_SUITE_P(Loops, UploadCommand, ::testing::Values(TLoopKind::Poll, TLoopKind::Qt),
                         [](const ::testing::TestParamInfo<TLoopKind>& info) {
                           return info.param == TLoopKind::Poll ? "PollLoop" : "QtLoop";
                         });

}  // namespace
}  // namespace chipfeed::app::test
