// The settings file as the main window uses it: each window built on the same file is one
// run of the program, and destroying it ends that run.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/file_names.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_values.h"
#include "tests/app/stored_settings.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

// Failure reports show rectangles as numbers rather than bytes.
static void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace chipfeed::app::test {
namespace {

using TElements = std::vector<std::pair<std::string, std::string>>;

// These read the primary screen, so the expected resolution suffix and pixels per inch are those
// of whatever screen the test runs on.
int ScreenWidth() { return QGuiApplication::primaryScreen()->size().width(); }
int ScreenHeight() { return QGuiApplication::primaryScreen()->size().height(); }
int ScreenPixelsPerInch() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()); }
// Gives the element name that carries this screen's resolution suffix for `base`, built by the
// same ElementName the program uses, so the expectations follow the screen.
std::string ForThisScreen(std::string_view base) { return ElementName(base, ScreenWidth(), ScreenHeight()); }

// A settings file holding `elements` under frmLoader, as the program writes it.
QByteArray FormFile(const TElements& elements) {
  // The header, the CRLF line ends and the two-space indent copy the program's own layout; names
  // and texts go in unescaped, so callers must pass no characters that XML would need escaped.
  std::string xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <frmLoader>\r\n";
  for (const auto& [name, text] : elements) xml += "    <" + name + ">" + text + "</" + name + ">\r\n";
  xml += "  </frmLoader>\r\n</Configuration>\r\n";
  return QByteArray::fromStdString(xml);
}

// Keeps the file's order, so tests can compare the exact sequence of elements and not just their
// presence.
std::vector<std::string> ChildNames(const TSettingsElement& element) {
  std::vector<std::string> names;
  for (const TSettingsElement& child : element.Children) names.push_back(child.Name);
  return names;
}

std::vector<std::string> ChildTexts(const TSettingsElement& element) {
  std::vector<std::string> texts;
  for (const TSettingsElement& child : element.Children) texts.push_back(child.Text);
  return texts;
}

class SettingsWindow : public ::testing::Test {
 protected:
  QString SettingsFile() const { return QDir(m_folder.path()).filePath("chipfeed.xml"); }
  QString Folder() const { return m_folder.path(); }

