// The main window on its own: what a first start shows, Select File, Exit, and the start of
// an upload from a complete command line.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidgetAction>

#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

// Turns a menu into one list of its entries' captions, with each separator as "-", so a whole
// menu's order compares in one EXPECT_EQ.
QStringList Captions(const QMenu* menu) {
  QStringList captions;
  for (const QAction* action : menu->actions())
    captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

// Item texts of the combo box in index order.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// The usage text each start logs: eleven lines, the last of them empty. Other tests locate their
// own lines by this count: the damaged-file line comes before it, and the command-line lines start
// at index 11.
const QStringList kUsage = {
    "Command line parameters sample:",
    "file=\"C:\\DATA\\EXPERIMEN7.BIN\"  COM=1 BAUD=38400",
    "That will use COM1 and BAUD rate of 38400",
    "",
    "Steps to Upload",
    "",
    "1 - Check Options, baudrate is default 38400",
    "2 - Make sure the selected COM-port is the right one",
    "3 - Select a file to upload",
    "4 - Choose Upload",
    "",
};

// A start without arguments or settings: the log is the usage text plus an empty "Current selected
// file : " line, and the mLog widget shows exactly the window's LogLines joined by '\n'.
TEST(FirstStart, LogAndSelectionsAsDesigned) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();

  QStringList expected = kUsage;
  expected << "Current selected file : ";
  EXPECT_EQ(window.LogLines(), expected);
  EXPECT_EQ(Control<QPlainTextEdit>(window, "mLog")->toPlainText(), expected.join('\n'));
  EXPECT_TRUE(Control<QLabel>(window, "FileNamePanel")->text().isEmpty());
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM1");
  EXPECT_EQ(Control<QComboBox>(window, "cboBaud")->currentText(), "38400");
  EXPECT_TRUE(Control<QAction>(window, "mnuProgress")->isCheckable());
  EXPECT_FALSE(Control<QAction>(window, "mnuProgress")->isChecked());
  EXPECT_FALSE(window.CommandPrm());
  // The same flag is also read through Qt's property system, so both ways of reading it must
  // agree.
  EXPECT_FALSE(window.property("CommandPrm").toBool());
  EXPECT_FALSE(Control<QTimer>(window, "Timer1")->isActive());
  // isVisibleTo asks whether the control would show inside the window: Cancel stays hidden while
  // idle, while the progress bar stays in place at its minimum.
  EXPECT_FALSE(Control<QPushButton>(window, "cmdCancel")->isVisibleTo(&window));
  EXPECT_TRUE(Control<QProgressBar>(window, "progress")->isVisibleTo(&window));
  EXPECT_EQ(Control<QProgressBar>(window, "progress")->value(), Control<QProgressBar>(window, "progress")->minimum());
  // No folder is set for the open dialog until a file is chosen.
  EXPECT_TRUE(window.dlgOpen().InitialDir.isEmpty());
}

