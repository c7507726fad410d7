// Settings files were read by pugixml before the program had a reader of its own, and people
// edit them by hand: whatever pugixml made of a file, the program must make of it still, or a
// file it used to read is set aside as damaged on upgrade and its settings are lost.
//
// Every document here is read both ways: by ReadSettingsDocument, and by pugixml with the
// options the program gave it, the tree taken from pugixml's as the program took it then (the
// first element at the top, the comments beside it). Both must refuse it, or both accept it
// with the same tree. The documents are ASCII, so the encoding a declaration names changes
// nothing in them.
//
// Two differences are meant: a literal tab or line end in an attribute value reads as a space
// now, as XML has it (pugixml was not asked to), and an element after the first at the top is
// held to the nesting limit too (pugixml took any depth there).

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_element.h"
#include "app/settings/settings_reader.h"

namespace chipfeed::app {
namespace {

using namespace std::string_literals;

constexpr unsigned int kEarlierParseOptions =
    pugi::parse_escapes | pugi::parse_eol | pugi::parse_cdata | pugi::parse_comments | pugi::parse_ws_pcdata_single;
constexpr int kMaxNestingDepth = 256;
constexpr std::string_view kXmlSpace = " \t\r\n";

struct TEarlierRead {
  bool Ok = true;
  std::string Error{};
  std::optional<TSettingsElement> Root{};
  TOuterComments OuterComments{};
};

std::string_view TrimXmlSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kXmlSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlSpace) - first + 1);
}

// False when the element lies deeper than the tree may hold.
bool CopyElement(const pugi::xml_node& source, TSettingsElement& target, int depth) {
  if (depth > kMaxNestingDepth) return false;
  target.Name = source.name();
  for (const pugi::xml_attribute& a : source.attributes()) target.Attributes.emplace_back(a.name(), a.value());
  bool hasElements = false;
  for (const pugi::xml_node& child : source.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: target.Text += child.value(); break;
      case pugi::node_element:
        hasElements = true;
        if (!CopyElement(child, target.Children.emplace_back(), depth + 1)) return false;
        break;
      case pugi::node_comment:
        target.Comments.push_back(TSettingsComment{target.Children.size(), child.value()});
        break;
      default: break;
    }
  }
  if (hasElements) target.Text = std::string(TrimXmlSpace(target.Text));
  return true;
}

TEarlierRead ReadAsPugixmlDid(std::string_view document) {
  TEarlierRead read;
  const std::string escaped = EscapeBareAmpersands(document);
  pugi::xml_document parsed;
  const pugi::xml_parse_result result =
      parsed.load_buffer(escaped.data(), escaped.size(), kEarlierParseOptions, pugi::encoding_utf8);
  if (result.status == pugi::status_no_document_element) {
    std::string_view rest = document;
    if (rest.starts_with("<?xml")) rest.remove_prefix(rest.find("?>") + 2);
    // Nothing but a declaration and blanks: an empty file.
    if (TrimXmlSpace(rest).empty()) return read;
  }
  if (!result) {
    read.Ok = false;
    read.Error = result.description();
    return read;
  }
  const pugi::xml_node root = parsed.document_element();
  bool afterRoot = false;
  for (const pugi::xml_node& node : parsed.children()) {
    if (node == root) afterRoot = true;
    if (node.type() != pugi::node_comment) continue;
    (afterRoot ? read.OuterComments.AfterRoot : read.OuterComments.BeforeRoot).emplace_back(node.value());
  }
  if (!CopyElement(root, read.Root.emplace(), 0)) {
    read.Ok = false;
    read.Error = "Elements nested too deeply";
    read.Root.reset();
  }
  return read;
}

// The tree written out so that a difference shows where it lies.
void Describe(const TSettingsElement& element, std::string& out) {
  out += "<" + element.Name;
  for (const auto& [name, value] : element.Attributes) out += " " + name + "=[" + value + "]";
  out += ">";
  if (!element.Text.empty()) out += "text[" + element.Text + "]";
  auto comment = element.Comments.begin();
  for (std::size_t position = 0; position <= element.Children.size(); ++position) {
    for (; comment != element.Comments.end() && comment->Position == position; ++comment) {
      out += "comment[" + comment->Text + "]";
    }
    if (position < element.Children.size()) Describe(element.Children[position], out);
  }
  out += "</" + element.Name + ">";
}

std::string Describe(const std::optional<TSettingsElement>& root, const TOuterComments& outer) {
  std::string out;
  for (const std::string& comment : outer.BeforeRoot) out += "comment[" + comment + "]";
  out += root ? "" : "no root";
  if (root) Describe(*root, out);
  for (const std::string& comment : outer.AfterRoot) out += "comment[" + comment + "]";
  return out;
}

std::string Nested(int depth) {
  std::string document;
  for (int i = 0; i < depth; ++i) document += "<e>";
  for (int i = 0; i < depth; ++i) document += "</e>";
  return document;
}