  // Replaces the whole file; a failed open or a short write ends the calling test through the
  // ASSERTs.
  void WriteSettings(const QByteArray& bytes) const {
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  static QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a byte comparison fails instead of the test
    // stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Load failures become non-fatal test failures inside StoredSettings, and the test goes on with
  // whatever loaded.
  TSettingsFile Stored() const { return StoredSettings(SettingsFile()); }

  std::optional<std::string> StoredText(std::string_view name) const { return Stored().ReadString("frmLoader", name); }

  // A run of the program up to its first show.
  std::unique_ptr<TWindowHarness> Start(const QStringList& parameters = {}) const {
    // An empty TPortFactory and this test's own settings file; the values are applied while the
    // harness is built, and showing the window is what applies the placement.
    auto harness = std::make_unique<TWindowHarness>(parameters, TPortFactory{}, SettingsFile());
    harness->Window().show();
    return harness;
  }

  // Ends a run the way Exit does.
  static void Finish(std::unique_ptr<TWindowHarness> harness) {
    // Exit closes the window; resetting the harness destroys the window, which is when the file
    // gets written (see StoredWhenClosedElseWhenDestroyed).
    Control<QAction>(harness->Window(), "mnuExit")->trigger();
    harness.reset();
  }

  QTemporaryDir m_folder;
};

TEST_F(SettingsWindow, FirstRunStoresTheTwelveValuesAfterThePortsSection) {
  // Only a Ports section: the run must keep it, add frmLoader after it and treat the missing form
  // values as nothing to report.
  WriteSettings("<Configuration>\r\n  <Ports>\r\n    <COM3>/dev/ttyUSB0</COM3>\r\n  </Ports>\r\n</Configuration>\r\n");
  auto run = Start();
  // The port mapping is read from the same file, so COM3 resolves to the device named there.
  EXPECT_EQ(run->Window().PortResolver().DevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(run->Window().LogLines().first(), "Command line parameters sample:") << "nothing to complain about";
  Finish(std::move(run));

  const TSettingsFile stored = Stored();
  EXPECT_TRUE(
      ReadBytes(SettingsFile()).startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"));
  // Ports stays first and frmLoader is appended, so exactly two sections in this order.
  ASSERT_EQ(ChildNames(stored.Root()), (std::vector<std::string>{"Ports", "frmLoader"}));
  EXPECT_EQ(stored.ReadString("Ports", "COM3"), "/dev/ttyUSB0");
  const TSettingsElement& form = stored.Root().Children[1];
  // The resolution-suffixed name is written just before each plain one, so both MinMaxPos and
  // NormPos appear twice.
  EXPECT_EQ(ChildNames(form),
            (std::vector<std::string>{"ShowCmd", "Flags", "PixelsPerInch", ForThisScreen("MinMaxPos"), "MinMaxPos",
                                      ForThisScreen("NormPos"), "NormPos", "cboCOM_ItemIndex", "cboBaud_ItemIndex",
                                      "dlgOpen_InitialDir", "dlgOpen_FileName", "mnuProgress_Down"}));
  // The designed window: 484 x 236 at 397, 263, COM1, 38400, nothing selected.
  EXPECT_EQ(ChildTexts(form),
            (std::vector<std::string>{"1", "0", std::to_string(ScreenPixelsPerInch()), "-1,-1,-1,-1", "-1,-1,-1,-1",
                                      "397,263,881,499", "397,263,881,499", "0", "4", "", "", "FALSE"}));
}

TEST_F(SettingsWindow, EveryValueSurvivesARestart) {
  // The ampersand and the non-ASCII letter check that the stored name survives XML escaping and
  // the file's encoding.
  const QString image = WriteImage(Folder(), QString::fromUtf8("my fw & \xc3\xbc.bin"));
  const QRect placement(150, 120, 600, 400);
  {
    auto run = Start();
    TfrmLoader& window = run->Window();
    Control<QComboBox>(window, "cboCOM")->setCurrentIndex(7);
    Control<QComboBox>(window, "cboBaud")->setCurrentIndex(1);
    // The queued answer the file dialog gives when mnuSelFile asks for a file.
    run->Choices.push_back(image);
    Control<QAction>(window, "mnuSelFile")->trigger();
    Control<QAction>(window, "mnuProgress")->trigger();
    window.move(placement.topLeft());
    window.resize(placement.size());
    // Move and resize may be applied later by the window system, so wait until the window reports
    // the new normal rectangle before ending the run.
    ASSERT_TRUE(RunUntil([&] { return window.NormalPlacement() == placement; }));
    Finish(std::move(run));
  }
  // 150,120 with 600x400 stores as right 750 and bottom 520.
  EXPECT_EQ(StoredText("NormPos"), "150,120,750,520");
  EXPECT_EQ(StoredText("dlgOpen_FileName"), QFile::encodeName(image).toStdString());

  auto run = Start();
  TfrmLoader& window = run->Window();
  // Stored index 7 brings back COM8, and baud index 1 brings back 4800.
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM8");
  EXPECT_EQ(Control<QComboBox>(window, "cboBaud")->currentText(), "4800");
  EXPECT_EQ(window.SelectedFile(), image);
  // The dialog's starting folder follows the selected file's folder.
  EXPECT_EQ(window.dlgOpen().InitialDir, FolderPart(image));
  // The panel shows only the file name, without its folder.
  EXPECT_EQ(Control<QLabel>(window, "FileNamePanel")->text(), QString::fromUtf8("my fw & \xc3\xbc.bin"));
  EXPECT_EQ(window.LogLines().last(), "Current selected file : " + image);
  EXPECT_TRUE(Control<QAction>(window, "mnuProgress")->isChecked());
  // A checked progress item connects the protocol's status output to ProtocolStatus1.
  EXPECT_EQ(window.Protocol1().StatusDisplay(), &window.ProtocolStatus1());
  EXPECT_EQ(window.pos(), placement.topLeft());
  EXPECT_EQ(window.size(), placement.size());
  EXPECT_FALSE(window.isMaximized());
}

TEST_F(SettingsWindow, MaximizedWindowComesBackMaximizedAndKeepsItsNormalRectangle) {
  const QRect placement(140, 110, 520, 300);
  {
    auto run = Start();
    TfrmLoader& window = run->Window();
    window.move(placement.topLeft());
    window.resize(placement.size());
    ASSERT_TRUE(RunUntil([&] { return window.NormalPlacement() == placement; }));
    window.showMaximized();
    // Until the window has taken the whole screen, nothing has tested the normal rectangle.
    ASSERT_TRUE(RunUntil([&] { return window.isMaximized() && window.size() != placement.size(); }));
    Finish(std::move(run));
  }
  // 3 marks maximized; the normal rectangle 140,110 520x300 is stored as 140,110,660,410.
  EXPECT_EQ(StoredText("ShowCmd"), "3");
  EXPECT_EQ(StoredText("NormPos"), "140,110,660,410");

  // Two restarts in a row, so that a restore which drifted the rectangle even slightly would show
  // up in the second one.
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    auto run = Start();
    TfrmLoader& window = run->Window();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.NormalPlacement(), placement);
    Finish(std::move(run));
    // Restoring it maximized must not move the rectangle kept for its normal state.
    EXPECT_EQ(StoredText("NormPos"), "140,110,660,410");
  }

  auto run = Start();
  TfrmLoader& window = run->Window();
  // Leaving maximized must land the window exactly on the rectangle kept through both restarts.
  window.showNormal();
  ASSERT_TRUE(RunUntil([&] { return !window.isMaximized() && window.pos() == placement.topLeft(); }));
  EXPECT_EQ(window.size(), placement.size());
  Finish(std::move(run));
  // 1 marks normal, taken from the state at the end of the run.
  EXPECT_EQ(StoredText("ShowCmd"), "1");
}

// ShowCmd is the text written to the file; StoredAfterwards is what the run writes back, read from
// the window's actual state and not copied from the input.
struct TShowCase {
  const char* Name;
  const char* ShowCmd;
  bool Maximized;
  bool Minimized;
  const char* StoredAfterwards;
};

// gtest prints test parameters through PrintTo, so a failure report names the case instead of
// dumping its bytes.
void PrintTo(const TShowCase& c, std::ostream* out) { *out << c.Name; }

class SettingsShowCmd : public SettingsWindow, public ::testing::WithParamInterface<TShowCase> {};

TEST_P(SettingsShowCmd, GivesTheStateAtTheFirstShowAndIsStoredFromIt) {
  const TShowCase& c = GetParam();
  // NormPos is given as well, so the stored show state has a position to go with it.
  WriteSettings(FormFile({{"ShowCmd", c.ShowCmd}, {"NormPos", "100,90,700,490"}}));
  auto run = Start();
  EXPECT_EQ(run->Window().isMaximized(), c.Maximized);
  EXPECT_EQ(run->Window().isMinimized(), c.Minimized);
  Finish(std::move(run));
  EXPECT_EQ(StoredText("ShowCmd"), c.StoredAfterwards);
}

// Both 7 and 2 give a minimized window and come back as 2; 5 and the unknown 12 give a normal one
// and come back as 1.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsShowCmd,
                         ::testing::Values(TShowCase{"Maximized", "3", true, false, "3"},
                                           TShowCase{"MinimizedBySeven", "7", false, true, "2"},
                                           TShowCase{"Minimized", "2", false, true, "2"},
                                           TShowCase{"NormalByFive", "5", false, false, "1"},
                                           TShowCase{"Unknown", "12", false, false, "1"}),
                         [](const ::testing::TestParamInfo<TShowCase>& info) { return std::string(info.param.Name); });