TEST(FirstStart, WindowLayoutAndMenus) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();

  EXPECT_EQ(window.windowTitle(), "Chipfeed");
  EXPECT_EQ(window.size(), QSize(484, 236));
  EXPECT_EQ(window.pos(), QPoint(397, 263));
  EXPECT_EQ(window.font().family(), "MS Sans Serif");
  EXPECT_EQ(window.font().pointSize(), 8);
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_TRUE(Control<QPlainTextEdit>(window, "mLog")->isReadOnly());
  EXPECT_EQ(Control<QPlainTextEdit>(window, "mLog")->lineWrapMode(), QPlainTextEdit::NoWrap);

  QStringList bar;
  for (const QAction* action : window.menuBar()->actions()) bar << action->text();
  EXPECT_EQ(bar, QStringList({"File", "Options", "Help"}));
  const QList<QAction*> menus = window.menuBar()->actions();
  // Stops here before menus[0..2] is indexed, so a missing menu fails the test instead of crashing
  // it.
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(Captions(menus[0]->menu()), QStringList({"Upload", "Select File", "-", "Exit"}));
  EXPECT_EQ(Captions(menus[1]->menu()), QStringList({"Port", "Map Ports...", "Baud", "Progress Window"}));
  EXPECT_EQ(Captions(menus[2]->menu()), QStringList({"About"}));

  // The two lists live inside the Options menu.
  const QList<QAction*> options = menus[1]->menu()->actions();
  // Port and Baud, the entries at index 0 and 2 of the Options captions, carry widgets;
  // qobject_cast gives null for a plain action, and the ASSERTs stop before it is dereferenced.
  auto* portItem = qobject_cast<QWidgetAction*>(options[0]);
  auto* baudItem = qobject_cast<QWidgetAction*>(options[2]);
  ASSERT_NE(portItem, nullptr);
  ASSERT_NE(baudItem, nullptr);
  // isAncestorOf also holds when the combo box is nested deeper than a direct child of the
  // action's widget.
  EXPECT_TRUE(portItem->defaultWidget()->isAncestorOf(Control<QComboBox>(window, "cboCOM")));
  EXPECT_TRUE(baudItem->defaultWidget()->isAncestorOf(Control<QComboBox>(window, "cboBaud")));
  EXPECT_EQ(Items(Control<QComboBox>(window, "cboCOM")),
            QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10", "COM11",
                         "COM12", "COM13", "COM14", "COM15", "COM16"}));
  EXPECT_EQ(Items(Control<QComboBox>(window, "cboBaud")),
            QStringList({"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  // The Port list cannot be typed into, so only its sixteen names can be chosen.
  EXPECT_FALSE(Control<QComboBox>(window, "cboCOM")->isEditable());

  // Each non-separator entry of all three menus has its caption as its tooltip.
  for (QMenu* menu : {menus[0]->menu(), menus[1]->menu(), menus[2]->menu()}) {
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) {
        EXPECT_EQ(action->toolTip(), action->text());
      }
    }
  }
  // Upload, Select File and About each have an icon offering 24x24; the caption streamed with a
  // failure says which one lacks it.
  for (const QAction* pictured : {Control<QAction>(window, "mnuUpload"), Control<QAction>(window, "mnuSelFile"),
                                  Control<QAction>(window, "mnuAbout")}) {
    const QList<QSize> sizes = pictured->icon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(24, 24))) << pictured->text().toStdString();
  }

  // The '&' marks the mnemonic letter of the button.
  EXPECT_EQ(Control<QPushButton>(window, "cmdCancel")->text(), "&Cancel");
  EXPECT_EQ(Control<QPushButton>(window, "cmdCancel")->toolTip(), "Cancel upload");
  // Panel order: file name, Cancel, progress (which takes the rest).
  EXPECT_LT(Control<QLabel>(window, "FileNamePanel")->geometry().right(),
            Control<QPushButton>(window, "cmdCancel")->parentWidget()->geometry().left());
  // Cancel's container is compared because the button sits in a panel of its own; one panel's
  // right edge lying left of the next one's left edge keeps the three from overlapping.
  EXPECT_LT(Control<QPushButton>(window, "cmdCancel")->parentWidget()->geometry().right(),
            Control<QProgressBar>(window, "progress")->geometry().left());
  // Fixed widths for the first two panels; the progress bar gets what is left.
  EXPECT_EQ(Control<QLabel>(window, "FileNamePanel")->width(), 150);
  EXPECT_EQ(Control<QPushButton>(window, "cmdCancel")->parentWidget()->width(), 100);
}

