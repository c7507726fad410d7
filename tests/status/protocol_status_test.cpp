#include "protocol/protocol_status.h"

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QLabel>
#include <QPushButton>

#include "protocol/meter.h"

namespace chipfeed::protocol {
namespace {

// A status component whose protocol is a snapshot the test sets.
class TScriptedStatus : public TProtocolStatus {
 public:
  using TProtocolStatus::TProtocolStatus;

  TStatusValues values;
  int aborts = 0;

 protected:
  TStatusValues ReadValues() override { return values; }
  void AbortTransfer() override { ++aborts; }
};

QString Field(const TProtocolStatus& status, const char* name) {
  return status.Display()->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

class ProtocolStatusTest : public ::testing::Test {
 protected:
  ProtocolStatusTest() {
    owner.setGeometry(200, 100, 640, 480);
    status.values.ProtocolType = 1;
    status.values.SourceSize = 1000;
    status.values.CurrentBlockSize = 128;
  }

  QWidget owner;
  TScriptedStatus status{&owner};
};

TEST_F(ProtocolStatusTest, HiddenUntilTheFirstReport) {
  ASSERT_NE(status.Display(), nullptr);
  EXPECT_FALSE(status.Display()->isVisible());
  EXPECT_EQ(status.Display()->windowTitle(), QStringLiteral("Protocol Status"));
  EXPECT_EQ(status.Display()->parentWidget(), &owner);
}

TEST_F(ProtocolStatusTest, FirstReportShowsCentredWithFreshValues) {
  status.values.BytesTransferred = 0;
  status.UpdateDisplay(true, false);
  EXPECT_TRUE(status.Display()->isVisible());
  EXPECT_FALSE(status.Display()->isModal());
  EXPECT_EQ(status.Display()->frameGeometry().center(), owner.frameGeometry().center());
  EXPECT_EQ(Field(status, "psProtocol"), "Xmodem");
  EXPECT_EQ(Field(status, "psBytesTransferred"), "0");
}

TEST_F(ProtocolStatusTest, LaterReportsRefreshEveryField) {
  status.UpdateDisplay(true, false);
  status.values.BytesTransferred = 512;
  status.values.BytesRemaining = 488;
  status.UpdateDisplay(false, false);
  EXPECT_TRUE(status.Display()->isVisible());
  EXPECT_EQ(Field(status, "psBytesTransferred"), "512");
  EXPECT_EQ(Field(status, "psBlocksRemaining"), "4");
  EXPECT_EQ(status.Display()->Meter()->Position(), 51);
}

TEST_F(ProtocolStatusTest, LastReportOnlyHides) {
  status.UpdateDisplay(true, false);
  status.values.BytesTransferred = 1024;
  status.UpdateDisplay(false, true);
  EXPECT_FALSE(status.Display()->isVisible());
  EXPECT_EQ(Field(status, "psBytesTransferred"), "0");

  // The next transfer shows the window again.
  status.UpdateDisplay(true, false);
  EXPECT_TRUE(status.Display()->isVisible());
  EXPECT_EQ(Field(status, "psBytesTransferred"), "1024");
}

TEST_F(ProtocolStatusTest, CancelReachesTheTransfer) {
  status.UpdateDisplay(true, false);
  status.Display()->findChild<QPushButton*>(QStringLiteral("psCancel"))->click();
  EXPECT_EQ(status.aborts, 1);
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
