/*
 * Checks how TSettingsFile loads an XML settings file, lets values be read and written by section
 * and name, and writes the document back byte for byte. SaveStored and ReadStored move the main
 * window's TStoredSettings in and out of a frmLoader section for a given screen width and height,
 * with position elements stored both plainly and under a name carrying that resolution. The
 * fixture writes raw bytes into a temporary folder and loads them into a fresh document; each test
 * then compares either the values read or the exact bytes Write produces. The expected output
 * always starts with an ISO-8859-1 declaration, uses CRLF line ends and two-space indenting, and
 * closes empty elements as "<name/>".
 */
#include <gtest/gtest.h>

#include <string>

#include "app/settings/settings_file.h"
#include "tests/settings/temp_folder.h"

namespace chipfeed::app {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

// The resolution that gives the "_1920x1080_" suffix seen in the expected element names.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// What the main window stores when nothing was changed on a first run.
TStoredSettings FirstRunValues() {
  // SaveStored of these values into an empty document at 1920x1080 writes exactly kFirstRunFile.
  TStoredSettings values;
  values.ShowCmd = 1;
  values.Flags = 0;
  values.PixelsPerInch = 96;
  // Each of the four numbers is -1, written as "-1,-1,-1,-1".
  values.MinMaxPos = TFourNumbers{-1, -1, -1, -1};
  values.NormPos = TFourNumbers{397, 263, 889, 555};
  values.cboCOM_ItemIndex = 0;
  values.cboBaud_ItemIndex = 4;
  values.dlgOpen_InitialDir = "";
  values.dlgOpen_FileName = "";
  values.mnuProgress_Down = false;
  return values;
}

// Each position is written twice, the element for the resolution first and then the plain one;
// booleans are written as FALSE or TRUE, and empty texts as self-closed elements.
const std::string kFirstRunFile =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "<Configuration>\r\n"
    "  <frmLoader>\r\n"
    "    <ShowCmd>1</ShowCmd>\r\n"
    "    <Flags>0</Flags>\r\n"
    "    <PixelsPerInch>96</PixelsPerInch>\r\n"
    "    <MinMaxPos_1920x1080_>-1,-1,-1,-1</MinMaxPos_1920x1080_>\r\n"
    "    <MinMaxPos>-1,-1,-1,-1</MinMaxPos>\r\n"
    "    <NormPos_1920x1080_>397,263,889,555</NormPos_1920x1080_>\r\n"
    "    <NormPos>397,263,889,555</NormPos>\r\n"
    "    <cboCOM_ItemIndex>0</cboCOM_ItemIndex>\r\n"
    "    <cboBaud_ItemIndex>4</cboBaud_ItemIndex>\r\n"
    "    <dlgOpen_InitialDir/>\r\n"
    "    <dlgOpen_FileName/>\r\n"
    "    <mnuProgress_Down>FALSE</mnuProgress_Down>\r\n"
    "  </frmLoader>\r\n"
    "</Configuration>\r\n";

// Every test works with a single file, chipfeed.xml, inside the fixture's temporary folder.
class SettingsFileTest : public ::testing::Test {
 protected:
  std::filesystem::path FilePath() const { return m_folder / "chipfeed.xml"; }

  // Loads the given file contents into a fresh document.
  TSettingsFile LoadFrom(const std::string& bytes) {
    // LoadFrom returns a value, so it uses EXPECT rather than ASSERT; a file that fails to load
    // still gives the test a document to look at.
    WriteBytes(FilePath(), bytes);
    TSettingsFile file;
    const TLoadResult loaded = file.Load(FilePath());
    EXPECT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
    return file;
  }

  TTempFolder m_folder;
};

TEST_F(SettingsFileTest, FirstRunCreatesTheFileByteForByte) {
  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  // A file that does not exist loads as Missing with no message, and ReadStored then returns only
  // defaults.
  EXPECT_EQ(loaded.State, TLoadState::Missing);
  EXPECT_EQ(loaded.Message, "");
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});

  file.SaveStored(FirstRunValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // The whole file is compared, so order, indenting, line ends and declaration are all fixed.
  EXPECT_EQ(ReadBytes(FilePath()), kFirstRunFile);
}