// The settings file is cut off before its closing tags. The expected 13 lines are one line naming
// the file, the 11 usage lines and the "Current selected file" line.
TEST(FirstStart, DamagedSettingsFileIsNamedBeforeTheUsageText) {
  QTemporaryDir folder;
  const QString settings = QDir(folder.path()).filePath("chipfeed.xml");
  QFile file(settings);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<Configuration><Ports><COM2>/dev/ttyUSB1</COM2>");
  file.close();

  // The first two arguments are empty; only the settings file is given.
  TWindowHarness harness({}, {}, settings);
  TfrmLoader& window = harness.Window();
  window.show();

  const QStringList log = window.LogLines();
  ASSERT_EQ(log.size(), 13);
  EXPECT_TRUE(log[0].contains(settings)) << log[0].toStdString();
  EXPECT_EQ(log.mid(1, 11), kUsage);
  // COM2 keeps its default /dev/ttyS1 instead of the /dev/ttyUSB1 written in the damaged file.
  EXPECT_EQ(window.PortResolver().DevicePath(2), "/dev/ttyS1") << "nothing of a damaged file is used";
}

// With harness.Choices empty, the request comes back without a file, as a cancelled dialog does.
TEST(SelectFile, CancelledChangesNothing) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  const QStringList before = window.LogLines();

  Control<QAction>(window, "mnuSelFile")->trigger();

  ASSERT_EQ(harness.Requests.size(), 1u);
  const TOpenDialog& asked = harness.Requests.front();
  EXPECT_EQ(asked.Title, "Select File");
  // Two filters, each with its pattern as its description; the first is preselected and the
  // default extension has no dot.
  ASSERT_EQ(asked.Filters.size(), 2);
  EXPECT_EQ(asked.Filters[0].Description, "*.BIN");
  EXPECT_EQ(asked.Filters[0].Pattern, "*.BIN");
  EXPECT_EQ(asked.Filters[1].Description, "*.EEP");
  EXPECT_EQ(asked.Filters[1].Pattern, "*.EEP");
  EXPECT_EQ(asked.FilterIndex, 0);
  EXPECT_EQ(asked.DefaultExt, "BIN");

  // The log, the selection and the panel are all as before the dialog.
  EXPECT_EQ(window.LogLines(), before);
  EXPECT_TRUE(window.SelectedFile().isEmpty());
  EXPECT_TRUE(Control<QLabel>(window, "FileNamePanel")->text().isEmpty());
}

TEST(SelectFile, ChosenFileBecomesSelected) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  // A path with a subfolder and a space in the file name; the panel must show only "app v2.bin".
  const QString chosen = harness.Folder() + "/fw/app v2.bin";
  harness.Choices.push_back(chosen);

  Control<QAction>(window, "mnuSelFile")->trigger();

  EXPECT_EQ(window.SelectedFile(), chosen);
  EXPECT_EQ(harness.LogAfterStart(), QStringList({chosen + " selected"}));
  // The dialog's folder becomes the chosen file's folder with a trailing '/'.
  EXPECT_EQ(window.dlgOpen().InitialDir, harness.Folder() + "/fw/");
  EXPECT_EQ(Control<QLabel>(window, "FileNamePanel")->text(), "app v2.bin");

  // The next run starts where the last one ended.
  Control<QAction>(window, "mnuSelFile")->trigger();
  // Checked before Requests[1] is read; the second request opens in the last folder with the last
  // file preset.
  ASSERT_EQ(harness.Requests.size(), 2u);
  EXPECT_EQ(harness.Requests[1].InitialDir, harness.Folder() + "/fw/");
  EXPECT_EQ(harness.Requests[1].FileName, chosen);
}

TEST(SelectFile, FailureIsShownAndTheProgramGoesOn) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  // The chooser throws on this run; its message goes to harness.Errors instead of ending the
  // program.
  harness.ChooserFailure = std::runtime_error("The folder went away.");

  Control<QAction>(window, "mnuSelFile")->trigger();

  EXPECT_EQ(harness.Errors, QStringList({"The folder went away."}));
  EXPECT_TRUE(window.SelectedFile().isEmpty());
  harness.Choices.push_back(harness.Folder() + "/a.bin");
  // A later Select File still selects a file.
  Control<QAction>(window, "mnuSelFile")->trigger();
  EXPECT_EQ(window.SelectedFile(), harness.Folder() + "/a.bin");
}

