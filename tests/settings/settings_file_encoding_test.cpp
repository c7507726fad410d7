#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "app/settings/settings_encoding.h"
#include "app/settings/settings_file.h"
#include "tests/settings/temp_folder.h"

namespace chipfeed::app {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

constexpr std::string_view kLatin1Declaration = R"(<?xml version="1.0" encoding="iso-8859-1"?>)";

// The text of Configuration/frmLoader/dlgOpen_FileName as a reader that knows nothing of
// this program sees it: pugixml left to find the encoding from the declaration.
std::string ReadByAnyReader(const std::string& bytes) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(parsed) << parsed.description();
  return document.child("Configuration").child("frmLoader").child("dlgOpen_FileName").text().get();
}

std::string FileWithName(std::string_view declaration, std::string_view fileNameBytes) {
  return std::string(declaration) + "\r\n<Configuration>\r\n  <frmLoader>\r\n    <dlgOpen_FileName>" +
         std::string(fileNameBytes) + "</dlgOpen_FileName>\r\n  </frmLoader>\r\n</Configuration>\r\n";
}

struct TRoundTripCase {
  const char* Name;
  std::string_view Declaration;
  std::string Path;         // as the program holds it: UTF-8
  std::string StoredBytes;  // as the file holds it
};

void PrintTo(const TRoundTripCase& c, std::ostream* os) { *os << c.Name; }

const TRoundTripCase kRoundTripCases[] = {
    {"Ascii", kLatin1Declaration, "/home/user/fw & tools/a.bin", "/home/user/fw &amp; tools/a.bin"},
    {"Latin1", kLatin1Declaration, "/home/j\xC3\xBCrgen/M\xC3\xBCll.bin", "/home/j\xFCrgen/M\xFCll.bin"},
    {"Cjk", kLatin1Declaration, "/home/\xE7\x94\xB0\xE4\xB8\xAD/\xE4\xB8\xAD.bin",
     "/home/&#x7530;&#x4E2D;/&#x4E2D;.bin"},
    {"Emoji", kLatin1Declaration, "/fw/\xF0\x9F\x94\xA5\xC3\xBC.bin", "/fw/&#x1F525;\xFC.bin"},
    // Written raw, these two ISO-8859-1 characters would read as the UTF-8 of one.
    {"Latin1ThatLooksLikeUtf8", kLatin1Declaration, "/fw/\xC3\x83\xC2\xA9.bin", "/fw/&#xC3;&#xA9;.bin"},
    {"Utf8FileKeepsUtf8", kUtf8Declaration, "/home/j\xC3\xBCrgen/\xE4\xB8\xAD\xF0\x9F\x94\xA5.bin",
     "/home/j\xC3\xBCrgen/\xE4\xB8\xAD\xF0\x9F\x94\xA5.bin"},
};

class SettingsFileRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {
 protected:
  std::filesystem::path FilePath() const { return m_folder / "chipfeed.xml"; }
  TTempFolder m_folder;
};

TEST_P(SettingsFileRoundTrip, FileSaysWhatTheDeclarationPromisesAndReadsBackUnchanged) {
  const TRoundTripCase& c = GetParam();
  WriteBytes(FilePath(), FileWithName(c.Declaration, ""));
  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
  file.WriteString("frmLoader", "dlgOpen_FileName", c.Path);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);

  const std::string bytes = ReadBytes(FilePath());
  EXPECT_EQ(bytes, FileWithName(c.Declaration, c.StoredBytes));
  EXPECT_EQ(ReadByAnyReader(bytes), c.Path);

  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadString("frmLoader", "dlgOpen_FileName"), c.Path);
  // And once more: nothing drifts from one run to the next.
  ASSERT_EQ(again.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Paths, SettingsFileRoundTrip, ::testing::ValuesIn(kRoundTripCases),
                         [](const ::testing::TestParamInfo<TRoundTripCase>& info) {
                           return std::string(info.param.Name);
                         });

