#include <gtest/gtest.h>

#include <string>

#include "app/settings/settings_reader.h"
#include "app/settings/settings_writer.h"

namespace chipfeed::app {
namespace {

// The text of the root element of "<a>" + content + "</a>".
std::string ValueOf(const std::string& content) {
  const TReadResult read = ReadSettingsDocument("<a>" + content + "</a>");
  EXPECT_TRUE(read.Ok) << content << ": " << read.Error;
  return read.Root ? read.Root->Text : std::string("<no root>");
}

struct TTextCase {
  const char* Content;
  const char* Expected;
};

TEST(SettingsReaderTest, AmpersandsOfOlderFilesReadAsWritten) {
  const TTextCase cases[] = {
      {"C:\\R&D\\fw.bin", "C:\\R&D\\fw.bin"},
      {"x & y", "x & y"},
      {"ends with &", "ends with &"},
      {"&foo;", "&foo;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#1114112;", "&#1114112;"},
      {"&#12a;", "&#12a;"},
      {"&amp", "&amp"},
      // Proper references keep their meaning.
      {"&amp;", "&"},
      {"&lt;&gt;&apos;&quot;", "<>'\""},
      {"&#38;&#x26;", "&&"},
      {"&#252;", "\xC3\xBC"},
      // Up to twelve digits make a reference; more have never counted as one.
      {"&#000000000065;", "A"},
      {"&#x000000000041;", "A"},
      {"&#0000000000065;", "&#0000000000065;"},
      {"&#x0000000000041;", "&#x0000000000041;"},
      // 2^32 + 65: a value that wraps around in 32 bits must not read as "A".
      {"&#4294967361;", "&#4294967361;"},
      // CDATA content is taken literally, so nothing in there is touched.
      {"<![CDATA[a&amp;b & c]]>", "a&amp;b & c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueOf(c.Content), c.Expected) << c.Content;
}

TEST(SettingsReaderTest, TextsAreReadInTheDeclaredEncoding) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Expected;
  };
  const TCase cases[] = {
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<a>M\xFCll</a>\r\n", "M\xC3\xBCll"},
      {"Latin-1 upper half", "<?xml version=\"1.0\" encoding=\"latin1\"?><a>\x80\xA0\xFF</a>",
       "\xC2\x80\xC2\xA0\xC3\xBF"},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>/home/j\xC3\xB6rg</a>\r\n", "/home/j\xC3\xB6rg"},
      {"no declaration", "<a>/home/j\xC3\xB6rg</a>", "/home/j\xC3\xB6rg"},
      {"reference in Latin-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>&#x4E2D;\xFC</a>",
       "\xE4\xB8\xAD\xC3\xBC"},
  };
  for (const auto& c : cases) {
    const TReadResult read = ReadSettingsDocument(c.Bytes);
    ASSERT_TRUE(read.Ok) << c.Name << ": " << read.Error;
    EXPECT_EQ(read.Root->Text, c.Expected) << c.Name;
  }
}

TEST(SettingsReaderTest, TextsTheWriterReferencesReadBack) {
  // In ISO-8859-1 the writer refers to what the encoding lacks, also to characters that XML
  // leaves out of its documents (U+FFFF), and writes control characters as they are; the
  // reader takes both back.
  for (const std::string text : {"\xEF\xBF\xBE\xEF\xBF\xBF", "\x01\x1F\x7F", "\xE4\xB8\xAD \xC3\xBC", "a\rb\tc\nd"}) {
    TSettingsElement root{"Configuration"};
    root.Children.push_back(TSettingsElement{"v", {{"a", text}}, text});
    const std::optional<std::string> written = TSettingsWriter().Render(kDefaultDeclaration, root);
    ASSERT_TRUE(written.has_value());
    const TReadResult read = ReadSettingsDocument(*written);
    ASSERT_TRUE(read.Ok) << *written << ": " << read.Error;
    EXPECT_EQ(read.Root->Children.at(0).Text, text) << *written;
    EXPECT_EQ(read.Root->Children.at(0).Attributes.at(0).second, text) << *written;
  }
}

TEST(SettingsReaderTest, DeclarationIsKeptExactly) {
  const std::string declaration = "<?xml version='1.0'  encoding='UTF-8' standalone='yes' ?>";
  TReadResult read = ReadSettingsDocument("\xEF\xBB\xBF" + declaration + "\n<a/>");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Declaration, declaration);

  read = ReadSettingsDocument("<a/>");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Declaration, "");
}

