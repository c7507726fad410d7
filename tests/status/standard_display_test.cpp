/*
 * Checks the status display against its window design: the window, Cancel button, meter and plain
 * panel geometry, and where each value field sits next to its caption. It also checks the
 * placeholder texts before any update, the text each field shows after UpdateValues, how Cancel
 * reaches a callback given to Bind, and centring over an owner. Every widget is found by object
 * name, so renaming a child of the display breaks these tests.
 */
#include "protocol/status/standard_display.h"

#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <map>
#include <string>

#include "protocol/status/meter.h"

namespace chipfeed::protocol {
namespace {

// An absent label yields "<missing>", so a wrong name fails the comparison with a readable value
// and nothing is dereferenced through a null pointer.
std::string Field(const TStandardDisplay& display, const char* name) {
  const auto* label = display.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text().toStdString() : "<missing>";
}

TEST(StandardDisplayTest, LayoutMatchesTheWindowDesign) {
  TStandardDisplay display;
  EXPECT_EQ(display.size(), QSize(468, 319));
  EXPECT_EQ(display.font().pixelSize(), 12);
  EXPECT_FALSE(display.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(display.isVisible());

  const auto* cancel = display.findChild<QPushButton*>(QStringLiteral("psCancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(cancel->geometry(), QRect(189, 285, 89, 27));

  ASSERT_NE(display.Meter(), nullptr);
  EXPECT_EQ(display.Meter()->geometry(), QRect(64, 7, 377, 20));
  // The meter's geometry is relative to its own panel, the one at (8, 240) that is also the last
  // entry of designed.
  EXPECT_EQ(display.Meter()->parentWidget()->geometry(), QRect(8, 240, 449, 33));
  EXPECT_EQ(display.Meter()->Position(), 0);

  QList<QRect> panels;
  for (const auto* panel : display.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only exact QFrame instances count as panels; QLabel derives from QFrame and would otherwise
    // join the list. The list is compared in child order, so the panels must be created in the
    // order of designed.
    if (panel->metaObject() == &QFrame::staticMetaObject) panels.append(panel->geometry());
  }
  const QList<QRect> designed = {QRect(8, 8, 217, 113),    QRect(240, 8, 217, 113), QRect(8, 128, 217, 65),
                                 QRect(240, 128, 217, 65), QRect(8, 200, 449, 33),  QRect(8, 240, 449, 33)};
  EXPECT_EQ(panels, designed);
}

TEST(StandardDisplayTest, ValueFieldsSitRightOfTheirCaptionsAndEndNearThePanelEdge) {
  TStandardDisplay display;
  const char* const rightAligned[] = {
      "psProtocol",    "psBlockCheck",       "psFileName",       "psFileSize",          "psBlockSize",
      "psTotalBlocks", "psBytesTransferred", "psBytesRemaining", "psBlocksTransferred", "psBlocksRemaining",
      "psBlockErrors", "psTotalErrors",      "psEstimatedTime",  "psElapsedTime",       "psRemainingTime",
      "psThroughput",  "psEfficiency",       "psKermitWindows"};
  for (const char* name : rightAligned) {
    const auto* value = display.findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(value, nullptr) << name;
    const QWidget* panel = value->parentWidget();
    EXPECT_TRUE(value->alignment() & Qt::AlignRight) << name;
    EXPECT_EQ(value->textFormat(), Qt::PlainText) << name;
    // geometry().right() is inclusive, hence the minus one: a panel 217 wide whose field ends at x
    // 208 leaves 217 - 208 - 1 = 8 pixels.
    EXPECT_EQ(panel->width() - value->geometry().right() - 1, 8) << name;

    // The caption on the same row ends before the value field begins.
    for (const auto* caption : panel->findChildren<QLabel*>()) {
      // A label at the same y as the value field counts as its caption; every such label in the
      // panel is checked.
      if (caption == value || caption->y() != value->y()) continue;
      EXPECT_LE(caption->geometry().right(), value->x()) << name;
      EXPECT_EQ(caption->x(), 8) << name;
      // The caption's text must fit within its own width, so none of it is clipped.
      EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width()) << name;
    }
  }
  const auto* status = display.findChild<QLabel*>(QStringLiteral("psStatusMsg"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->alignment() & Qt::AlignLeft);
}

TEST(StandardDisplayTest, PlaceholdersUntilTheFirstUpdate) {
  TStandardDisplay display;
  EXPECT_EQ(Field(display, "psProtocol"), "NoProtocol");
  EXPECT_EQ(Field(display, "psFileName"), "NoName");
  EXPECT_EQ(Field(display, "psThroughput"), "99999 CPS");
}

TEST(StandardDisplayTest, UpdateFillsEachFieldWithItsOwnValue) {
  TStatusValues v;
  v.ProtocolType = 2;
  v.BlockCheckMethod = 3;
  v.FileName = "/fw/a&b.bin";
  v.SourceSize = 1000;
  v.CurrentBlockSize = 100;
  v.BytesTransferred = 300;
  v.BytesRemaining = 650;  // distinct from SourceSize - BytesTransferred on purpose
  v.BlockErrors = 2;
  v.TotalErrors = 5;
  v.TransferTicks = 182;  // 10 s
  v.LineBitRate = 600;
  v.TransferStatus = 4701;
  v.EstimatedSeconds = 125;
  v.RemainingSeconds = 61;

  TStandardDisplay display;
  display.UpdateValues(v);
  // Worked values: 300 bytes in 182 ticks (10 s) gives 30 CPS; 600 bit/s carries 60 characters a
  // second, so 30 CPS is 50%. 1000 bytes in blocks of 100 give 10 blocks, 300 bytes give 3, and
  // the 650 remaining bytes round up to 7. EstimatedSeconds 125 shows as 2:05, and the path is cut
  // down to its name part.
  const std::map<const char*, std::string> expected = {{"psProtocol", "XmodemCRC"},
                                                       {"psBlockCheck", "Crc16"},
                                                       {"psFileName", "a&b.bin"},
                                                       {"psFileSize", "1000"},
                                                       {"psBlockSize", "100"},
                                                       {"psTotalBlocks", "10"},
                                                       {"psBytesTransferred", "300"},
                                                       {"psBytesRemaining", "650"},
                                                       {"psBlocksTransferred", "3"},
                                                       {"psBlocksRemaining", "7"},
                                                       {"psBlockErrors", "2"},
                                                       {"psTotalErrors", "5"},
                                                       {"psEstimatedTime", "  2:05"},
                                                       {"psElapsedTime", "  0:10"},
                                                       {"psRemainingTime", "  1:01"},
                                                       {"psThroughput", "   30 CPS"},
                                                       {"psEfficiency", " 50%"},
                                                       {"psKermitWindows", "0"},
                                                       {"psStatusMsg", "Protocol handshaking in progress"}};
  for (const auto& [name, text] : expected) EXPECT_EQ(Field(display, name), text) << name;
  // The meter shows the progress percent: 300 of 1000 bytes is 30.
  EXPECT_EQ(display.Meter()->Position(), 30);
}

TEST(StandardDisplayTest, CancelAbortsTheBoundTransfer) {
  TStandardDisplay display;
  auto* cancel = display.findChild<QPushButton*>(QStringLiteral("psCancel"));
  ASSERT_NE(cancel, nullptr);
  // The click before Bind must do nothing; the count of exactly one after the later click shows
  // this early click was not kept for the callback.
  cancel->click();  // not bound yet: nothing to cancel

  int aborts = 0;
  display.Bind([&aborts] { ++aborts; });
  cancel->click();
  EXPECT_EQ(aborts, 1);
}

TEST(StandardDisplayTest, CentresOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 50, 800, 600);
  TStandardDisplay display(&owner);
  display.CentreOnOwner();
  // Comparing frame geometries compares the centres of the whole windows, frame included.
  EXPECT_EQ(display.frameGeometry().center(), owner.frameGeometry().center());
}

}  // namespace
}  // namespace chipfeed::protocol
