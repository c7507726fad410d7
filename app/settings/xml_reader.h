#pragma once
// A reader of XML 1.0 documents (W3C Recommendation, fifth edition) held in memory in UTF-8.
// It hands the document over node by node (a start tag, a run of text, a comment, ...),
// keeps nothing of what it has passed, and stops at the first place where the document is
// not well-formed, with a short reason and the byte offset of that place.
//
// What it checks is the well-formedness of XML 1.0 with these exceptions, which files of
// the settings reader depend on:
// - Characters are not held against XML's Char production: text may carry control
//   characters and bytes that are not UTF-8 (paths on disk may hold them), and they are
//   passed on as they are; a character reference may name any code point but NUL and the
//   surrogates (the settings writer refers to U+FFFF, which ISO-8859-1 cannot hold, so). A NUL byte ends the document:
//   what follows it is not looked at (a file that a crash left with zeros after its end still reads).
// - Names follow XML's rules within ASCII; beyond it every character is a name character,
//   as is every byte that is not UTF-8.
// - The document type declaration is skipped: its internal subset is only followed far
//   enough to find its end, and an entity it declares is not known, so a reference to it
//   is refused like one to an undeclared entity. No entity is ever expanded but the five
//   predefined ones, so no document can grow in the reading.
// - The encoding the declaration names is not looked at: the caller has turned the
//   document into UTF-8 already.
//
// People edit settings files by hand, and files that the reader the program used before
// (pugixml) took must still read, with the same content. So these slips pass as well:
// - A comment runs to its first "-->", whatever hyphens stand in it.
// - An attribute may be given more than once; each is handed over, in the order of the tag.
// - "]]>" may stand in text, and "<" in an attribute value.
// - The declaration runs to its first "?>", whatever it holds; "<?xml" anywhere else, in
//   any letter case, starts a processing instruction.
// - Outside the document element, text is stepped over unread. CDATA sections and further
//   elements may stand there as well and are handed over; a document type declaration may
//   stand before or after the document element, and more than once.
// Which of the nodes outside the first element count is for the caller to decide.
//
// Line ends are normalised (CR LF and CR read as LF) everywhere, references are replaced in
// text and attribute values, and attribute values are normalised as XML does for CDATA
// attributes (a literal tab or line end reads as a space).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::app {

enum class TXmlNode {
  StartElement,  // also for an empty-element tag, which is followed by its EndElement
  EndElement,
  Text,
  CData,
  Comment,
  ProcessingInstruction,  // the declaration at the start is not one
};

enum class TXmlError {
  None,
  UnrecognizedTag,
  BadProcessingInstruction,  // also a declaration left open
  BadComment,
  BadCData,
  BadDocumentType,
  BadText,
  BadStartTag,
  BadAttribute,
  BadEndTag,
  EndTagMismatch,  // also an element still open at the end
  NoDocumentElement,
  NestedTooDeeply,
};

// A short English reason, fit to follow "could not be read: ".
std::string_view XmlErrorText(TXmlError error);

// What a character reference may name: any code point up to U+10FFFF but NUL and the
// surrogates.
bool IsReferableCodePoint(char32_t codePoint);

// The end (past its ";") of the reference that starts at text[at] ('&'): one of the five
// predefined entities, or a character reference to a code point it may name; npos for one
// that is malformed, undeclared or names no such code point. Its characters are appended
// to `out` when it is given.
std::size_t ReferenceEnd(std::string_view text, std::size_t at, std::string* out = nullptr);

struct TXmlAttribute {
  std::string_view Name;
  std::string Value;
};

class TXmlReader {
 public:
  // The document must outlive the reader: names point into it. Elements may be nested
  // maxDepth deep (the document element alone is one); the reader holds one name per level.
  TXmlReader(std::string_view document, std::size_t maxDepth);

  // Moves on to the next node. False at the end of the document, and at the first fault,
  // after which Error() tells which.
  bool Next();

  TXmlNode Node() const { return m_node; }
  // The element's name, or the target of a processing instruction.
  std::string_view Name() const { return m_name; }
  // Of a StartElement, in the order of the tag.
  const std::vector<TXmlAttribute>& Attributes() const { return m_attributes; }
  // The text, comment, CDATA content or instruction data, references replaced.
  std::string_view Text() const { return m_text; }
  // A Text that is only literal white space (no reference), which XML lets an application
  // take as the layout of the file.
  bool IsWhitespace() const { return m_whitespace; }

  TXmlError Error() const { return m_error; }
  // Into the document as given; the end of the document for one that stops too early.
  std::size_t ErrorOffset() const { return m_errorOffset; }

 private:
  bool Fail(TXmlError error, std::size_t offset);
  bool Emit(TXmlNode node, std::size_t next);
  bool ReadMisc();
  bool ReadContent();
  bool ReadDeclaration();
  std::size_t DeclarationFault() const;
  bool SkipDocumentType();
  bool SkipInternalSubset(std::size_t& pos, std::size_t start);
  bool ReadStartTag();
  bool ReadAttributeValue(std::size_t& pos, std::string& value);
  bool ReadEndTag();
  bool ReadText();
  bool ReadComment();
  bool ReadCData();
  bool ReadProcessingInstruction();
  std::size_t NameLength(std::size_t pos) const;
  std::size_t SkipSpace(std::size_t pos) const;
  bool StartsWith(std::size_t pos, std::string_view text) const;

  // Up to the first NUL.
  std::string_view m_document;
  std::size_t m_maxDepth;
  std::size_t m_pos = 0;
  bool m_started = false;
  bool m_finished = false;
  bool m_sawRoot = false;
  bool m_emptyElementOpen = false;
  std::vector<std::string_view> m_open{};

  TXmlNode m_node = TXmlNode::Text;
  std::string_view m_name{};
  std::vector<TXmlAttribute> m_attributes{};
  std::string m_text{};
  bool m_whitespace = false;

  TXmlError m_error = TXmlError::None;
  std::size_t m_errorOffset = 0;
};

}  // namespace chipfeed::app
