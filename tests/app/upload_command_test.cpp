// The Upload command without a window: a view that records what the upload shows, a
// scripted port, and the log and messages as lists.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "app/upload_command.h"
#include "tests/app/scripted_port.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kComIndex = 0;  // COM1

class TRecordingView : public TUploadView {
 public:
  QString File;
  QString BaudText = QStringLiteral("115200");
  bool CancelVisible = false;
  bool ProgressVisible = false;
  int ProgressMaximum = 0;
  long ProgressPosition = 0;
  int Closes = 0;
  int LaterCloses = 0;
  int SelectFileRuns = 0;

  QString SelectedFile() const override { return File; }
  void SetSelectedFile(const QString& path) override { File = path; }
  void SelectFile() override { ++SelectFileRuns; }
  int SelectedPortIndex() const override { return kComIndex; }
  QString SelectedBaudText() const override { return BaudText; }
  void SetCancelVisible(bool visible) override { CancelVisible = visible; }
  void SetProgressVisible(bool visible) override { ProgressVisible = visible; }
  void SetProgressMaximum(int maximum) override { ProgressMaximum = maximum; }
  void SetProgressPosition(long position) override { ProgressPosition = position; }
  void UploadStateChanged(TUploadState) override {}
  void CloseWindow() override { ++Closes; }
  void CloseWindowLater() override { ++LaterCloses; }
};

class TListedMessages : public TMessageSink {
 public:
  QStringList Texts;
  void ShowMessage(const QString& text) override { Texts << text; }
  void ShowError(const QString& text) override { Texts << text; }
};

class UploadCommand : public ::testing::Test {
 protected:
  UploadCommand() {
    auto scripted = std::make_unique<TScriptedPort>();
    m_port = scripted.get();
    m_upload = std::make_unique<TUploadCommand>(
        m_view,
        [this](const QString& line) {
          m_log << line;
          if (m_onLog) m_onLog(line);
        },
        m_messages, std::move(scripted), m_resolver);
    m_view.File = WriteImage(m_folder.path(), "fw.bin");
  }

  QTemporaryDir m_folder;
  TRecordingView m_view;
  TListedMessages m_messages;
  QStringList m_log;
  std::function<void(const QString&)> m_onLog;
  port::TPortResolver m_resolver;
  TScriptedPort* m_port = nullptr;
  std::unique_ptr<TUploadCommand> m_upload;
};

TEST_F(UploadCommand, AnAnsweredHandshakeHandsThePortToTheTransfer) {
  m_port->Replies = {123};
  m_upload->Upload();
  EXPECT_EQ(m_log, QStringList({"Sending #123 ... ", "Loader returned : 123"}));
  EXPECT_EQ(m_upload->State(), TUploadState::Transferring);
  EXPECT_TRUE(m_view.CancelVisible);
  EXPECT_EQ(m_port->ComNumber(), kComIndex + 1);
  EXPECT_EQ(m_port->Baud(), 115200);
  EXPECT_TRUE(m_messages.Texts.isEmpty());
}

TEST_F(UploadCommand, ADeviceLostDuringTheHandshakeEndsItWithThePortMessage) {
  m_resolver.Map(1, "/dev/ttyUSB7");
  m_port->LoseLineAfterWrites = 2;
  m_upload->Upload();
  EXPECT_EQ(m_log, QStringList({"Sending #123 ... ", "Sending #123 ... ",
                                "The device of COM1 (/dev/ttyUSB7) went away during the handshake."}));
  EXPECT_EQ(m_messages.Texts, QStringList({"COM1 can not be opened."}));
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_view.CancelVisible);
}

TEST_F(UploadCommand, UnattendedExitStatusIsZeroOnlyAfterAFinishWithZero) {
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
  EXPECT_EQ(m_log.filter("Finish code : ").size(), 2);
}

TEST_F(UploadCommand, ResultCodesAreFollowedByTheirMeaning) {
  m_port->Replies = {123};
  m_upload->Upload();
  m_log.clear();
  m_upload->ProtocolError(-6006);
  m_upload->ProtocolError(-2);
  m_upload->ProtocolFinish(-6005);
  m_port->Replies = {123};
  m_upload->Upload();
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_log, QStringList({"Error : -6006", "Meaning : Fatal time out", "Error : -2", "Meaning : File not found",
                                "Finish code : -6005", "Meaning : Cancel requested", "Sending #123 ... ",
                                "Loader returned : 123", "Finish code : 0"}));
}

TEST_F(UploadCommand, ATimeLimitCancelsAHandshakeNobodyAnswersAndEndsTheRun) {
  m_upload->SetUnattended(true);
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_upload->Upload();  // returns once the limit has cancelled the handshake
  ASSERT_GE(m_log.size(), 2);
  EXPECT_EQ(m_log.filter("Timed out after 1 s").size(), 1);
  EXPECT_EQ(m_log.last(), "Loader returned : 0");
  EXPECT_EQ(m_upload->State(), TUploadState::Idle);
  EXPECT_FALSE(m_port->Open());
  EXPECT_EQ(m_upload->ExitStatus(), 1);
  EXPECT_EQ(m_view.LaterCloses, 1);
}

TEST_F(UploadCommand, ATransferThatRanOutOfTimeIsAFailureWhateverItsCode) {
  m_upload->SetUnattended(true);
  m_upload->SetTimeLimit(std::chrono::seconds{1});
  m_port->Replies = {123};
  m_upload->Upload();
  ASSERT_EQ(m_upload->State(), TUploadState::Transferring);
  QEventLoop wait;
  m_onLog = [&](const QString& line) {
    if (line.startsWith("Timed out")) wait.quit();
  };
  QTimer::singleShot(std::chrono::seconds{60}, &wait, &QEventLoop::quit);  // only if it never comes
  wait.exec();
  EXPECT_TRUE(m_upload->CancelRequested());
  EXPECT_EQ(m_log.filter("Timed out after 1 s").size(), 1);
  // The transfer ends as a cancelled one does; even a last acknowledgement in that moment
  // does not make the run a success.
  m_upload->ProtocolFinish(0);
  EXPECT_EQ(m_upload->ExitStatus(), 1);
}

TEST_F(UploadCommand, WithoutAFileNothingTouchesThePort) {
  m_view.File.clear();
  m_upload->Upload();
  EXPECT_EQ(m_view.SelectFileRuns, 1);
  EXPECT_TRUE(m_port->Calls.empty());
  EXPECT_TRUE(m_log.isEmpty()) << "an upload by hand that the user cancelled says nothing";
}

TEST_F(UploadCommand, LastStatusReportMovesTheBarToTheEndAndHidesItAndCancel) {
  m_upload->ProtocolStatus(1, 0);
  EXPECT_TRUE(m_view.ProgressVisible);
  m_view.CancelVisible = true;
  m_upload->ProtocolStatus(2, 3000);
  EXPECT_EQ(m_view.ProgressPosition, 3000);
  EXPECT_FALSE(m_view.ProgressVisible);
  EXPECT_FALSE(m_view.CancelVisible);
}

}  // namespace
}  // namespace chipfeed::app::test