// Element names may say @RES for this screen's resolution suffix; texts may be @PPI for
// this screen's pixels per inch and @OTHERPPI for another density.
struct TPlacementCase {
  const char* Name;
  TElements Elements;
  // Maximized tells only whether the window shows maximized; Expected is always compared with the
  // normal rectangle.
  std::optional<QRect> Expected;  // nothing: the designed place and size
  bool Maximized;
};

void PrintTo(const TPlacementCase& c, std::ostream* out) { *out << c.Name; }

// Copies are made of each pair, so the case table itself stays unchanged. @OTHERPPI adds 24 only
// so that it differs from this screen's density.
TElements ForThisScreen(const TElements& elements) {
  TElements result;
  for (auto [name, text] : elements) {
    // "NormPos@RES" becomes NormPos followed by this screen's suffix; the text after the marker is
    // dropped.
    if (const auto at = name.find("@RES"); at != std::string::npos) name = ForThisScreen(name.substr(0, at));
    if (text == "@PPI") text = std::to_string(ScreenPixelsPerInch());
    if (text == "@OTHERPPI") text = std::to_string(ScreenPixelsPerInch() + 24);
    result.emplace_back(name, text);
  }
  return result;
}

class SettingsPlacement : public SettingsWindow, public ::testing::WithParamInterface<TPlacementCase> {};