TEST(FirstShow, FileFromCommandLineReachesPanelAndDialog) {
  // Only file= is given; its file name is shown once the window is shown, not when it is built.
  TWindowHarness harness({QStringLiteral("file=/srv/images/boot.eep")});
  TfrmLoader& window = harness.Window();
  EXPECT_TRUE(Control<QLabel>(window, "FileNamePanel")->text().isEmpty()) << "nothing shows before the window does";
  window.show();

  EXPECT_TRUE(window.LogLines().contains("Current selected file : /srv/images/boot.eep"));
  EXPECT_EQ(Control<QLabel>(window, "FileNamePanel")->text(), "boot.eep");
  EXPECT_EQ(window.dlgOpen().InitialDir, "/srv/images/");
  // A second show (after a hide) does not log again.
  window.hide();
  window.show();
  // filter counts the lines containing the text; exactly one means the first-show work ran only
  // once.
  EXPECT_EQ(window.LogLines().filter("Current selected file").size(), 1);
}

TEST(Exit, ClosesAnIdleWindow) {
  TWindowHarness harness;
  TfrmLoader& window = harness.Window();
  window.show();
  Control<QAction>(window, "mnuExit")->trigger();
  // Exit on an idle window hides it.
  EXPECT_FALSE(window.isVisible());
}

TEST(UnattendedStart, CompleteCommandLineUploadsOnceAfterTheWindowIsShown) {
  QTemporaryDir folder;
  // The file must exist for the command line to be complete: compare the missing file below, which
  // starts nothing.
  const QString image = WriteImage(folder.path(), "fw.bin");
  TWindowHarness harness({"file=" + image, "com=2"});
  TfrmLoader& window = harness.Window();
  // The reply the harness's port gives, which the last log line must report as "Loader returned :
  // 123".
  harness.Port().Replies = {123};

  EXPECT_TRUE(window.CommandPrm());
  EXPECT_EQ(window.LogLines().mid(11), QStringList({"Command line parameters are passed :", "File set to : " + image,
                                                    "COM port set to : COM2", "Executing Upload"}));
  // Before the window is up nothing may start, however long the loop runs.
  EXPECT_FALSE(Control<QTimer>(window, "Timer1")->isActive());

  window.show();
  EXPECT_TRUE(Control<QTimer>(window, "Timer1")->isActive());
  // The upload waits on a one-shot 1000 ms timer that starts only on show.
  EXPECT_EQ(Control<QTimer>(window, "Timer1")->interval(), 1000);
  // RunUntil spins the event loop until the loader's line is last in the log.
  ASSERT_TRUE(RunUntil([&] { return window.LogLines().last().startsWith("Loader returned : "); }));
  EXPECT_EQ(window.LogLines().last(), "Loader returned : 123");
  EXPECT_FALSE(Control<QTimer>(window, "Timer1")->isActive());
  // The port the harness supplied was opened with the number from com=2.
  EXPECT_EQ(harness.Port().ComNumber(), 2);

  // It fired once: no second upload follows.
  QEventLoop wait;
  // 2500 ms covers two more 1000 ms intervals, so a timer that kept running would have fired
  // again.
  QTimer::singleShot(2500, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_EQ(window.LogLines().filter("Loader returned").size(), 1);
}

TEST(UnattendedStart, IncompleteCommandLineStartsNothing) {
  TWindowHarness harness({"file=/no/such/file.bin", "com=1"});
  TfrmLoader& window = harness.Window();
  window.show();
  EXPECT_FALSE(window.CommandPrm());
  EXPECT_FALSE(Control<QTimer>(window, "Timer1")->isActive());
  // The missing file is still taken as the selection, even though no upload starts.
  EXPECT_EQ(window.SelectedFile(), "/no/such/file.bin");
  EXPECT_FALSE(window.LogLines().contains("Executing Upload"));
}

}  // namespace
}  // namespace chipfeed::app::test