struct TCase {
  const char* Name;
  std::string Document;
  bool Accepted;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TCase> Cases() {
  return {
      // As the program writes it, and as people change it without a slip.
      {"AsWritten",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<!-- bench 2 -->\r\n<Configuration>\r\n  <frmLoader>\r\n"
       "    <ShowCmd>1</ShowCmd>\r\n    <!-- COM3 -->\r\n    <dlgOpen_FileName>C:\\fw &amp; tools\\a.bin"
       "</dlgOpen_FileName>\r\n    <Empty/>\r\n    <Blank>  </Blank>\r\n  </frmLoader>\r\n</Configuration>\r\n"
       "<!-- end -->\r\n",
       true},
      {"EverySlipInOneFile",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"true\"?>\r\nSettings of bench 2\r\n"
       "<!-- edited by hand -- J. -->\r\n<Configuration>\r\n  <frmLoader>\r\n"
       "    <cboCOM_ItemIndex note=\"2 <COM3>\" note=\"3\">2</cboCOM_ItemIndex>\r\n"
       "    <dlgOpen_FileName>C:\\fw\\a]]>b.bin</dlgOpen_FileName>\r\n    <?xml version=\"1.0\"?>\r\n"
       "  </frmLoader>\r\n</Configuration>\r\n<!DOCTYPE Configuration>\r\n"
       "<Configuration><frmLoader><ShowCmd>3</ShowCmd></frmLoader></Configuration>\r\n<![CDATA[<old/>]]>\r\n"
       "<!-- end --->\r\n",
       true},
      {"TextCDataAndElementsMixed", "<c>x<v/>y<![CDATA[z]]> <!--n--> </c>", true},
      {"EmptyFile", "", true},
      {"DeclarationAndBlanksOnly", "<?xml version=\"1.0\"?>\r\n", true},
      // Comments.
      {"CommentHoldingDoubleHyphen", "<c><!-- COM3 -- the bench --><v>1</v></c>", true},
      {"CommentEndingInThreeHyphens", "<c><v>1</v><!-- x ---></c>", true},
      {"CommentsOutsideEndingInFourHyphens", "<!-- a ----><c/><!-- b -- c ---->", true},
      {"CommentOfHyphensOnly", "<c><!------></c>", true},
      {"CommentLeftOpenAfterDoubleHyphen", "<c><!-- a -- b</c>", false},
      {"CommentEndOverlappingItsStart", "<c><!---></c>", false},
      // Attributes.
      {"AttributeGivenTwice", "<c><v a=\"1\" b=\"2\" a=\"3\">x</v></c>", true},
      {"AttributeGivenTwiceAlike", "<c a='1' a='1'/>", true},
      {"LessThanInAttributeValue", "<c><v a=\"x<y>\" b='<'/></c>", true},
      {"MarkupInAttributeValue", "<c a=\"<v>1</v>\"><v>2</v></c>", true},
      // Text.
      {"CDataEndInText", "<c><v>x]]>y</v>]]></c>", true},
      // Outside the document element.
      {"TextBeforeRoot", "x<c><v>1</v></c>", true},
      {"TextAfterRoot", "<c><v>1</v></c>\r\nx\r\n", true},
      {"TextOutsideHoldingMarkupCharacters", "&amp; &bogus; R&D ]]> > <c/> &lt; x", true},
      {"SecondRoot", "<c><v>1</v></c><d><v>2</v></d>", true},
      {"SecondRootBeforeCommentsAndThird", "<!--0--><c/><!--1--><d><!--in d--><e/></d><!--2--><f/><!--3-->", true},
      {"SecondRootLeftOpen", "<c/><d>", false},
      {"SecondRootMismatched", "<c/><d></e>", false},
      {"EndTagAfterRoot", "<c/></c>", false},
      {"TextThenEndTagAfterRoot", "<c/>x</d>", false},
      {"CDataBeforeRoot", "<![CDATA[x]]><c>1</c>", true},
      {"CDataAfterRootHoldingMarkup", "<c>1</c><![CDATA[<d/>]]><!--after-->", true},
      {"CDataLeftOpenAfterRoot", "<c/><![CDATA[x", false},
      {"OnlyText", "x", false},
      {"OnlyCData", "<![CDATA[<c/>]]>", false},
      // The declaration.
      {"DeclarationAfterBlank", " <?xml version=\"1.0\"?><c/>", true},
      {"DeclarationAfterComment", "<!--c--><?xml version=\"1.0\"?><c/>", true},
      {"DeclarationInsideRoot", "<c><?xml version=\"1.0\"?><v>1</v></c>", true},
      {"DeclarationAfterRoot", "<c/><?xml version=\"1.0\"?>", true},
      {"DeclarationTwice", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><c/>", true},
      {"DeclarationInUpperCase", "<?XML version='1.0'?><c/>", true},
      {"DeclarationInUpperCaseInsideRoot", "<c><?XmL?>1</c>", true},
      {"DeclarationWithoutVersion", "<?xml encoding=\"UTF-8\"?><c/>", true},
      {"DeclarationOfVersion2", "<?xml version=\"2.0\"?><c/>", true},
      {"DeclarationStandaloneTrue", "<?xml version=\"1.0\" standalone=\"true\"?><c/>", true},
      {"DeclarationEncodingUnquoted", "<?xml version=\"1.0\" encoding=iso-8859-1?><c/>", true},
      {"DeclarationEncodingEmpty", "<?xml version=\"1.0\" encoding=\"\"?><c/>", true},
      {"DeclarationEncodingRunningPastItsEnd", "<?xml version=\"1.0\" encoding=\"iso?>8859-1\"?><c>1</c>", true},
      {"DeclarationWithoutPseudoAttributes", "<?xml?><c/>", true},
      {"DeclarationWithoutSpaces", "<?xml version=\"1.0\"encoding=\"UTF-8\"standalone=\"no\"?><c/>", true},
      {"DeclarationNotClosed", "<?xml version=\"1.0\"<a/>", false},
      {"InstructionWithoutTarget", "<? x?><a/>", false},
      {"UnclosedInstruction", "<?p x<a/>", false},
      // The document type.
      {"DocumentTypeAfterRoot", "<c>1</c><!DOCTYPE c>", true},
      {"DocumentTypeTwice", "<!DOCTYPE c><!DOCTYPE c><c/>", true},
      {"DocumentTypeAroundRoot", "<!DOCTYPE c><c/><!DOCTYPE d [<!ENTITY e \"]>\">]><!--after-->", true},
      {"DocumentTypeInsideElement", "<a><!DOCTYPE a></a>", false},
      {"UnclosedDocumentType", "<!DOCTYPE a [<!ENTITY e 'x'>", false},
      {"DocumentTypeInLowerCase", "<!doctype a><a/>", false},
      // References: the program writes a "&" that begins none as "&amp;" before either reads.
      {"UndeclaredEntity", "<a>&nbsp;</a>", true},
      {"EntityDeclaredInDocumentType", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true},
      {"ReferenceWithoutSemicolon", "<a>&lt</a>", true},
      {"BareAmpersand", "<a b=\"R&D\">R&D</a>", true},
      {"ReferencesOutOfRange", "<a>&#0;&#xD800;&#x110000;&#99999999999999999999;&#x;&#X41;</a>", true},
      // Elements and tags.
      {"UnclosedElement", "<a><b></b>", false},
      {"MismatchedEndTag", "<a><b></a></b>", false},
      {"EndTagThatIsLonger", "<a></ab>", false},
      {"EndTagWithoutElement", "</a>", false},
      {"EndTagWithAttribute", "<a></a b=\"1\">", false},
      {"StartTagCutShort", "<a b=\"1\"", false},
      {"SpaceBeforeName", "< a/>", false},
      {"NameStartingWithDigit", "<1a/>", false},
      {"NameWithControlCharacter", "<a\x01/>", false},
      {"NameStartingWithHyphen", "<a><-b/></a>", false},
      {"SlashNotClosingTag", "<a/ >", false},
      {"AttributeWithoutQuotes", "<a b=1/>", false},
      {"AttributeWithoutValue", "<a b/>", false},
      {"AttributesWithoutSpace", "<a b=\"1\"c=\"2\"/>", false},
      {"AttributeValueNotClosed", "<a b=\"1/>", false},
      {"AttributeValueNotClosedHoldingLessThan", "<a b=\"1<c/></a>", false},
      {"EqualsWithoutName", "<a =\"1\"/>", false},
      {"NulEndsTheDocumentInsideAnElement", "<a>x\0</a>"s, false},
      {"NulEndsTheDocumentAfterIt", "<a>x</a>\0<b>"s, true},
      // Other markup.
      {"UnclosedComment", "<a><!-- x</a>", false},
      {"CommentWithOneHyphen", "<a><!- x --></a>", false},
      {"UnclosedCData", "<a><![CDATA[x</a>", false},
      {"CDataInLowerCase", "<a><![cdata[x]]></a>", false},
      {"UnknownDeclaration", "<a><!ELEMENT a></a>", false},
      {"UnknownDeclarationAfterRoot", "<a/><!ELEMENT a>", false},
      {"OnlyDeclarationAndComment", "<?xml version=\"1.0\"?>\n<!-- x -->\n", false},
      // The nesting limit of the tree.
      {"NestedToTheLimit", Nested(kMaxNestingDepth + 1), true},
      {"NestedTooDeeply", Nested(kMaxNestingDepth + 2), false},
  };
}

class SettingsReaderAsPugixml : public ::testing::TestWithParam<TCase> {};

TEST_P(SettingsReaderAsPugixml, GivesTheSameResult) {
  const TCase& c = GetParam();
  const TEarlierRead before = ReadAsPugixmlDid(c.Document);
  const TReadResult now = ReadSettingsDocument(c.Document);
  EXPECT_EQ(before.Ok, c.Accepted) << before.Error;
  ASSERT_EQ(now.Ok, before.Ok) << now.Error;
  if (!now.Ok) {
    // Offsets may lie a byte or two apart; the reason is told alike.
    EXPECT_EQ(now.Error, before.Error);
    return;
  }
  EXPECT_EQ(Describe(now.Root, now.OuterComments), Describe(before.Root, before.OuterComments));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsReaderAsPugixml, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app