TEST_P(SettingsPlacement, AppliesOnlyWhenItFitsThisScreen) {
  const TPlacementCase& c = GetParam();
  TElements elements = ForThisScreen(c.Elements);
  // Added to every case, so each placement outcome also checks that index 2 (9600) is applied.
  elements.emplace_back("cboBaud_ItemIndex", "2");
  WriteSettings(FormFile(elements));

  auto run = Start();
  TfrmLoader& window = run->Window();
  // 397,263 484x236 is the designed rectangle, the same one FirstRun stores as 397,263,881,499.
  const QRect expected = c.Expected.value_or(QRect(397, 263, 484, 236));
  EXPECT_EQ(window.isMaximized(), c.Maximized);
  EXPECT_EQ(window.NormalPlacement(), expected);
  // A maximized window's position and size belong to the screen, so only the normal rectangle is
  // checked then.
  if (!c.Maximized) {
    EXPECT_EQ(window.pos(), expected.topLeft());
    EXPECT_EQ(window.size(), expected.size());
  }
  EXPECT_EQ(Control<QComboBox>(window, "cboBaud")->currentText(), "9600")
      << "the values apply whatever the placement does";
}

// A different density discards both the position and ShowCmd. Missing NormPos also discards
// ShowCmd, unless MinMaxPos is there. Right equal to left, or bottom equal to top, discards the
// position. "NormPos_1x1_" is a name that does not match this screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlacement,
    ::testing::Values(
        TPlacementCase{"SamePixelsPerInch",
                       {{"ShowCmd", "3"}, {"PixelsPerInch", "@PPI"}, {"NormPos", "100,90,700,490"}},
                       QRect(100, 90, 600, 400),
                       true},
        TPlacementCase{"OtherPixelsPerInch",
                       {{"ShowCmd", "3"}, {"PixelsPerInch", "@OTHERPPI"}, {"NormPos", "100,90,700,490"}},
                       std::nullopt,
                       false},
        TPlacementCase{"NoPixelsPerInch", {{"NormPos", "100,90,700,490"}}, QRect(100, 90, 600, 400), false},
        TPlacementCase{"NoPositionStored", {{"ShowCmd", "3"}, {"PixelsPerInch", "@PPI"}}, std::nullopt, false},
        TPlacementCase{"OnlyMinMaxPosStored", {{"ShowCmd", "3"}, {"MinMaxPos", "-1,-1,-1,-1"}}, std::nullopt, true},
        TPlacementCase{"ThisResolutionFirst",
                       {{"NormPos@RES", "50,60,650,460"}, {"NormPos", "100,90,700,490"}},
                       QRect(50, 60, 600, 400),
                       false},
        TPlacementCase{"OtherResolutionFallsBackToThePlainOne",
                       {{"NormPos_1x1_", "50,60,650,460"}, {"NormPos", "100,90,700,490"}},
                       QRect(100, 90, 600, 400),
                       false},
        TPlacementCase{"RightEdgeNotRightOfLeft", {{"NormPos", "300,90,300,490"}}, std::nullopt, false},
        TPlacementCase{"BottomNotBelowTop", {{"NormPos", "100,490,700,490"}}, std::nullopt, false}),
    [](const ::testing::TestParamInfo<TPlacementCase>& info) { return std::string(info.param.Name); });