TEST(SettingsReaderTest, DeclarationEndsAtItsFirstEnd) {
  // The declaration is kept up to its first "?>" and written back so; the rest is text outside
  // the document element, which no one reads. The file written from it reads the same again.
  const TReadResult read = ReadSettingsDocument("<?xml version=\"1.0\" encoding=\"iso?>8859-1\"?><a>1</a>");
  ASSERT_TRUE(read.Ok) << read.Error;
  EXPECT_EQ(read.Declaration, "<?xml version=\"1.0\" encoding=\"iso?>");
  EXPECT_EQ(read.Root->Text, "1");
  const std::optional<std::string> written = TSettingsWriter().Render(read.Declaration, *read.Root);
  ASSERT_TRUE(written.has_value());
  const TReadResult again = ReadSettingsDocument(*written);
  ASSERT_TRUE(again.Ok) << *written << ": " << again.Error;
  EXPECT_EQ(again.Declaration, read.Declaration);
  EXPECT_EQ(again.Root->Text, "1");
}

TEST(SettingsReaderTest, ValueTextsKeepTheirBlanksButLayoutIsDropped) {
  const TReadResult read = ReadSettingsDocument(
      "<Configuration>\r\n  <frmLoader>\r\n    <a>  two  </a>\r\n    <b>   </b>\r\n    <c></c>\r\n"
      "    <d>x\r\ny</d>\r\n  </frmLoader>\r\n</Configuration>\r\n");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Root->Text, "");
  const TSettingsElement& section = read.Root->Children.at(0);
  EXPECT_EQ(section.Text, "");
  ASSERT_EQ(section.Children.size(), 4u);
  EXPECT_EQ(section.Children[0].Text, "  two  ");
  EXPECT_EQ(section.Children[1].Text, "   ");
  EXPECT_EQ(section.Children[2].Text, "");
  EXPECT_EQ(section.Children[3].Text, "x\ny");
}

TEST(SettingsReaderTest, BlanksBesideCommentsAreLayout) {
  const TTextCase cases[] = {
      // A section that holds only a note, as people write it by hand.
      {"\r\n  <!-- none yet -->\r\n", ""},
      {" <![CDATA[x]]> ", "x"},
      {"2<!-- COM3 -->", "2"},
      {" 2 <!-- COM3 -->", " 2 "},
      // A reference is not layout: the writer puts a CR of a value so, comments after it.
      {"&#13;<!-- c -->", "\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueOf(c.Content), c.Expected) << c.Content;
}

TEST(SettingsReaderTest, EmptyFileIsAnEmptyDocument) {
  for (const char* bytes : {"", "  \r\n", "<?xml version=\"1.0\"?>\r\n"}) {
    const TReadResult read = ReadSettingsDocument(bytes);
    EXPECT_TRUE(read.Ok) << '"' << bytes << '"';
    EXPECT_FALSE(read.Root.has_value());
  }
}

TEST(SettingsReaderTest, ErrorOffsetPointsIntoTheFileAsRead) {
  // Neither the escaped ampersands nor the bytes that ISO-8859-1 characters took in UTF-8
  // may move the reported place.
  for (const std::string bytes : {"<a>R&D & more</b>", "\xEF\xBB\xBF<a>R&D & more</b>",
                                  "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xFC&\xFC\xFC & \xFC</b>"}) {
    const TReadResult read = ReadSettingsDocument(bytes);
    ASSERT_FALSE(read.Ok) << bytes;
    EXPECT_FALSE(read.Error.empty());
    EXPECT_EQ(read.ErrorOffset, bytes.find("b>")) << bytes;
  }
}

TEST(SettingsReaderTest, ErrorAtTheEndOfAFileCutShortIsPlacedAtItsEnd) {
  // The parser reports the place after the last byte it wanted; the file has no such byte.
  for (const std::string bytes : {"<a b", "<a", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a b=\"\xFC"}) {
    const TReadResult read = ReadSettingsDocument(bytes);
    ASSERT_FALSE(read.Ok) << bytes;
    EXPECT_LE(read.ErrorOffset, bytes.size()) << bytes;
  }
}

TEST(SettingsReaderTest, AbsurdNestingIsRefusedNotFollowed) {
  constexpr int kDepth = 100000;
  std::string bytes;
  for (int i = 0; i < kDepth; ++i) bytes += "<e>";
  for (int i = 0; i < kDepth; ++i) bytes += "</e>";
  const TReadResult read = ReadSettingsDocument(bytes);
  EXPECT_FALSE(read.Ok);
  EXPECT_FALSE(read.Error.empty());
}

}  // namespace
}  // namespace chipfeed::app