// Write without any value stored still writes the declaration and an empty root element.
TEST_F(SettingsFileTest, DocumentWithNothingStoredIsOneEmptyElement) {
  TSettingsFile file;
  file.Load(FilePath());
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<Configuration/>\r\n");
}

TEST_F(SettingsFileTest, EveryValueSurvivesARoundTrip) {
  TStoredSettings values;
  values.ShowCmd = 3;
  values.Flags = 2;
  values.PixelsPerInch = 120;
  // Negative numbers such as -32000 must come back unchanged.
  values.MinMaxPos = TFourNumbers{-32000, -32000, -8, -8};
  values.NormPos = TFourNumbers{-100, 50, 700, 650};
  values.cboCOM_ItemIndex = 15;
  values.cboBaud_ItemIndex = 6;
  // The texts hold non-ASCII bytes, "&", quotes, "<", ">" and "]]>", all of which must come back
  // as they were.
  values.dlgOpen_InitialDir = "/home/j\xC3\xB6rg/fw & tools/";
  values.dlgOpen_FileName = "/home/j\xC3\xB6rg/fw & tools/<v2> \"rc\" 'x' ]]>.bin";
  values.mnuProgress_Down = true;

  TSettingsFile file;
  file.Load(FilePath());
  file.SaveStored(values, kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);

  const std::string bytes = ReadBytes(FilePath());
  // Markup characters are escaped so the file stays well-formed; the rest is in the file's
  // ISO-8859-1.
  EXPECT_NE(bytes.find("<dlgOpen_FileName>/home/j\xF6rg/fw &amp; tools/&lt;v2&gt; \"rc\" 'x' ]]&gt;.bin</"),
            std::string::npos)
      << bytes;

  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  // The input left PlacementStored unset; reading the file back sets it, because placement
  // elements are now in the file.
  TStoredSettings expected = values;
  expected.PlacementStored = true;
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), expected);
}

TEST_F(SettingsFileTest, CarriageReturnInATextSurvivesARoundTrip) {
  // No Load is needed before WriteString and Write on a fresh document.
  TSettingsFile file;
  file.WriteString("frmLoader", "dlgOpen_FileName", "a\r\nb\rc");
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  TSettingsFile again;
  again.Load(FilePath());
  // Line breaks inside a value are kept exactly, although every line of the file ends in CRLF.
  EXPECT_EQ(again.ReadString("frmLoader", "dlgOpen_FileName"), "a\r\nb\rc");
}

TEST_F(SettingsFileTest, SavingAgainUpdatesTheElementsInPlace) {
  TSettingsFile file = LoadFrom(kFirstRunFile);
  TStoredSettings values = FirstRunValues();
  values.cboCOM_ItemIndex = 2;
  values.dlgOpen_FileName = "/tmp/a.bin";
  file.SaveStored(values, kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);

  std::string expected = kFirstRunFile;
  // "<cboCOM_ItemIndex>0" is 1 + 16 + 1 + 1 = 19 characters; only the digit changes.
  expected.replace(expected.find("<cboCOM_ItemIndex>0"), 19, "<cboCOM_ItemIndex>2");
  // "<dlgOpen_FileName/>" is 1 + 16 + 2 = 19 characters; only this element is rewritten, and the
  // rest of the file stays byte for byte.
  expected.replace(expected.find("<dlgOpen_FileName/>"), 19, "<dlgOpen_FileName>/tmp/a.bin</dlgOpen_FileName>");
  EXPECT_EQ(ReadBytes(FilePath()), expected);
}

