#include "protocol/status/protocol_status.h"

#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "protocol/status/meter.h"
#include "protocol/transfer_core.h"
#include "protocol/transfer_data.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/support/direct_notice_channel.h"

namespace chipfeed::protocol {
namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCan = 0x18;
constexpr int kFileSize = 300;  // two full blocks and one of 44 bytes

std::string Field(const TProtocolStatus& status, const char* name) {
  return status.Display()->findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
}

// The main window's arrangement: a protocol component on a port, linked to the status
// component, sending one file.
class ProtocolStatusTest : public ::testing::Test {
 protected:
  ProtocolStatusTest() {
    owner.setGeometry(200, 100, 640, 480);
    auto direct = std::make_unique<TDirectNoticeChannel>();
    channel = direct.get();
    protocol = std::make_unique<TProtocol>(std::move(direct));
    protocol->SetComPort(&port);
    protocol->SetProtocolType(ptXmodem);
    protocol->SetStatusDisplay(&status);
    protocol->OnProtocolNextFile = [this](TProtocol&, TPassString& name) { name = file.toStdString(); };
    protocol->OnProtocolFinish = [this](TProtocol&, int code) { finished.push_back(code); };

    file = folder.filePath(QStringLiteral("motor_ctrl.bin"));
    QFile image(file);
    EXPECT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(kFileSize, '\x5A'));
  }

  // A status report in the middle of the transfer, as the status timer gives one.
  void StatusTimerRunsOut() {
    const auto* data = static_cast<TransferData*>(port.GetUserSlot(port::kTransferUserSlot));
    ASSERT_NE(data, nullptr);
    port.Advance(static_cast<long>(data->Settings.StatusInterval));
  }

  QTemporaryDir folder;
  QString file;
  QWidget owner;
  testing::TFakeComPort port;
  TDirectNoticeChannel* channel = nullptr;
  std::unique_ptr<TProtocol> protocol;
  TProtocolStatus status{&owner};
  std::vector<int> finished;
};

TEST_F(ProtocolStatusTest, HiddenUntilTheFirstReport) {
  ASSERT_NE(status.Display(), nullptr);
  EXPECT_EQ(status.Protocol(), protocol.get());
  EXPECT_FALSE(status.Display()->isVisible());
  EXPECT_EQ(status.Display()->windowTitle(), QStringLiteral("Protocol Status"));
  EXPECT_EQ(status.Display()->parentWidget(), &owner);
}

TEST_F(ProtocolStatusTest, FirstReportShowsTheWindowCentredOnTheMainWindow) {
  protocol->BeginSending();
  ASSERT_TRUE(status.Display()->isVisible());
  EXPECT_FALSE(status.Display()->isModal());
  EXPECT_EQ(status.Display()->frameGeometry().center(), owner.frameGeometry().center());
  EXPECT_EQ(Field(status, "psProtocol"), "Xmodem");
  EXPECT_EQ(Field(status, "psBlockCheck"), "Checksum");
  EXPECT_EQ(Field(status, "psFileName"), "motor_ctrl.bin");
  EXPECT_EQ(Field(status, "psFileSize"), "300");
  EXPECT_EQ(Field(status, "psBlockSize"), "128");
  EXPECT_EQ(Field(status, "psTotalBlocks"), "2");
  EXPECT_EQ(Field(status, "psBytesTransferred"), "0");
  EXPECT_EQ(Field(status, "psBlocksRemaining"), "3");
}

TEST_F(ProtocolStatusTest, ReportsDuringTheTransferShowItsProgress) {
  protocol->BeginSending();
  port.Receive({kNak});  // the receiver asks for checksum blocks: block 1 goes out
  port.Receive({kAck});  // block 1 taken: block 2 goes out
  StatusTimerRunsOut();
  EXPECT_EQ(Field(status, "psBytesTransferred"), "128");
  EXPECT_EQ(Field(status, "psBytesRemaining"), "172");
  EXPECT_EQ(Field(status, "psBlocksTransferred"), "1");
  EXPECT_EQ(Field(status, "psStatusMsg"), "OK");
  EXPECT_EQ(status.Display()->Meter()->Position(), 43);

  port.Receive({kNak});  // block 2 refused once and sent again
  port.Receive({kAck});  // block 2 taken: block 3 with the last 44 bytes goes out
  StatusTimerRunsOut();
  EXPECT_EQ(Field(status, "psBytesTransferred"), "256");
  EXPECT_EQ(Field(status, "psBlockSize"), "44");
  EXPECT_EQ(Field(status, "psTotalErrors"), "1");
  EXPECT_TRUE(status.Display()->isVisible());
}

TEST_F(ProtocolStatusTest, LastReportHidesTheWindowWithoutShowingItsValues) {
  protocol->BeginSending();
  port.Receive({kNak});
  port.Receive({kAck});
  port.Receive({kAck});
  port.Receive({kAck});  // all three blocks taken; EOT goes out
  port.Receive({kAck});  // end of transmission acknowledged
  EXPECT_FALSE(status.Display()->isVisible());
  // The last report counts all three blocks; the window never shows that.
  EXPECT_EQ(protocol->BytesTransferred(), 384);
  EXPECT_NE(Field(status, "psBytesTransferred"), "384");
  channel->DeliverPosted();
  EXPECT_EQ(finished, std::vector<int>{0});
}

TEST_F(ProtocolStatusTest, CancelStopsTheTransfer) {
  protocol->BeginSending();
  port.Receive({kNak});
  status.Display()->findChild<QPushButton*>(QStringLiteral("psCancel"))->click();
  EXPECT_FALSE(status.Display()->isVisible());
  EXPECT_FALSE(protocol->Running());
  EXPECT_NE(std::find(port.Sent().begin(), port.Sent().end(), kCan), port.Sent().end());
  channel->DeliverPosted();
  EXPECT_EQ(finished, std::vector<int>{-6005});
}

TEST_F(ProtocolStatusTest, UnlinkedStatusShowsNothing) {
  protocol->SetStatusDisplay(nullptr);
  protocol->BeginSending();
  EXPECT_FALSE(status.Display()->isVisible());
}

TEST_F(ProtocolStatusTest, ProtocolGoingAwayUnbindsCancel) {
  protocol->BeginSending();
  protocol.reset();  // cancels its own transfer on the way out
  EXPECT_EQ(status.Protocol(), nullptr);
  status.Display()->CancelClick();  // reaches nothing
}

// The main window's order at exit, after the Progress Window item was unchecked during a
// transfer: the protocol component goes first, the status component after it.
TEST_F(ProtocolStatusTest, WindowUnlinkedDuringATransferOutlivesItsProtocol) {
  protocol->BeginSending();
  ASSERT_TRUE(status.Display()->isVisible());
  protocol->SetStatusDisplay(nullptr);
  EXPECT_EQ(status.Protocol(), nullptr);
  EXPECT_TRUE(status.Display()->isVisible()) << "the window stays up with its last values";
  status.Display()->CancelClick();  // an unlinked window no longer speaks for the transfer
  EXPECT_TRUE(protocol->Running());
  protocol.reset();
  status.Display()->CancelClick();  // reaches nothing
}

TEST(ProtocolStatusLifetimeTest, SurvivesItsOwnerDeletingTheWindow) {
  auto owner = std::make_unique<QWidget>();
  TProtocolStatus status(owner.get());
  owner.reset();
  EXPECT_EQ(status.Display(), nullptr);
  status.UpdateDisplay(true, false);  // no window left to show: nothing happens
}

}  // namespace
}  // namespace chipfeed::protocol