// No show yet: everything below up to the show must already come from the file while the harness
// is being built.
TEST_F(SettingsWindow, ControlValuesAreInPlaceBeforeTheCommandLineAndTheFirstShow) {
  WriteSettings(FormFile({{"cboCOM_ItemIndex", "11"},
                          {"cboBaud_ItemIndex", "0"},
                          {"dlgOpen_InitialDir", "/srv/firmware/"},
                          {"dlgOpen_FileName", "/gone/since/last/time.bin"},
                          {"mnuProgress_Down", "TRUE"}}));
  // Built directly rather than through Start, so the window is never shown before these checks.
  TWindowHarness run({}, {}, SettingsFile());
  TfrmLoader& window = run.Window();
  // Index 11 gives COM12 and index 0 gives 2400.
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM12");
  EXPECT_EQ(Control<QComboBox>(window, "cboBaud")->currentText(), "2400");
  EXPECT_EQ(window.dlgOpen().InitialDir, "/srv/firmware/");
  EXPECT_EQ(window.SelectedFile(), "/gone/since/last/time.bin");
  EXPECT_TRUE(Control<QAction>(window, "mnuProgress")->isChecked());

  // The file is gone, but it is still the selected file.
  window.show();
  EXPECT_EQ(window.LogLines().last(), "Current selected file : /gone/since/last/time.bin");
  EXPECT_EQ(Control<QLabel>(window, "FileNamePanel")->text(), "time.bin");
  // At the first show the starting folder switches from the stored /srv/firmware/ to the selected
  // file's folder, even though that file does not exist.
  EXPECT_EQ(window.dlgOpen().InitialDir, "/gone/since/last/");
}

class SettingsBadIndex : public SettingsWindow, public ::testing::WithParamInterface<const char*> {};

// An out-of-range or non-numeric index selects nothing; an upload then uses port number 0.
TEST_P(SettingsBadIndex, LeavesNoPortSelectedAndUploadFailsOnPortZero) {
  const QString image = WriteImage(Folder(), "fw.bin");
  WriteSettings(FormFile({{"cboCOM_ItemIndex", GetParam()}, {"dlgOpen_FileName", image.toStdString()}}));
  auto run = Start();
  TfrmLoader& window = run->Window();
  // -1 is QComboBox's index for "nothing selected".
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentIndex(), -1);

  window.mnuUploadClick();
  EXPECT_EQ(run->Messages, QStringList({"COM0 can not be opened."}));
  Finish(std::move(run));
  // What gets stored is the combo's index at the end of the run, -1, not the text that was read.
  EXPECT_EQ(StoredText("cboCOM_ItemIndex"), "-1");
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsBadIndex, ::testing::Values("20", "16", "abc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The third value, "abc", gets its own name; the others are named after
                           // their index.
                           return info.index == 2 ? std::string("NotANumber") : "Index" + std::string(info.param);
                         });