TEST_F(SettingsFileTest, OtherResolutionFallsBackToPlainElementsAndAddsItsOwn) {
  const std::string written =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<Configuration>\r\n"
      "  <frmLoader>\r\n"
      "    <ShowCmd>1</ShowCmd>\r\n"
      "    <Flags>0</Flags>\r\n"
      "    <PixelsPerInch>96</PixelsPerInch>\r\n"
      "    <MinMaxPos_1920x1080_>1,1,1,1</MinMaxPos_1920x1080_>\r\n"
      "    <MinMaxPos>2,2,2,2</MinMaxPos>\r\n"
      "    <NormPos_1920x1080_>0,0,1920,1080</NormPos_1920x1080_>\r\n"
      "    <NormPos>10,20,110,220</NormPos>\r\n"
      "    <cboCOM_ItemIndex>0</cboCOM_ItemIndex>\r\n"
      "    <cboBaud_ItemIndex>4</cboBaud_ItemIndex>\r\n"
      "    <dlgOpen_InitialDir/>\r\n"
      "    <dlgOpen_FileName/>\r\n"
      "    <mnuProgress_Down>FALSE</mnuProgress_Down>\r\n"
      "  </frmLoader>\r\n"
      "</Configuration>\r\n";
  TSettingsFile file = LoadFrom(written);

  // At the resolution the file was written for, the elements with the "_1920x1080_" suffix are
  // read, not the plain ones.
  const TStoredSettings atWritingResolution = file.ReadStored(1920, 1080);
  EXPECT_EQ(atWritingResolution.MinMaxPos, (TFourNumbers{1, 1, 1, 1}));
  EXPECT_EQ(atWritingResolution.NormPos, (TFourNumbers{0, 0, 1920, 1080}));

  // No element has the "_1280x1024_" suffix, so the plain elements are read.
  TStoredSettings values = file.ReadStored(1280, 1024);
  EXPECT_EQ(values.MinMaxPos, (TFourNumbers{2, 2, 2, 2}));
  EXPECT_EQ(values.NormPos, (TFourNumbers{10, 20, 110, 220}));

  values.NormPos = TFourNumbers{30, 40, 330, 440};
  // Saving at 1280x1024 updates the plain NormPos in place, leaves the 1920x1080 elements alone,
  // and appends the two elements for the new resolution at the end of frmLoader.
  file.SaveStored(values, 1280, 1024);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<Configuration>\r\n"
            "  <frmLoader>\r\n"
            "    <ShowCmd>1</ShowCmd>\r\n"
            "    <Flags>0</Flags>\r\n"
            "    <PixelsPerInch>96</PixelsPerInch>\r\n"
            "    <MinMaxPos_1920x1080_>1,1,1,1</MinMaxPos_1920x1080_>\r\n"
            "    <MinMaxPos>2,2,2,2</MinMaxPos>\r\n"
            "    <NormPos_1920x1080_>0,0,1920,1080</NormPos_1920x1080_>\r\n"
            "    <NormPos>30,40,330,440</NormPos>\r\n"
            "    <cboCOM_ItemIndex>0</cboCOM_ItemIndex>\r\n"
            "    <cboBaud_ItemIndex>4</cboBaud_ItemIndex>\r\n"
            "    <dlgOpen_InitialDir/>\r\n"
            "    <dlgOpen_FileName/>\r\n"
            "    <mnuProgress_Down>FALSE</mnuProgress_Down>\r\n"
            "    <MinMaxPos_1280x1024_>2,2,2,2</MinMaxPos_1280x1024_>\r\n"
            "    <NormPos_1280x1024_>30,40,330,440</NormPos_1280x1024_>\r\n"
            "  </frmLoader>\r\n"
            "</Configuration>\r\n");
}

TEST_F(SettingsFileTest, ElementForTheResolutionWinsEvenWhenUnusable) {
  // The element for the resolution holds only three numbers, while the plain one holds four.
  TSettingsFile file = LoadFrom(
      "<Configuration><frmLoader>"
      "<NormPos_1920x1080_>5,5,5</NormPos_1920x1080_><NormPos>10,20,110,220</NormPos>"
      "</frmLoader></Configuration>");
  // The element for the resolution still counts: placement is marked stored, NormPos stays empty
  // instead of falling back to the plain element, and MinMaxPos, absent from the file, stays
  // empty.
  const TStoredSettings values = file.ReadStored(kWidth, kHeight);
  EXPECT_TRUE(values.PlacementStored);
  EXPECT_FALSE(values.NormPos.has_value());
  EXPECT_FALSE(values.MinMaxPos.has_value());
}

// One row of text pairs: the text for mnuProgress_Down with the boolean it must read as, and the
// text for cboCOM_ItemIndex with the list index it must give.
struct TStoredTextCase {
  const char* ProgressText;
  bool ProgressExpected;
  const char* ComText;
  int ComExpected;
};