class SettingsFileEncodingTest : public ::testing::Test {
 protected:
  std::filesystem::path FilePath() const { return m_folder / "chipfeed.xml"; }
  TTempFolder m_folder;
};

TEST_F(SettingsFileEncodingTest, FileWrittenByHandInLatin1IsReadAsLatin1AndKeptSo) {
  // As a Windows editor saves it: ISO-8859-1 bytes, and a character reference of its own.
  const std::string handMade =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
      "<Configuration>\r\n"
      "  <frmLoader>\r\n"
      "    <dlgOpen_InitialDir>/home/j\xFCrgen/Gr\xF6\xDF"
      "e &#x20AC;</dlgOpen_InitialDir>\r\n"
      "    <dlgOpen_FileName>/home/j\xFCrgen/M\xFCll.bin</dlgOpen_FileName>\r\n"
      "  </frmLoader>\r\n"
      "</Configuration>\r\n";
  WriteBytes(FilePath(), handMade);
  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
  const TStoredSettings stored = file.ReadStored(1920, 1080);
  EXPECT_EQ(stored.dlgOpen_FileName, "/home/j\xC3\xBCrgen/M\xC3\xBCll.bin");
  EXPECT_EQ(stored.dlgOpen_InitialDir,
            "/home/j\xC3\xBCrgen/Gr\xC3\xB6\xC3\x9F"
            "e \xE2\x82\xAC");

  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()), handMade);
}

TEST_F(SettingsFileEncodingTest, FileOfAnEarlierVersionWithUtf8UnderALatin1DeclarationKeepsItsPaths) {
  // Earlier versions wrote the program's UTF-8 as it was, under the ISO-8859-1 declaration.
  WriteBytes(FilePath(), FileWithName(kLatin1Declaration, "/home/j\xC3\xBCrgen/caf\xC3\xA9.bin"));
  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(file.ReadStored(1920, 1080).dlgOpen_FileName, "/home/j\xC3\xBCrgen/caf\xC3\xA9.bin");

  // Written back, the file is true to its declaration.
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()), FileWithName(kLatin1Declaration, "/home/j\xFCrgen/caf\xE9.bin"));
}

TEST_F(SettingsFileEncodingTest, PathThatIsNotUtf8IsKeptForTheRunAndStoredAsLatin1) {
  // A name made on a system that used ISO-8859-1 for file names.
  const std::string notUtf8 = "/data/M\xFCll.bin";
  for (std::string_view declaration : {kLatin1Declaration, kUtf8Declaration}) {
    SCOPED_TRACE(declaration);
    WriteBytes(FilePath(), FileWithName(declaration, ""));
    TSettingsFile file;
    ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
    file.WriteString("frmLoader", "dlgOpen_FileName", notUtf8);
    EXPECT_EQ(file.ReadString("frmLoader", "dlgOpen_FileName"), notUtf8) << "the running program gets its bytes back";
    ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);

    // The file can only hold characters: the stray byte is stored as the ISO-8859-1
    // character of that value, in the file's own encoding.
    const std::string asCharacters = "/data/M\xC3\xBCll.bin";
    EXPECT_EQ(ReadByAnyReader(ReadBytes(FilePath())), asCharacters);
    TSettingsFile again;
    ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
    EXPECT_EQ(again.ReadString("frmLoader", "dlgOpen_FileName"), asCharacters);
  }
}

TEST_F(SettingsFileEncodingTest, ByteOrderMarkMeansUtf8WhateverTheDeclarationSays) {
  WriteBytes(FilePath(), "\xEF\xBB\xBF" + FileWithName(kLatin1Declaration, "/home/j\xC3\xBCrgen"));
  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(file.ReadString("frmLoader", "dlgOpen_FileName"), "/home/j\xC3\xBCrgen");
  // Written without the mark, so in what the declaration names.
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(FilePath()), FileWithName(kLatin1Declaration, "/home/j\xFCrgen"));
}