struct TBooleanCase {
  const char* Text;
  bool Checked;
};

void PrintTo(const TBooleanCase& c, std::ostream* out) { *out << '"' << c.Text << '"'; }

class SettingsProgressWindow : public SettingsWindow, public ::testing::WithParamInterface<TBooleanCase> {};

TEST_P(SettingsProgressWindow, CheckFollowsTheStoredBoolean) {
  // Only this one value is present, so every other value keeps its designed default.
  WriteSettings(FormFile({{"mnuProgress_Down", GetParam().Text}}));
  auto run = Start();
  TfrmLoader& window = run->Window();
  EXPECT_EQ(Control<QAction>(window, "mnuProgress")->isChecked(), GetParam().Checked);
  // The status display is attached only when the item is checked.
  EXPECT_EQ(window.Protocol1().StatusDisplay() != nullptr, GetParam().Checked);
  Finish(std::move(run));
  EXPECT_EQ(StoredText("mnuProgress_Down"), GetParam().Checked ? "TRUE" : "FALSE");
}

// yes, Y, 1 and true count as checked; no, 0 and the unrecognised maybe count as unchecked; both
// sets are stored back as TRUE or FALSE.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsProgressWindow,
                         ::testing::Values(TBooleanCase{"yes", true}, TBooleanCase{"Y", true}, TBooleanCase{"1", true},
                                           TBooleanCase{"true", true}, TBooleanCase{"no", false},
                                           TBooleanCase{"0", false}, TBooleanCase{"maybe", false}),
                         [](const ::testing::TestParamInfo<TBooleanCase>& info) {
                           // Several cases share the same Checked value, so the index keeps the
                           // generated test names unique.
                           return std::string(info.param.Checked ? "Checked" : "Unchecked") +
                                  std::to_string(info.index);
                         });

