// The Progress Window option over a real transfer: checked, the status window shows while
// the file goes out and hides at the end; unchecked, nothing is shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <ostream>

#include "port/com_port.h"
#include "protocol/status/standard_display.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

// Several status reports (one every 550 ms) fit into the transfer of this many bytes at the
// target's slowed-down pace.
constexpr int kImageSize = 6000;

struct TProgressCase {
  const char* Name;
  bool Checked;
};

void PrintTo(const TProgressCase& c, std::ostream* out) { *out << c.Name; }

class ProgressWindow : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(ProgressWindow, FollowsTheMenuCheck) {
  // A short delay before every reply keeps the transfer running for a few seconds.
  TTargetLoader target({"--reply-delay-each", "40"});
  QTemporaryDir folder;
  const QString settings = QDir(folder.path()).filePath("chipfeed.xml");
  WritePortMapping(settings, 1, target.Path());
  const QString image = QDir(folder.path()).filePath("fw.bin");
  {
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(kImageSize, '\x42'));
  }
  auto factory = [](const port::TPortResolver& resolver) {
    auto port = std::make_unique<port::TComPort>();
    port->SetResolver(resolver);
    return port;
  };
  TWindowHarness harness({"file=" + image}, factory, settings);
  TfrmLoader& window = harness.Window();
  window.show();
  if (GetParam().Checked) Control<QAction>(window, "mnuProgress")->trigger();
  ASSERT_EQ(Control<QAction>(window, "mnuProgress")->isChecked(), GetParam().Checked);

  protocol::TStandardDisplay* display = window.ProtocolStatus1().Display();
  ASSERT_NE(display, nullptr);
  bool shown = false;
  QString fileNameShown;
  window.mnuUploadClick();
  ASSERT_TRUE(RunUntil([&] {
    if (display->isVisible()) {
      shown = true;
      if (auto* field = display->findChild<QLabel*>("psFileName")) fileNameShown = field->text();
    }
    return window.UploadState() == TUploadState::Idle;
  })) << window.LogLines().join('\n').toStdString();

  EXPECT_EQ(window.LogLines().last(), "Finish code : 0") << target.EventLog().toStdString();
  EXPECT_EQ(shown, GetParam().Checked);
  if (GetParam().Checked) {
    EXPECT_EQ(fileNameShown, "fw.bin");
  }
  EXPECT_FALSE(display->isVisible()) << "the last report hides the window";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressWindow,
                         ::testing::Values(TProgressCase{"Checked", true}, TProgressCase{"Unchecked", false}),
                         [](const ::testing::TestParamInfo<TProgressCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace chipfeed::app::test