TEST_F(SettingsFileEncodingTest, UnsupportedEncodingIsADamagedFile) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
  const std::string original = FileWithName(declaration, "/home/j\xFCrgen");
  WriteBytes(FilePath(), original);
  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  EXPECT_NE(loaded.Message.find("\"windows-1252\""), std::string::npos) << loaded.Message;
  EXPECT_NE(loaded.Message.find("at offset " + std::to_string(declaration.find("windows"))), std::string::npos)
      << loaded.Message;
  EXPECT_EQ(file.ReadString("frmLoader", "dlgOpen_FileName"), std::nullopt);

  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(m_folder / "chipfeed.xml.damaged"), original);
  EXPECT_EQ(ReadBytes(FilePath()), std::string(kLatin1Declaration) + "\r\n<Configuration/>\r\n");
}

TEST_F(SettingsFileEncodingTest, NamesAndCommentsGoInTheFilesEncodingOrTheFileBecomesUtf8) {
  // Names and comments cannot use character references. A file with a declaration of its
  // own keeps it; one without gets the usual ISO-8859-1 declaration when they fit, UTF-8
  // otherwise.
  struct TCase {
    const char* Name;
    std::string Read;
    std::string Written;
  };
  const TCase cases[] = {
      {"Latin-1 name, Latin-1 file",
       std::string(kLatin1Declaration) + "\r\n<Configuration>\r\n  <Gr\xF6\xDF"
                                         "e/>\r\n</Configuration>\r\n",
       std::string(kLatin1Declaration) + "\r\n<Configuration>\r\n  <Gr\xF6\xDF"
                                         "e/>\r\n</Configuration>\r\n"},
      {"CJK name, UTF-8 file",
       std::string(kUtf8Declaration) + "\r\n<Configuration>\r\n  <\xE5\x90\x8D/>\r\n</Configuration>\r\n",
       std::string(kUtf8Declaration) + "\r\n<Configuration>\r\n  <\xE5\x90\x8D/>\r\n</Configuration>\r\n"},
      {"Latin-1 name, no declaration",
       "<Configuration><Gr\xC3\xB6\xC3\x9F"
       "e a=\"\xE4\xB8\xAD\"/></Configuration>",
       std::string(kLatin1Declaration) + "\r\n<Configuration>\r\n  <Gr\xF6\xDF"
                                         "e a=\"&#x4E2D;\"/>\r\n</Configuration>\r\n"},
      {"CJK name, no declaration", "<Configuration><\xE5\x90\x8D>\xC3\xBC</\xE5\x90\x8D></Configuration>",
       std::string(kUtf8Declaration) +
           "\r\n<Configuration>\r\n  <\xE5\x90\x8D>\xC3\xBC</\xE5\x90\x8D>\r\n</Configuration>\r\n"},
      {"CJK comment, no declaration", "<!--\xE5\x90\x8D--><Configuration/>",
       std::string(kUtf8Declaration) + "\r\n<!--\xE5\x90\x8D-->\r\n<Configuration/>\r\n"},
      // Read as UTF-8 for its byte-order mark; written in ISO-8859-1 this name's bytes would
      // read as UTF-8 of another name the next time.
      {"Latin-1 name that looks like UTF-8",
       "\xEF\xBB\xBF" + std::string(kLatin1Declaration) +
           "\r\n<Configuration>\r\n  <a\xC3\x83\xC2\xA9/>\r\n</Configuration>\r\n",
       std::string(kUtf8Declaration) + "\r\n<Configuration>\r\n  <a\xC3\x83\xC2\xA9/>\r\n</Configuration>\r\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(FilePath(), c.Read);
    TSettingsFile file;
    ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded) << c.Name;
    ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written) << c.Name;
    EXPECT_EQ(ReadBytes(FilePath()), c.Written) << c.Name;
  }
}

}  // namespace
}  // namespace chipfeed::app