TEST_F(SettingsWindow, ReadOnlyFileIsAppliedAndLeftAsItWas) {
  const QByteArray original = FormFile({{"cboCOM_ItemIndex", "5"}, {"NormPos", "100,90,700,490"}});
  WriteSettings(original);
  // Read permission only, for owner, group and others.
  ASSERT_TRUE(QFile::setPermissions(SettingsFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

  auto run = Start();
  TfrmLoader& window = run->Window();
  // Index 5 is COM6, and NormPos puts the window at 100,90; a read-only file is still applied.
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM6");
  EXPECT_EQ(window.pos(), QPoint(100, 90));
  EXPECT_EQ(window.LogLines().first(), "Command line parameters sample:") << "a read-only file is not worth a word";
  // A change the run cannot store, so the byte check below shows the file was left alone.
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(1);
  Finish(std::move(run));

  EXPECT_EQ(ReadBytes(SettingsFile()), original);
  // A read-only file is not treated as damaged.
  EXPECT_FALSE(QFile::exists(SettingsFile() + ".damaged"));
}

TEST_F(SettingsWindow, DamagedFileIsReportedOnceAndKeptAside) {
  // The elements are never closed, so the file cannot be parsed.
  const QByteArray damaged = "<Configuration><frmLoader><cboCOM_ItemIndex>5</cboCOM_ItemIndex>";
  WriteSettings(damaged);

  auto run = Start();
  TfrmLoader& window = run->Window();
  const QStringList log = window.LogLines();
  ASSERT_FALSE(log.isEmpty());
  // The one report names the file and comes first, ahead of the usual first log line.
  EXPECT_TRUE(log.first().contains(SettingsFile())) << log.first().toStdString();
  EXPECT_TRUE(log.first().contains("mismatch", Qt::CaseInsensitive))
      << "the parser's own words: " << log.first().toStdString();
  EXPECT_EQ(log.filter(SettingsFile()).size(), 1);
  // The second line is the one an undamaged start logs first.
  EXPECT_EQ(log.mid(1, 1), QStringList({"Command line parameters sample:"}));
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM1") << "the designed values are used";
  Control<QComboBox>(window, "cboBaud")->setCurrentIndex(6);
  Finish(std::move(run));

  // The damaged bytes are kept unchanged under the .damaged name, and a fresh file is written in
  // its place.
  EXPECT_EQ(ReadBytes(SettingsFile() + ".damaged"), damaged);
  // 0 is the designed COM1, since the damaged 5 was never applied; 6 is the change made during the
  // run.
  EXPECT_EQ(StoredText("cboCOM_ItemIndex"), "0");
  EXPECT_EQ(StoredText("cboBaud_ItemIndex"), "6");

  // The next run finds a sound file and has nothing to report.
  auto next = Start();
  EXPECT_EQ(next->Window().LogLines().first(), "Command line parameters sample:");
  // Index 6, stored by the run before, comes back as 115200.
  EXPECT_EQ(Control<QComboBox>(next->Window(), "cboBaud")->currentText(), "115200");
}

TEST_F(SettingsWindow, CommandLineOverridesTheStoredValuesAndIsWhatGetsStored) {
  const QString stored = WriteImage(Folder(), "stored.bin");
  QTemporaryDir elsewhere;
  // Another folder, so the stored starting folder has to follow the given file.
  const QString given = WriteImage(elsewhere.path(), "given.bin");
  WriteSettings(FormFile({{"cboCOM_ItemIndex", "7"},
                          {"cboBaud_ItemIndex", "1"},
                          {"dlgOpen_InitialDir", FolderPart(stored).toStdString()},
                          {"dlgOpen_FileName", stored.toStdString()}}));

  // The given file, COM3 and 115200 all differ from the stored values (index 7, index 1,
  // stored.bin).
  auto run = Start({"file=" + given, "com=3", "baud=115200"});
  TfrmLoader& window = run->Window();
  // The upload it would start is not what this test is about.
  Control<QTimer>(window, "Timer1")->stop();
  EXPECT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM3");
  EXPECT_EQ(Control<QComboBox>(window, "cboBaud")->currentText(), "115200");
  EXPECT_EQ(window.SelectedFile(), given);
  Finish(std::move(run));

  // The command line's choices are stored: index 2 for COM3 and index 6 for 115200.
  EXPECT_EQ(StoredText("cboCOM_ItemIndex"), "2");
  EXPECT_EQ(StoredText("cboBaud_ItemIndex"), "6");
  EXPECT_EQ(StoredText("dlgOpen_FileName"), given.toStdString());
  EXPECT_EQ(StoredText("dlgOpen_InitialDir"), FolderPart(given).toStdString());
}

TEST_F(SettingsWindow, StoredWhenClosedElseWhenDestroyed) {
  {
    auto run = Start();
    Control<QComboBox>(run->Window(), "cboCOM")->setCurrentIndex(3);
    // Exit alone, without destroying the harness, so the moment of closing can be checked apart
    // from the moment of writing.
    Control<QAction>(run->Window(), "mnuExit")->trigger();
    ASSERT_FALSE(run->Window().isVisible());
    // Changes after the window closed are not the user's.
    Control<QComboBox>(run->Window(), "cboCOM")->setCurrentIndex(9);
    EXPECT_FALSE(QFile::exists(SettingsFile())) << "the file is written once, at the end";
  }
  // The value from the moment of closing (3) was written when the harness was destroyed, and the
  // later 9 was not.
  EXPECT_EQ(StoredText("cboCOM_ItemIndex"), "3");

  {
    // Never closed: destroying the window stores the values on its own.
    auto run = Start();
    Control<QComboBox>(run->Window(), "cboCOM")->setCurrentIndex(4);
  }
  EXPECT_EQ(StoredText("cboCOM_ItemIndex"), "4");
}

}  // namespace
}  // namespace chipfeed::app::test