TEST_F(SettingsFileTest, StoredTextsReadAsBooleansAndIndexes) {
  // With 16 items the valid indexes are 0 to 15.
  constexpr int kPortItems = 16;
  // "yes", "Y" and "1" read as true and every other text as false; "20" and "-1" are out of range,
  // and "abc" and the empty text give no usable index either.
  const TStoredTextCase cases[] = {
      {"yes", true, "3", 3},
      {"Y", true, "20", kNoSelection},
      {"1", true, "abc", kNoSelection},
      {"no", false, "-1", kNoSelection},
      {"0", false, "15", 15},
      {"maybe", false, "", kNoSelection},
  };
  for (const auto& c : cases) {
    TSettingsFile file = LoadFrom(std::string("<Configuration><frmLoader><mnuProgress_Down>") + c.ProgressText +
                                  "</mnuProgress_Down><cboCOM_ItemIndex>" + c.ComText +
                                  "</cboCOM_ItemIndex></frmLoader></Configuration>");
    const TStoredSettings values = file.ReadStored(kWidth, kHeight);
    EXPECT_EQ(values.mnuProgress_Down, c.ProgressExpected) << c.ProgressText;
    // Even "abc" and the empty text give the index field a value; ListIndexOrNone then turns it
    // into kNoSelection.
    ASSERT_TRUE(values.cboCOM_ItemIndex.has_value());
    EXPECT_EQ(ListIndexOrNone(*values.cboCOM_ItemIndex, kPortItems), c.ComExpected) << c.ComText;
  }
}

TEST_F(SettingsFileTest, BareAmpersandOfAnOlderFileReadsAndIsWrittenEscaped) {
  // A bare "&" is not well-formed XML, but it is read as a plain ampersand.
  TSettingsFile file = LoadFrom(
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<Configuration>\r\n"
      "  <frmLoader>\r\n"
      "    <dlgOpen_FileName>C:\\R&D\\fw.bin</dlgOpen_FileName>\r\n"
      "  </frmLoader>\r\n"
      "</Configuration>\r\n");
  EXPECT_EQ(file.ReadStored(kWidth, kHeight).dlgOpen_FileName, "C:\\R&D\\fw.bin");

  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // Written back, the ampersand is escaped, and a fresh load still reads the same path.
  EXPECT_NE(ReadBytes(FilePath()).find("<dlgOpen_FileName>C:\\R&amp;D\\fw.bin</dlgOpen_FileName>"), std::string::npos);
  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight).dlgOpen_FileName, "C:\\R&D\\fw.bin");
}

TEST_F(SettingsFileTest, CommentsSurviveARewriteWhereTheyStood) {
  TSettingsFile file = LoadFrom(
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
      "<!-- Bench 2: edited by hand, J\xFCrgen -->\n"
      "<Configuration>\n"
      "  <!-- adapters on this bench -->\n"
      "  <Ports>\n"
      "    <COM3>/dev/ttyUSB0</COM3> <!-- the blue one -->\n"
      "  </Ports>\n"
      "  <frmLoader>\n"
      "    <cboCOM_ItemIndex>2<!-- COM3 --></cboCOM_ItemIndex>\n"
      "    <!-- two\n"
      "         lines -->\n"
      "    <dlgOpen_FileName>/tmp/a.bin</dlgOpen_FileName>\n"
      "    <!-- last -->\n"
      "  </frmLoader>\n"
      "</Configuration>\n"
      "<!-- end -->\n");
  // The comment inside the value is left out of the text that is read.
  EXPECT_EQ(file.ReadString("frmLoader", "cboCOM_ItemIndex"), "2");

  // Besides updating three values, one value is added to an existing section and one to another
  // section.
  file.WriteInteger("frmLoader", "cboCOM_ItemIndex", 5);
  file.WriteString("frmLoader", "dlgOpen_FileName", "/tmp/b.bin");
  file.WriteBoolean("frmLoader", "mnuProgress_Down", true);
  file.WriteString("Ports", "COM4", "/dev/ttyACM0");
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // LF line ends become CRLF; the comment that followed COM3 on its line gets its own line; new
  // elements go at the end of their section after any comment there; the comment inside
  // cboCOM_ItemIndex stays after the new value.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
      "<!-- Bench 2: edited by hand, J\xFCrgen -->\r\n"
      "<Configuration>\r\n"
      "  <!-- adapters on this bench -->\r\n"
      "  <Ports>\r\n"
      "    <COM3>/dev/ttyUSB0</COM3>\r\n"
      "    <!-- the blue one -->\r\n"
      "    <COM4>/dev/ttyACM0</COM4>\r\n"
      "  </Ports>\r\n"
      "  <frmLoader>\r\n"
      "    <cboCOM_ItemIndex>5<!-- COM3 --></cboCOM_ItemIndex>\r\n"
      "    <!-- two\r\n"
      "         lines -->\r\n"
      "    <dlgOpen_FileName>/tmp/b.bin</dlgOpen_FileName>\r\n"
      "    <!-- last -->\r\n"
      "    <mnuProgress_Down>TRUE</mnuProgress_Down>\r\n"
      "  </frmLoader>\r\n"
      "</Configuration>\r\n"
      "<!-- end -->\r\n";
  EXPECT_EQ(ReadBytes(FilePath()), expected);

  // The comment inside the value is no part of it, and the layout holds from run to run.
  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadString("frmLoader", "cboCOM_ItemIndex"), "5");
  // Loading and writing the result again without changes gives the same bytes.
  ASSERT_EQ(again.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()), expected);
}

