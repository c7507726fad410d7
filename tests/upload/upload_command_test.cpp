// What the Upload command does with the port, the log and the view, on the loop each case is
// given (see upload_command_fixture.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/upload/upload_command_fixture.h"

namespace chipfeed::upload::test {
namespace {

// Counts lines by prefix, for log lines whose tail varies.
std::ptrdiff_t CountStartingWith(const TLines& lines, const std::string& start) {
  return std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(start); });
}

TEST_P(UploadCommand, AnAnsweredHandshakeHandsThePortToTheTransfer) {
  // Scripts 123 as the reply, the same number the command logs as #123 when it sends the
  // handshake.
  m_port->Replies = {123};
  m_upload->Upload();
  EXPECT_EQ(m_log, TLines({"Sending #123 ... ", "Loader returned : 123"}));
  EXPECT_EQ(m_upload->State(), TUploadState::Transferring);
  EXPECT_TRUE(m_view.CancelVisible);
  // Index 0 from the view has become COM number 1, opened at the view's baud text.
  EXPECT_EQ(m_port->ComNumber(), kComIndex + 1);
  EXPECT_EQ(m_port->Baud(), 115200);
  EXPECT_TRUE(m_messages.Texts.empty());
}

TEST_P(UploadCommand, ADeviceLostDuringTheHandshakeEndsItWithThePortMessage) {
  m_resolver.Map(1, "/dev/ttyUSB7");
  // The line goes away after the second write, so two sends are logged before the loss message,
  // which carries the device name mapped for COM number 1.
  m_port->LoseLineAfterWrites = 2;
  m_upload->Upload();
  EXPECT_EQ(m_log, TLines({"Sending #123 ... ", "Sending #123 ... ",
                           "The device of COM1 (/dev/ttyUSB7) went away during the handshake."}));
  EXPECT_EQ(m_messages.Texts, TLines({"COM1 can not be opened."}));
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_view.CancelVisible);
}

TEST_P(UploadCommand, UnattendedExitStatusIsZeroOnlyAfterAFinishWithZero) {
  EXPECT_EQ(m_upload->ExitStatus(), 0) << "an upload started by hand says nothing about the program";
  m_upload->SetUnattended(true);
  EXPECT_EQ(m_upload->ExitStatus(), 1) << "stopped before any transfer";

  // A finish with -6005 leaves the status at 1 and closes the window. A second upload finishing
  // with 0 turns the status to 0.
  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(-6005);
  EXPECT_EQ(m_upload->ExitStatus(), 1);
  EXPECT_EQ(m_view.Closes, 1);

  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_upload->ExitStatus(), 0);
  // One finish line per upload.
  EXPECT_EQ(CountStartingWith(m_log, "Finish code : "), 2);
}

TEST_P(UploadCommand, ResultCodesAreFollowedByTheirMeaning) {
  m_port->Replies = {123};
  m_upload->Upload();
  // Cleared so that only the lines after the first handshake are compared.
  m_log.clear();
  m_upload->ProtocolError(-6006);
  m_upload->ProtocolError(-2);
  m_upload->ProtocolFinish(-6005);
  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(0);
  // Every error and finish code is followed by a Meaning line, except the finish code 0.
  EXPECT_EQ(m_log, TLines({"Error : -6006", "Meaning : Fatal time out", "Error : -2", "Meaning : File not found",
                           "Finish code : -6005", "Meaning : Cancel requested", "Sending #123 ... ",
                           "Loader returned : 123", "Finish code : 0"}));
}

TEST_P(UploadCommand, ATimeLimitCancelsAHandshakeNobodyAnswersAndEndsTheRun) {
  m_upload->SetUnattended(true);
  // No reply is scripted, so the handshake never succeeds and the 1 s limit is what ends it.
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_upload->Upload();  // returns once the limit has cancelled the handshake
  ASSERT_GE(m_log.size(), 2);
  EXPECT_EQ(CountStartingWith(m_log, "Timed out after 1 s"), 1);
  // The cancelled handshake reports 0 as the loader's reply.
  EXPECT_EQ(m_log.back(), "Loader returned : 0");
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_port->Open());
  EXPECT_EQ(m_upload->ExitStatus(), 1);
  // The unattended run asks for the window to close later, not at once.
  EXPECT_EQ(m_view.LaterCloses, 1);
}

TEST_P(UploadCommand, ATransferThatRanOutOfTimeIsAFailureWhateverItsCode) {
  m_upload->SetUnattended(true);
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_port->Replies = {123};
  m_upload->Upload();
  ASSERT_EQ(m_upload->State(), TUploadState::Transferring);
  // Quits the loop as soon as the time-out line is logged, so the case takes only about as long as
  // the limit.
  m_onLog = [&](const std::string& line) {
    if (line.starts_with("Timed out")) m_loop->Quit();
  };
  const std::unique_ptr<TLoopTimer> patience = m_loop->NewTimer([&] { m_loop->Quit(); });
  patience->Start(std::chrono::seconds{60});  // only if it never comes
  m_loop->Run();
  EXPECT_TRUE(m_upload->CancelRequested());
  EXPECT_EQ(CountStartingWith(m_log, "Timed out after 1 s"), 1);
  // The transfer ends as a cancelled one does; even a last acknowledgement in that moment
  // does not make the run a success.
  m_upload->ProtocolFinish(0);
  // The time-out already marked the run as failed, so the 0 cannot turn it back to success.
  EXPECT_EQ(m_upload->ExitStatus(), 1);
}

TEST_P(UploadCommand, WithoutAFileNothingTouchesThePort) {
  m_view.File.clear();
  m_upload->Upload();
  EXPECT_EQ(m_view.SelectFileRuns, 1);
  // With no file, the command only asks the view to choose one; nothing is scripted to set File,
  // so it stops there.
  EXPECT_TRUE(m_port->Calls.empty());
  EXPECT_TRUE(m_log.empty()) << "an upload by hand that the user cancelled says nothing";
}

TEST_P(UploadCommand, LastStatusReportMovesTheBarToTheEndAndHidesItAndCancel) {
  // A report with 1 shows the bar. Cancel is set visible by hand first, so that the report with 2
  // can be seen hiding it along with the bar after moving to 3000.
  m_upload->ProtocolStatus(1, 0);
  EXPECT_TRUE(m_view.ProgressVisible);
  m_view.CancelVisible = true;
  m_upload->ProtocolStatus(2, 3000);
  EXPECT_EQ(m_view.ProgressPosition, 3000);
  EXPECT_FALSE(m_view.ProgressVisible);
  EXPECT_FALSE(m_view.CancelVisible);
}

}  // namespace
}  // namespace chipfeed::upload::test
