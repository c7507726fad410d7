/*
 * Drives TXmlReader over small hand-written documents and a few very large ones. Trace flattens
 * the node stream into one line that names each node kind and, when reading stops early, appends
 * the error and its byte offset, so each well-formed case is a single string comparison. The
 * malformed cases instead read to the end and compare the error kind and offset directly. Every
 * reader here gets the same nesting limit kDepth, which the depth tests probe from both sides. The
 * large-document tests finish quickly only if reading time grows linearly with the document's
 * size.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "app/settings/xml_reader.h"

namespace chipfeed::app {

// Found by GoogleTest through the enumeration's namespace.
void PrintTo(TXmlError error, std::ostream* os) { *os << XmlErrorText(error); }

namespace {

using namespace std::string_literals;

// Nesting limit handed to every reader in this file: kDepth levels of elements are read, and one
// more stops the reader with NestedTooDeeply.
constexpr std::size_t kDepth = 8;

// What the reader hands over, one node after the other, and how it ended.
std::string Trace(std::string_view document) {
  TXmlReader reader(document, kDepth);
  std::string out;
  // Next returns false both at the end of the document and when it stops on an error, so the loop
  // ends either way and Error below tells the two apart.
  while (reader.Next()) {
    // Nodes are joined by single spaces, with no space before the first, which is why expected
    // strings read like "<a> </a>".
    if (!out.empty()) out += ' ';
    // Copied once per node for the concatenations below; element cases format the name instead and
    // leave it unused.
    const std::string text(reader.Text());
    switch (reader.Node()) {
      case TXmlNode::StartElement:
        // Attributes follow in document order, each value in square brackets so that empty values,
        // spaces and quotes stay visible in the expected strings.
        out += "<" + std::string(reader.Name());
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the operator+ chain at -O3.
        for (const TXmlAttribute& a : reader.Attributes()) {
          out += ' ';
          out += a.Name;
          out += "=[";
          out += a.Value;
          out += ']';
        }
        out += ">";
        break;
      // An empty-element tag such as "<a/>" also yields an end node, so "<a/>" and "<a></a>" trace
      // alike as "<a> </a>".
      case TXmlNode::EndElement: out += "</" + std::string(reader.Name()) + ">"; break;
      // IsWhitespace marks text made only of layout as "blank"; a reference to a space still
      // counts as "text", as the ReferenceToASpaceIsNotLayout case shows.
      case TXmlNode::Text: out += (reader.IsWhitespace() ? "blank[" : "text[") + text + "]"; break;
      case TXmlNode::CData: out += "cdata[" + text + "]"; break;
      case TXmlNode::Comment: out += "comment[" + text + "]"; break;
      // Shows the instruction's target and its data apart, so "<?q  data ?>" traces as "pi[q|data
      // ]": the space after the target is dropped and the one before "?>" kept.
      case TXmlNode::ProcessingInstruction: out += "pi[" + std::string(reader.Name()) + "|" + text + "]"; break;
    }
  }
  // Any early stop puts "error" into the trace, so a well-formed case that stops partway can never
  // match its expected string, which holds no error.
  if (reader.Error() != TXmlError::None) {
    out += " error: " + std::string(XmlErrorText(reader.Error())) + " at " + std::to_string(reader.ErrorOffset());
  }
  return out;
}

// Document is a std::string rather than a C string so that a NUL inside it, built with the "s"
// suffix, keeps its place and the bytes after it.
struct TWellFormedCase {
  const char* Name;
  std::string Document;
  std::string Expected;
};

// Prints only the case name, so GoogleTest shows that instead of dumping the struct's bytes when a
// case fails.
void PrintTo(const TWellFormedCase& c, std::ostream* os) { *os << c.Name; }

class XmlReaderWellFormed : public ::testing::TestWithParam<TWellFormedCase> {};

// Expected is the exact Trace output, error part included if there were one, so any extra, missing
// or reordered node fails the case.
TEST_P(XmlReaderWellFormed, GivesItsNodes) { EXPECT_EQ(Trace(GetParam().Document), GetParam().Expected); }

// The lambda turns each Name into the test's name, so names must stay unique and made of letters
// and digits only, as GoogleTest requires. Cases from DoubleHyphenInComment on keep documents the
// reader accepts although XML refuses them; changing the reader to refuse them would change how
// existing settings files are read.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderWellFormed,
    ::testing::Values(
        TWellFormedCase{"EmptyElementTag", "<a/>", "<a> </a>"},
        TWellFormedCase{"NestedElementsAndLayout", "<a>\n  <b>x</b>\n  <c/>\n</a>",
                        "<a> blank[\n  ] <b> text[x] </b> blank[\n  ] <c> </c> blank[\n] </a>"},
        TWellFormedCase{"PredefinedEntities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "<a> text[<>&'\"] </a>"},
        TWellFormedCase{"CharacterReferences", "<a>&#65;&#x42;&#x00043;&#xe9;&#x4E2D;&#x10FFFF;</a>",
                        "<a> text[ABC\xC3\xA9\xE4\xB8\xAD\xF4\x8F\xBF\xBF] </a>"},
        // As the program writes them: U+FFFF has no place in an ISO-8859-1 file but as a reference.
        TWellFormedCase{"ReferencesBeyondXmlCharacters", "<a>&#1;&#xFFFF;</a>", "<a> text[\x01\xEF\xBF\xBF] </a>"},
        TWellFormedCase{"ReferenceToASpaceIsNotLayout", "<a>&#32;</a>", "<a> text[ ] </a>"},
        TWellFormedCase{"GreaterThanInText", "<a>a > b ]] c</a>", "<a> text[a > b ]] c] </a>"},
        TWellFormedCase{"CDataKeepsMarkupAsText", "<a><![CDATA[<b>&amp;]]]]><![CDATA[]]></a>",
                        "<a> cdata[<b>&amp;]]] cdata[] </a>"},
        TWellFormedCase{"Comments", "<!-- before --><a><!--in-side--><!----></a><!-- after -->",
                        "comment[ before ] <a> comment[in-side] comment[] </a> comment[ after ]"},
        TWellFormedCase{"LineEndsInText", "<a>1\r\n2\r3\n4\r\r\n</a>", "<a> text[1\n2\n3\n4\n\n] </a>"},
        TWellFormedCase{"LineEndsInCommentCDataAndInstruction", "<a><!--1\r\n2--><![CDATA[3\r4]]><?p 5\r\n6?></a>",
                        "<a> comment[1\n2] cdata[3\n4] pi[p|5\n6] </a>"},
        TWellFormedCase{"AttributesInOrderBothQuotes", "<a z='1' y=\"2\" x = 'say \"hi\"' w=\"it's\"/>",
                        "<a z=[1] y=[2] x=[say \"hi\"] w=[it's]> </a>"},
        TWellFormedCase{"AttributeValueNormalised", "<a v=\"1\t2\r\n3\n4\r5&#9;6&#10;7&#13;\"/>",
                        "<a v=[1 2 3 4 5\t6\n7\r]> </a>"},
        TWellFormedCase{"AttributeReferences", "<a v=\"&lt;&amp;&#x4E2D;\" w='&apos;'/>",
                        "<a v=[<&\xE4\xB8\xAD] w=[']> </a>"},
        TWellFormedCase{"WhiteSpaceInTags", "<a\r\n  b\t=\n\"1\"\n></a\n>", "<a b=[1]> </a>"},
        TWellFormedCase{"Declaration", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>", "<a> </a>"},
        TWellFormedCase{"DeclarationWithRegisteredAlias", "<?xml version=\"1.0\" encoding=\"ISO_8859-1:1987\"?><a/>",
                        "<a> </a>"},
        TWellFormedCase{"DeclarationInFull", "<?xml version='1.0'  encoding = 'UTF-8' standalone='yes' ?>\r\n<a/>",
                        "<a> </a>"},
        TWellFormedCase{"DeclarationAfterByteOrderMark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "<a> </a>"},
        TWellFormedCase{"ProcessingInstructions", "<?xml-stylesheet href=\"s.css\"?><a><?p?><?q  data ?></a>",
                        "pi[xml-stylesheet|href=\"s.css\"] <a> pi[p|] pi[q|data ] </a>"},
        TWellFormedCase{"DocumentTypeSkipped",
                        "<!DOCTYPE a SYSTEM \"a.dtd\" [\n<!ENTITY e \"]>\">\n<!-- ] > -->\n<?p ]>?>\n"
                        "<!ATTLIST a v CDATA '>'>\n]>\n<a/>",
                        "<a> </a>"},
        TWellFormedCase{"DocumentTypeWithoutSubset", "<!-- c --><!DOCTYPE a PUBLIC 'p' 's'><a/>",
                        "comment[ c ] <a> </a>"},
        // Beyond ASCII every character may stand in a name, also one XML's ranges leave out.
        TWellFormedCase{"NamesBeyondAscii",
                        "<\xC3\xA9t\xC3\xA9 _x:y.z-1=\"1\"><a\xC2\xA9\xC3\x97/><\xFF/></\xC3\xA9t\xC3\xA9>",
                        "<\xC3\xA9t\xC3\xA9 _x:y.z-1=[1]> <a\xC2\xA9\xC3\x97> </a\xC2\xA9\xC3\x97> <\xFF> </\xFF> "
                        "</\xC3\xA9t\xC3\xA9>"},
        // Paths on disk may hold bytes that are not UTF-8 and control characters.
        TWellFormedCase{"RawBytesInTextPassAsTheyAre", "<a v=\"\xFF\x01\">\xFC\x01\x7F</a>",
                        "<a v=[\xFF\x01]> text[\xFC\x01\x7F] </a>"},
        TWellFormedCase{"NulEndsTheDocument", "<a/>\0<b>"s, "<a> </a>"},
        TWellFormedCase{"WhiteSpaceAroundTheDocumentElement", " \r\n\t<a/> \r\n", "<a> </a>"},
        // Slips of hand-edited files that the settings files have always been read with.
        TWellFormedCase{"DoubleHyphenInComment", "<!-- a -- b --><a/>", "comment[ a -- b ] <a> </a>"},
        TWellFormedCase{"CommentEndingInHyphens", "<a><!-- a ---><!-- b ----></a>",
                        "<a> comment[ a -] comment[ b --] </a>"},
        TWellFormedCase{"AttributeGivenTwice", "<a b=\"1\" c=\"2\" b=\"3\"/>", "<a b=[1] c=[2] b=[3]> </a>"},
        TWellFormedCase{"LessThanInAttributeValue", "<a b=\"x<y\" c='<d/>'/>", "<a b=[x<y] c=[<d/>]> </a>"},
        TWellFormedCase{"CDataEndInText", "<a>x]]>y</a>", "<a> text[x]]>y] </a>"},
        TWellFormedCase{"TextOutsideDocumentElementSteppedOver", "x &bogus; ]]><a/>\r\nx &#0;", "<a> </a>"},
        TWellFormedCase{"SecondDocumentElement", "<a/><b>x<c/></b>", "<a> </a> <b> text[x] <c> </c> </b>"},
        TWellFormedCase{"CDataOutsideDocumentElement", "<![CDATA[x]]><a/><![CDATA[y]]>", "cdata[x] <a> </a> cdata[y]"},
        TWellFormedCase{"DeclarationWithoutVersion", "<?xml encoding=\"UTF-8\"?><a/>", "<a> </a>"},
        TWellFormedCase{"DeclarationWithBadVersion", "<?xml version=\"2.0\"?><a/>", "<a> </a>"},
        TWellFormedCase{"DeclarationWithBadStandalone", "<?xml version=\"1.0\" standalone=\"true\"?><a/>", "<a> </a>"},
        TWellFormedCase{"DeclarationWithoutPseudoAttributes", "<?xml?><a/>", "<a> </a>"},
        // The declaration ends at its first "?>", as the settings reader keeps it; the rest is
        // text outside the document element.
        TWellFormedCase{"DeclarationWithBadEncodingName", "<?xml version=\"1.0\" encoding=\"iso?>8859-1\"?><a/>",
                        "<a> </a>"},
        TWellFormedCase{"DeclarationNotAtTheStart", " <?xml version=\"1.0\"?><a/>", "pi[xml|version=\"1.0\"] <a> </a>"},
        TWellFormedCase{"DeclarationInsideElement", "<a><?xml version=\"1.0\"?></a>",
                        "<a> pi[xml|version=\"1.0\"] </a>"},
        TWellFormedCase{"ReservedTargetInOtherCase", "<?XML?><a><?Xml x?></a>", "pi[XML|] <a> pi[Xml|x] </a>"},
        TWellFormedCase{"DocumentTypeAfterDocumentElement", "<a/><!DOCTYPE a [<!ENTITY e \"]>\">]><!-- c -->",
                        "<a> </a> comment[ c ]"},
        TWellFormedCase{"SecondDocumentType", "<!DOCTYPE a><!DOCTYPE a><a/>", "<a> </a>"}),
    [](const ::testing::TestParamInfo<TWellFormedCase>& info) { return std::string(info.param.Name); });

// Offset is the byte index from the start of Document at which the reader reports Error.
struct TMalformedCase {
  const char* Name;
  std::string Document;
  TXmlError Error;
  std::size_t Offset;
};

// As for the well-formed cases, only the name is printed for a failing case.
void PrintTo(const TMalformedCase& c, std::ostream* os) { *os << c.Name; }

class XmlReaderMalformed : public ::testing::TestWithParam<TMalformedCase> {};

// Reads to the end without looking at the nodes; only the reason and the place of the stop are
// checked.
TEST_P(XmlReaderMalformed, StopsWithReasonAndPlace) {
  const TMalformedCase& c = GetParam();
  TXmlReader reader(c.Document, kDepth);
  while (reader.Next()) {
  }
  // Error stays None on a clean end, so a document the reader wrongly accepts fails here.
  EXPECT_EQ(reader.Error(), c.Error);
  EXPECT_EQ(reader.ErrorOffset(), c.Offset);
  // Once stopped, it stays stopped.
  EXPECT_FALSE(reader.Next());
}

// Offsets count bytes from the start of the document. For example, "<a><b></b>" is 10 bytes long
// and stops at 10, its end, where the end tag of a should have come; "</a>" stops at 2, the name
// after "</"; and "EmptyDocument" gives NoDocumentElement at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderMalformed,
    ::testing::Values(
        // Elements.
        TMalformedCase{"UnclosedElement", "<a><b></b>", TXmlError::EndTagMismatch, 10},
        TMalformedCase{"MismatchedEndTag", "<a><b></a></b>", TXmlError::EndTagMismatch, 8},
        TMalformedCase{"EndTagThatIsLonger", "<a></ab>", TXmlError::EndTagMismatch, 5},
        TMalformedCase{"EndTagWithoutElement", "</a>", TXmlError::EndTagMismatch, 2},
        TMalformedCase{"EndTagWithAttribute", "<a></a b=\"1\">", TXmlError::BadEndTag, 7},
        TMalformedCase{"StartTagCutShort", "<a b=\"1\"", TXmlError::BadStartTag, 8},
        TMalformedCase{"SpaceBeforeName", "< a/>", TXmlError::UnrecognizedTag, 1},
        TMalformedCase{"NameStartingWithDigit", "<1a/>", TXmlError::UnrecognizedTag, 1},
        TMalformedCase{"NameWithControlCharacter", "<a\x01/>", TXmlError::BadStartTag, 2},
        TMalformedCase{"NameStartingWithHyphen", "<a><-b/></a>", TXmlError::UnrecognizedTag, 4},
        TMalformedCase{"SlashNotClosingTag", "<a/ >", TXmlError::BadStartTag, 3},
        // Attributes.
        TMalformedCase{"AttributeWithoutQuotes", "<a b=1/>", TXmlError::BadAttribute, 5},
        TMalformedCase{"AttributeWithoutValue", "<a b/>", TXmlError::BadAttribute, 4},
        TMalformedCase{"AttributesWithoutSpace", "<a b=\"1\"c=\"2\"/>", TXmlError::BadAttribute, 8},
        TMalformedCase{"AttributeValueNotClosed", "<a b=\"1/>", TXmlError::BadAttribute, 9},
        TMalformedCase{"EqualsWithoutName", "<a =\"1\"/>", TXmlError::BadStartTag, 3},
        // References.
        TMalformedCase{"UndeclaredEntity", "<a>&nbsp;</a>", TXmlError::BadText, 3},
        TMalformedCase{"EntityDeclaredInDocumentTypeNotExpanded", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
                       TXmlError::BadText, 33},
        TMalformedCase{"ReferenceWithoutSemicolon", "<a>&lt</a>", TXmlError::BadText, 3},
        TMalformedCase{"BareAmpersand", "<a>R&D</a>", TXmlError::BadText, 4},
        TMalformedCase{"ReferenceToNul", "<a>&#0;</a>", TXmlError::BadText, 3},
        TMalformedCase{"ReferenceToSurrogate", "<a>&#xD800;</a>", TXmlError::BadText, 3},
        TMalformedCase{"ReferenceBeyondUnicode", "<a>&#x110000;</a>", TXmlError::BadText, 3},
        TMalformedCase{"ReferenceWithManyDigits", "<a>&#99999999999999999999999999999999;</a>", TXmlError::BadText, 3},
        TMalformedCase{"ReferenceWithoutDigits", "<a>&#x;</a>", TXmlError::BadText, 3},
        TMalformedCase{"HexReferenceWithCapitalX", "<a>&#X41;</a>", TXmlError::BadText, 3},
        TMalformedCase{"BadReferenceInAttribute", "<a b=\"&#xD800;\"/>", TXmlError::BadAttribute, 6},
        // Text.
        TMalformedCase{"NulEndsTheDocumentInsideAnElement", "<a>x\0</a>"s, TXmlError::EndTagMismatch, 4},
        TMalformedCase{"SecondDocumentElementLeftOpen", "<a/><b>", TXmlError::EndTagMismatch, 7},
        TMalformedCase{"EndTagAfterTextOutsideDocumentElement", "<a/>x</b>", TXmlError::EndTagMismatch, 7},
        TMalformedCase{"CDataLeftOpenOutsideDocumentElement", "<a/><![CDATA[x", TXmlError::BadCData, 13},
        // Comments and CDATA sections.
        TMalformedCase{"UnclosedComment", "<a><!-- x</a>", TXmlError::BadComment, 7},
        TMalformedCase{"UnclosedCommentHoldingDoubleHyphen", "<a><!-- x -- y</a>", TXmlError::BadComment, 7},
        TMalformedCase{"CommentEndOverlappingItsStart", "<a><!---></a>", TXmlError::BadComment, 7},
        TMalformedCase{"CommentWithOneHyphen", "<a><!- x --></a>", TXmlError::BadComment, 6},
        TMalformedCase{"UnclosedCData", "<a><![CDATA[x</a>", TXmlError::BadCData, 12},
        TMalformedCase{"CDataInLowerCase", "<a><![cdata[x]]></a>", TXmlError::BadCData, 6},
        TMalformedCase{"UnknownDeclaration", "<a><!ELEMENT a></a>", TXmlError::UnrecognizedTag, 5},
        // Declaration and processing instructions.
        TMalformedCase{"DeclarationNotClosed", "<?xml version=\"1.0\"<a/>", TXmlError::BadProcessingInstruction, 19},
        TMalformedCase{"DeclarationWithoutVersionNotClosed", "<?xml encoding=\"UTF-8\"<a/>",
                       TXmlError::BadProcessingInstruction, 6},
        TMalformedCase{"DeclarationWithBadVersionNotClosed", "<?xml version=\"2.0\"<a/>",
                       TXmlError::BadProcessingInstruction, 15},
        TMalformedCase{"InstructionWithoutTarget", "<? x?><a/>", TXmlError::BadProcessingInstruction, 2},
        TMalformedCase{"UnclosedInstruction", "<?p x<a/>", TXmlError::BadProcessingInstruction, 2},
        // Document type.
        TMalformedCase{"DocumentTypeInsideElement", "<a><!DOCTYPE a></a>", TXmlError::BadDocumentType, 5},
        TMalformedCase{"DocumentTypeInsideSecondDocumentElement", "<a/><b><!DOCTYPE b></b>", TXmlError::BadDocumentType,
                       9},
        TMalformedCase{"UnclosedDocumentType", "<!DOCTYPE a [<!ENTITY e 'x'>", TXmlError::BadDocumentType, 2},
        TMalformedCase{"DocumentTypeInLowerCase", "<!doctype a><a/>", TXmlError::UnrecognizedTag, 2},
        // No document at all.
        TMalformedCase{"EmptyDocument", "", TXmlError::NoDocumentElement, 0},
        TMalformedCase{"OnlyDeclarationAndComment", "<?xml version=\"1.0\"?>\n<!-- x -->\n",
                       TXmlError::NoDocumentElement, 33},
        TMalformedCase{"OnlyTextAndCData", "x<![CDATA[<a/>]]>y", TXmlError::NoDocumentElement, 18}),
    [](const ::testing::TestParamInfo<TMalformedCase>& info) { return std::string(info.param.Name); });

// Builds depth opening tags, then inner, then the same number of closing tags; Nested(2, "x") is
// "<e><e>x</e></e>". Each opening tag is 3 bytes, which the offset check below relies on.
std::string Nested(std::size_t depth, std::string_view inner = "") {
  std::string document;
  for (std::size_t i = 0; i < depth; ++i) document += "<e>";
  document += inner;
  for (std::size_t i = 0; i < depth; ++i) document += "</e>";
  return document;
}

// Exactly kDepth levels with text at the bottom must read without error; the whole trace is
// printed if one appears.
TEST(XmlReaderTest, NestingUpToTheLimitIsRead) {
  const std::string document = Nested(kDepth, "x");
  EXPECT_EQ(Trace(document).find("error"), std::string::npos) << Trace(document);
}

// Checks that the limit holds after a first document element too, and that a hostile depth of a
// million stops at the same place as kDepth + 1.
TEST(XmlReaderTest, NestingBeyondTheLimitStopsAtTheElementTooDeep) {
  // Far deeper than any stack would take if the reader recursed.
  constexpr std::size_t kHostileDepth = 1'000'000;
  // An element after the document element is held to the limit as well: the reader keeps a
  // name per level of it too.
  for (const std::string_view before : {"", "<a/>"}) {
    // Both depths must give the same result: the reader stops at the first level past the limit
    // without reading any further.
    for (const std::size_t depth : {kDepth + 1, kHostileDepth}) {
      const std::string document = std::string(before) + Nested(depth);
      TXmlReader reader(document, kDepth);
      while (reader.Next()) {
      }
      EXPECT_EQ(reader.Error(), TXmlError::NestedTooDeeply) << before << depth;
      // With no prefix, eight "<e>" tags take bytes 0 to 23, the ninth starts at 24 and its name
      // at 25, which is 0 + 8 * 3 + 1. With the 4-byte "<a/>" in front the offset is 29.
      EXPECT_EQ(reader.ErrorOffset(), before.size() + kDepth * 3 + 1) << before << depth;
    }
  }
}

// Large documents of the kinds that cost the square of their length in a careless reader: a
// tag with very many attributes, very long texts, comments and references, and many siblings.
// Each is several megabytes; read in linear time they take a moment, otherwise hours.
TEST(XmlReaderTest, LargeDocumentsAreReadWhole) {
  // Chosen so that each document below runs to megabytes; a reader whose time grows with the
  // square of the size would take far too long on it.
  constexpr std::size_t kMany = 200'000;
  std::string attributes = "<a";
  // Names n0 to n199999 with values equal to their index, so the last attribute's value is
  // "199999".
  for (std::size_t i = 0; i < kMany; ++i) attributes += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  attributes += "/>";
  {
    TXmlReader reader(attributes, kDepth);
    // All 200,000 attributes belong to the first node, the start tag of a.
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Attributes().size(), kMany);
    EXPECT_EQ(reader.Attributes().back().Value, std::to_string(kMany - 1));
  }
  {
    // A name given again is handed over again, in its place.
    std::string repeated = attributes;
    // Inserted before the closing "/>", which is 2 bytes, so the repeated n0 becomes the last
    // attribute.
    repeated.insert(repeated.size() - 2, " n0=\"again\"");
    TXmlReader reader(repeated, kDepth);
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Attributes().size(), kMany + 1);
    // The first n0 keeps its value and the second is added after it: duplicate names are neither
    // merged nor refused.
    EXPECT_EQ(reader.Attributes().front().Value, "0");
    EXPECT_EQ(reader.Attributes().back().Name, "n0");
    EXPECT_EQ(reader.Attributes().back().Value, "again");
  }

  std::string references;
  // Each line holds a predefined entity, a hex character reference and a CR LF pair.
  for (std::size_t i = 0; i < kMany; ++i) references += "&amp;&#x4E2D;\r\n";
  std::string text;
  // The form each reference line should read as: an ampersand, the encoded bytes of the hex
  // reference, and CR LF folded to a single LF.
  for (std::size_t i = 0; i < kMany; ++i) text += "&\xE4\xB8\xAD\n";
  // A long run of brackets that never forms "]]>" until the real end of the section.
  const std::string filler(8 * kMany, ']');
  std::string hyphens;
  // Single hyphens, each followed by x, so "--" first appears in the closing "-->".
  for (std::size_t i = 0; i < 4 * kMany; ++i) hyphens += "x-";
  std::string siblings;
  // Siblings with an attribute and text each, to check that one element after another costs no
  // more as the document grows.
  for (std::size_t i = 0; i < kMany; ++i) siblings += "<b v='1'>x</b>";

  // The element a wraps, in order, an attribute value, a text node, a comment, a CDATA section and
  // the siblings; the checks below take the nodes in that order.
  const std::string document = "<a v=\"" + references + "\">" + references + "<!--" + hyphens + "x-->" + "<![CDATA[" +
                               filler + "]]>" + siblings + "</a>";
  TXmlReader reader(document, kDepth);
  ASSERT_TRUE(reader.Next());
  std::string spaced = text;
  // Inside an attribute value each line end, once folded to LF, becomes a space, as the
  // AttributeValueNormalised case shows, so the expected value has spaces where the text has LFs.
  for (char& c : spaced) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(reader.Attributes().at(0).Value, spaced);
  ASSERT_TRUE(reader.Next());
  // In text the line ends stay as LF.
  EXPECT_EQ(reader.Text(), text);
  ASSERT_TRUE(reader.Next());
  // The comment's text runs up to the closing "-->", so it is the hyphens plus the final x.
  EXPECT_EQ(reader.Text(), hyphens + "x");
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Text(), filler);
  std::size_t elements = 0;
  while (reader.Next()) elements += reader.Node() == TXmlNode::StartElement ? 1 : 0;
  // Checked after the loop so that an early stop cannot pass for a short but clean read.
  EXPECT_EQ(reader.Error(), TXmlError::None);
  EXPECT_EQ(elements, kMany);
}

// A long run of what almost closes a construct must not be searched again from every byte.
TEST(XmlReaderTest, LongAlmostClosedConstructsAreRefusedWhole) {
  // Each document is about 4 MB of one almost-closing pattern; searching for the end again from
  // every byte would take hours.
  constexpr std::size_t kLength = 4'000'000;
  struct TCase {
    const char* Name;
    std::string Document;
    TXmlError Error;
  };
  std::string singleHyphens;
  // The characters alternate, so no two hyphens are ever next to each other and "--" never
  // appears.
  for (std::size_t i = 0; i < kLength / 2; ++i) singleHyphens += "-x";
  // None of these documents closes its construct, so each must fail with the error of the
  // construct left open; the two text cases end in EndTagMismatch because an element is still open
  // when the document runs out.
  const TCase cases[] = {
      {"comment of single hyphens", "<a><!--" + singleHyphens, TXmlError::BadComment},
      {"comment of hyphens", "<a><!--" + std::string(kLength, '-'), TXmlError::BadComment},
      {"CDATA of brackets", "<a><![CDATA[" + std::string(kLength, ']'), TXmlError::BadCData},
      {"instruction of question marks", "<a><?p " + std::string(kLength, '?'), TXmlError::BadProcessingInstruction},
      {"declaration of question marks", "<?xml " + std::string(kLength, '?'), TXmlError::BadProcessingInstruction},
      {"text outside of brackets", "<a/>" + std::string(kLength, ']') + "<b>", TXmlError::EndTagMismatch},
      {"text of brackets", "<a>" + std::string(kLength, ']'), TXmlError::EndTagMismatch},
      {"declaration of brackets", "<!DOCTYPE a [<!ENTITY e " + std::string(kLength, ']'), TXmlError::BadDocumentType},
      {"many open quotes", "<a b=\"" + std::string(kLength, '\''), TXmlError::BadAttribute},
  };
  // Only the error kind is checked here; how long the loop takes is the real test.
  for (const TCase& c : cases) {
    TXmlReader reader(c.Document, kDepth);
    while (reader.Next()) {
    }
    EXPECT_EQ(reader.Error(), c.Error) << c.Name;
  }
}

}  // namespace
}  // namespace chipfeed::app