TEST_F(SettingsFileTest, UnknownElementsAndPortsStayWhereTheyAre) {
  TSettingsFile file = LoadFrom(
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
      "<Configuration>\n"
      "  <Ports>\n"
      "    <COM3>/dev/ttyUSB0</COM3>\n"
      "    <COM4>/dev/ttyACM0</COM4>\n"
      "  </Ports>\n"
      "  <frmLoader>\n"
      "    <ShowCmd>1</ShowCmd>\n"
      "    <Extra kind=\"a &amp; b\"><Deep><Deeper>x</Deeper><Empty/></Deep></Extra>\n"
      "  </frmLoader>\n"
      "  <Other/>\n"
      "</Configuration>\n");
  // Section and value names match without regard to letter case.
  EXPECT_EQ(file.ReadString("Ports", "COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(file.ReadString("ports", "com4"), "/dev/ttyACM0");
  // A backslash or a slash in the section name leads into nested elements.
  EXPECT_EQ(file.ReadString("frmLoader\\Extra\\Deep", "Deeper"), "x");
  EXPECT_EQ(file.ReadString("frmLoader/Extra/Deep", "Deeper"), "x");
  // A value that is not there reads as no value, not as an empty text.
  EXPECT_FALSE(file.ReadString("Ports", "COM5").has_value());

  // ShowCmd is updated where it stands; the nested unknown element keeps its attribute and is
  // written on indented lines, the missing values are appended after it in the usual order, and
  // the empty Other element keeps its place.
  file.SaveStored(FirstRunValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<Configuration>\r\n"
            "  <Ports>\r\n"
            "    <COM3>/dev/ttyUSB0</COM3>\r\n"
            "    <COM4>/dev/ttyACM0</COM4>\r\n"
            "  </Ports>\r\n"
            "  <frmLoader>\r\n"
            "    <ShowCmd>1</ShowCmd>\r\n"
            "    <Extra kind=\"a &amp; b\">\r\n"
            "      <Deep>\r\n"
            "        <Deeper>x</Deeper>\r\n"
            "        <Empty/>\r\n"
            "      </Deep>\r\n"
            "    </Extra>\r\n"
            "    <Flags>0</Flags>\r\n"
            "    <PixelsPerInch>96</PixelsPerInch>\r\n"
            "    <MinMaxPos_1920x1080_>-1,-1,-1,-1</MinMaxPos_1920x1080_>\r\n"
            "    <MinMaxPos>-1,-1,-1,-1</MinMaxPos>\r\n"
            "    <NormPos_1920x1080_>397,263,889,555</NormPos_1920x1080_>\r\n"
            "    <NormPos>397,263,889,555</NormPos>\r\n"
            "    <cboCOM_ItemIndex>0</cboCOM_ItemIndex>\r\n"
            "    <cboBaud_ItemIndex>4</cboBaud_ItemIndex>\r\n"
            "    <dlgOpen_InitialDir/>\r\n"
            "    <dlgOpen_FileName/>\r\n"
            "    <mnuProgress_Down>FALSE</mnuProgress_Down>\r\n"
            "  </frmLoader>\r\n"
            "  <Other/>\r\n"
            "</Configuration>\r\n");
}

TEST_F(SettingsFileTest, DuplicatesLastOneCountsAndIsTheOneUpdated) {
  // frmLoader appears twice, and the second holds cboCOM_ItemIndex twice.
  TSettingsFile file = LoadFrom(
      "<Configuration>"
      "<frmLoader><cboCOM_ItemIndex>2</cboCOM_ItemIndex></frmLoader>"
      "<frmLoader><cboCOM_ItemIndex>5</cboCOM_ItemIndex><cboCOM_ItemIndex>6</cboCOM_ItemIndex></frmLoader>"
      "</Configuration>");
  // The last section and the last element in it are the ones read: 6.
  EXPECT_EQ(file.ReadStored(kWidth, kHeight).cboCOM_ItemIndex, 6);

  file.WriteInteger("frmLoader", "cboCOM_ItemIndex", 7);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // Only the 6 becomes 7; the 2 and the 5 are kept as they stand.
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<Configuration>\r\n"
            "  <frmLoader>\r\n"
            "    <cboCOM_ItemIndex>2</cboCOM_ItemIndex>\r\n"
            "  </frmLoader>\r\n"
            "  <frmLoader>\r\n"
            "    <cboCOM_ItemIndex>5</cboCOM_ItemIndex>\r\n"
            "    <cboCOM_ItemIndex>7</cboCOM_ItemIndex>\r\n"
            "  </frmLoader>\r\n"
            "</Configuration>\r\n");
}

TEST_F(SettingsFileTest, NamesMatchWithoutLetterCase) {
  // Every name in the file differs in letter case from the names the code asks for.
  TSettingsFile file = LoadFrom(
      "<configuration><FRMLOADER><CBOCOM_ITEMINDEX>3</CBOCOM_ITEMINDEX><mnuprogress_down>true</mnuprogress_down>"
      "</FRMLOADER></configuration>");
  const TStoredSettings values = file.ReadStored(kWidth, kHeight);
  EXPECT_EQ(values.cboCOM_ItemIndex, 3);
  EXPECT_EQ(values.mnuProgress_Down, true);

  // The elements found are updated under the names they already have; nothing is added.
  file.WriteInteger("frmLoader", "cboCOM_ItemIndex", 9);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // The value written keeps its element's uppercase name, and "true" stays as it was because it
  // was not written.
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<configuration>\r\n"
            "  <FRMLOADER>\r\n"
            "    <CBOCOM_ITEMINDEX>9</CBOCOM_ITEMINDEX>\r\n"
            "    <mnuprogress_down>true</mnuprogress_down>\r\n"
            "  </FRMLOADER>\r\n"
            "</configuration>\r\n");
}

TEST_F(SettingsFileTest, EmptyTextsAreEmptyElementsAndReadBackEmpty) {
  // An empty start and end pair and a self-closed element both read as an empty text.
  TSettingsFile file = LoadFrom(
      "<Configuration><frmLoader><dlgOpen_InitialDir></dlgOpen_InitialDir><dlgOpen_FileName/></frmLoader>"
      "</Configuration>");
  TStoredSettings values = file.ReadStored(kWidth, kHeight);
  EXPECT_EQ(values.dlgOpen_InitialDir, "");
  EXPECT_EQ(values.dlgOpen_FileName, "");
  // An element that is not in the file gives no value.
  EXPECT_FALSE(values.cboCOM_ItemIndex.has_value());

  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // Both empty elements are written back self-closed.
  EXPECT_EQ(ReadBytes(FilePath()),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<Configuration>\r\n"
            "  <frmLoader>\r\n"
            "    <dlgOpen_InitialDir/>\r\n"
            "    <dlgOpen_FileName/>\r\n"
            "  </frmLoader>\r\n"
            "</Configuration>\r\n");
}

TEST_F(SettingsFileTest, DeclarationOfTheFileIsWrittenBack) {
  // This declaration uses single quotes and a different encoding from the one written for new
  // files.
  const std::string declaration = "<?xml version='1.0' encoding='UTF-8'?>";
  TSettingsFile file = LoadFrom(declaration + "\n<Configuration/>\n");
  EXPECT_EQ(file.Declaration(), declaration);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // The declaration is written back unchanged; only the line ends become CRLF.
  EXPECT_EQ(ReadBytes(FilePath()), declaration + "\r\n<Configuration/>\r\n");
}

}  // namespace
}  // namespace chipfeed::app
