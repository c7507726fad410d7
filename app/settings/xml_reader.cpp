#include "app/settings/xml_reader.h"

#include <algorithm>
#include <iterator>

#include "app/settings/settings_encoding.h"

namespace chipfeed::app {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr std::string_view kProcessingInstructionStart = "<?";
constexpr std::string_view kProcessingInstructionEnd = "?>";
constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kCDataStart = "<![CDATA[";
constexpr std::string_view kCDataEnd = "]]>";
constexpr std::string_view kDocumentTypeStart = "<!DOCTYPE";
constexpr std::string_view kEndTagStart = "</";
constexpr std::string_view kEmptyElementEnd = "/>";
// What a markup declaration starts with; "<!-" and "<![" are the beginnings of a comment and
// a CDATA section gone wrong.
constexpr std::string_view kDeclarationMarkup = "<!";
constexpr std::string_view kBrokenCommentStart = "<!-";
constexpr std::string_view kBrokenCDataStart = "<![";
constexpr std::string_view kMarkupDeclarations[] = {"<!ELEMENT", "<!ATTLIST", "<!ENTITY", "<!NOTATION"};

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;

struct TPredefinedEntity {
  std::string_view Name;
  char Replacement;
};
constexpr TPredefinedEntity kPredefinedEntities[] = {
    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};

// NameStartChar and NameChar of XML 1.0 within ASCII. Beyond ASCII every character is taken
// as a name character, and so is every byte that is not UTF-8: XML's ranges there would
// refuse names the program has read and written before (such as "a\u00C3\u00A9").
bool IsNameStartChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) > kLargestAscii;
}

bool IsNameChar(char c) { return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == kHexadecimal && c >= 'a' && c <= 'f') return c - 'a' + kDecimal;
  if (base == kHexadecimal && c >= 'A' && c <= 'F') return c - 'A' + kDecimal;
  return -1;
}

// Appends raw with its line ends normalised (XML 1.0 section 2.11).
void AppendNormalized(std::string& out, std::string_view raw) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t cr = raw.find('\r', pos);
    if (cr == std::string_view::npos) {
      out.append(raw.substr(pos));
      return;
    }
    out.append(raw.substr(pos, cr - pos));
    out.push_back('\n');
    pos = cr + 1;
    if (pos < raw.size() && raw[pos] == '\n') ++pos;
  }
}

}  // namespace

std::string_view XmlErrorText(TXmlError error) {
  switch (error) {
    case TXmlError::None: return "No error";
    case TXmlError::UnrecognizedTag: return "Could not determine tag type";
    case TXmlError::BadProcessingInstruction: return "Error parsing document declaration/processing instruction";
    case TXmlError::BadComment: return "Error parsing comment";
    case TXmlError::BadCData: return "Error parsing CDATA section";
    case TXmlError::BadDocumentType: return "Error parsing document type declaration";
    case TXmlError::BadText: return "Error parsing PCDATA section";
    case TXmlError::BadStartTag: return "Error parsing start element tag";
    case TXmlError::BadAttribute: return "Error parsing element attribute";
    case TXmlError::BadEndTag: return "Error parsing end element tag";
    case TXmlError::EndTagMismatch: return "Start-end tags mismatch";
    case TXmlError::NoDocumentElement: return "No document element found";
    case TXmlError::NestedTooDeeply: return "Elements nested too deeply";
  }
  return "Unknown error";
}

bool IsReferableCodePoint(char32_t c) {
  return c != 0 && c <= kMaxCodePoint && (c < kFirstSurrogate || c > kLastSurrogate);
}

TXmlReader::TXmlReader(std::string_view document, std::size_t maxDepth)
    : m_document(document.substr(0, document.find('\0'))), m_maxDepth(maxDepth) {}

bool TXmlReader::Fail(TXmlError error, std::size_t offset) {
  m_error = error;
  m_errorOffset = std::min(offset, m_document.size());
  m_finished = true;
  return false;
}

bool TXmlReader::Emit(TXmlNode node, std::size_t next) {
  m_node = node;
  m_pos = next;
  return true;
}

bool TXmlReader::StartsWith(std::size_t pos, std::string_view text) const {
  return pos <= m_document.size() && m_document.substr(pos).starts_with(text);
}

std::size_t TXmlReader::SkipSpace(std::size_t pos) const {
  while (pos < m_document.size() && IsXmlSpace(m_document[pos])) ++pos;
  return pos;
}

std::size_t TXmlReader::NameLength(std::size_t pos) const {
  if (pos >= m_document.size() || !IsNameStartChar(m_document[pos])) return 0;
  std::size_t end = pos + 1;
  while (end < m_document.size() && IsNameChar(m_document[end])) ++end;
  return end - pos;
}

bool TXmlReader::Next() {
  if (m_finished) return false;
  m_name = {};
  m_attributes.clear();
  m_text.clear();
  m_whitespace = false;
  if (!m_started) {
    m_started = true;
    if (StartsWith(0, kByteOrderMark)) m_pos = kByteOrderMark.size();
    if (StartsWith(m_pos, kDeclarationStart) && m_pos + kDeclarationStart.size() < m_document.size()) {
      const char after = m_document[m_pos + kDeclarationStart.size()];
      if ((IsXmlSpace(after) || after == '?') && !ReadDeclaration()) return false;
    }
  }
  if (m_emptyElementOpen) {
    m_emptyElementOpen = false;
    m_name = m_open.back();
    m_open.pop_back();
    return Emit(TXmlNode::EndElement, m_pos);
  }
  return m_open.empty() ? ReadMisc() : ReadContent();
}

// Before and after the document element: comments, processing instructions, document types,
// and what hand-edited files have held there: text, CDATA sections and further elements.
bool TXmlReader::ReadMisc() {
  for (;;) {
    m_pos = SkipSpace(m_pos);
    if (m_pos >= m_document.size()) {
      if (!m_sawRoot) return Fail(TXmlError::NoDocumentElement, m_pos);
      m_finished = true;
      return false;
    }
    if (m_document[m_pos] != '<') {
      // No one reads text out here, so its references are not looked at either.
      m_pos = std::min(m_document.find('<', m_pos), m_document.size());
      continue;
    }
    if (StartsWith(m_pos, kProcessingInstructionStart)) return ReadProcessingInstruction();
    if (StartsWith(m_pos, kCommentStart)) return ReadComment();
    if (StartsWith(m_pos, kDocumentTypeStart)) {
      if (!SkipDocumentType()) return false;
      continue;
    }
    if (StartsWith(m_pos, kCDataStart)) return ReadCData();
    if (StartsWith(m_pos, kBrokenCommentStart)) return Fail(TXmlError::BadComment, m_pos + kBrokenCommentStart.size());
    if (StartsWith(m_pos, kBrokenCDataStart)) return Fail(TXmlError::BadCData, m_pos + kBrokenCDataStart.size());
    if (StartsWith(m_pos, kDeclarationMarkup)) {
      return Fail(TXmlError::UnrecognizedTag, m_pos + kDeclarationMarkup.size());
    }
    if (StartsWith(m_pos, kEndTagStart)) return Fail(TXmlError::EndTagMismatch, m_pos + kEndTagStart.size());
    return ReadStartTag();
  }
}

bool TXmlReader::ReadContent() {
  // A document that stops inside an element leaves its start tag without an end tag.
  if (m_pos >= m_document.size()) return Fail(TXmlError::EndTagMismatch, m_pos);
  if (m_document[m_pos] != '<') return ReadText();
  if (StartsWith(m_pos, kEndTagStart)) return ReadEndTag();
  if (StartsWith(m_pos, kProcessingInstructionStart)) return ReadProcessingInstruction();
  if (StartsWith(m_pos, kCommentStart)) return ReadComment();
  if (StartsWith(m_pos, kCDataStart)) return ReadCData();
  if (StartsWith(m_pos, kDocumentTypeStart)) {
    return Fail(TXmlError::BadDocumentType, m_pos + kDeclarationMarkup.size());
  }
  if (StartsWith(m_pos, kBrokenCommentStart)) return Fail(TXmlError::BadComment, m_pos + kBrokenCommentStart.size());
  if (StartsWith(m_pos, kBrokenCDataStart)) return Fail(TXmlError::BadCData, m_pos + kBrokenCDataStart.size());
  if (StartsWith(m_pos, kDeclarationMarkup)) return Fail(TXmlError::UnrecognizedTag, m_pos + kDeclarationMarkup.size());
  return ReadStartTag();
}

// The declaration at the start runs to its first "?>", and what it holds is not judged: the
// caller has read the encoding from it already, and settings files that have always been read
// may lack the version or give values XML does not know.
bool TXmlReader::ReadDeclaration() {
  const std::size_t end = m_document.find(kProcessingInstructionEnd, m_pos + kDeclarationStart.size());
  if (end == std::string_view::npos) return Fail(TXmlError::BadProcessingInstruction, DeclarationFault());
  m_pos = end + kProcessingInstructionEnd.size();
  return true;
}

// Where a declaration left open strays from XMLDecl: '<?xml' VersionInfo EncodingDecl? SDDecl?
// S? '?>', each of them a name, an equals sign and a quoted value. The slip that keeps it
// open is likelier there than at the end of the document.
std::size_t TXmlReader::DeclarationFault() const {
  struct TPseudoAttribute {
    std::string_view Name;
    bool Required;
    bool (*ValueFits)(std::string_view value);
  };
  static constexpr TPseudoAttribute kPseudoAttributes[] = {
      {"version", true,
       [](std::string_view v) {
         return v.size() > 2 && v.starts_with("1.") &&
                std::all_of(v.begin() + 2, v.end(), [](char c) { return c >= '0' && c <= '9'; });
       }},
      // EncName, with ":" besides, which registered aliases such as "ISO_8859-1:1987" hold.
      {"encoding", false,
       [](std::string_view v) {
         const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
         return !v.empty() && letter(v.front()) && std::all_of(v.begin(), v.end(), [&](char c) {
           return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == ':';
         });
       }},
      {"standalone", false, [](std::string_view v) { return v == "yes" || v == "no"; }},
  };
  std::size_t pos = m_pos + kDeclarationStart.size();
  for (const TPseudoAttribute& attribute : kPseudoAttributes) {
    const std::size_t spaced = SkipSpace(pos);
    if (spaced == pos || !StartsWith(spaced, attribute.Name)) {
      if (attribute.Required) return spaced;
      continue;
    }
    pos = SkipSpace(spaced + attribute.Name.size());
    if (!StartsWith(pos, "=")) return pos;
    pos = SkipSpace(pos + 1);
    if (pos >= m_document.size() || (m_document[pos] != '"' && m_document[pos] != '\'')) return pos;
    const std::size_t close = m_document.find(m_document[pos], pos + 1);
    if (close == std::string_view::npos) return pos;
    if (!attribute.ValueFits(m_document.substr(pos + 1, close - pos - 1))) return pos + 1;
    pos = close + 1;
  }
  // Where "?>" was wanted.
  return SkipSpace(pos);
}

// doctypedecl: '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'. Only its
// end is looked for; the external identifier's keywords and literals are stepped over.
bool TXmlReader::SkipDocumentType() {
  const std::size_t start = m_pos + kDeclarationMarkup.size();
  std::size_t pos = m_pos + kDocumentTypeStart.size();
  const std::size_t nameAt = SkipSpace(pos);
  if (nameAt == pos || NameLength(nameAt) == 0) return Fail(TXmlError::BadDocumentType, nameAt);
  pos = nameAt + NameLength(nameAt);
  for (;;) {
    pos = SkipSpace(pos);
    if (pos >= m_document.size()) return Fail(TXmlError::BadDocumentType, start);
    const char c = m_document[pos];
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      const std::size_t close = m_document.find(c, pos + 1);
      if (close == std::string_view::npos) return Fail(TXmlError::BadDocumentType, start);
      pos = close + 1;
    } else if (c == '[') {
      ++pos;
      if (!SkipInternalSubset(pos, start)) return false;
      pos = SkipSpace(pos);
      if (pos >= m_document.size() || m_document[pos] != '>') return Fail(TXmlError::BadDocumentType, pos);
      break;
    } else if (const std::size_t length = NameLength(pos); length > 0) {
      pos += length;
    } else {
      return Fail(TXmlError::BadDocumentType, pos);
    }
  }
  m_pos = pos + 1;
  return true;
}

// intSubset: (markupdecl | PEReference | S | Comment | PI)*, up to and past the "]" that
// ends it. A markup declaration is followed only to its ">", with its quoted literals
// stepped over whole: they may hold "]" and ">".
bool TXmlReader::SkipInternalSubset(std::size_t& pos, std::size_t start) {
  const auto skipTo = [&](std::string_view close, std::size_t from) {
    const std::size_t end = m_document.find(close, from);
    if (end == std::string_view::npos) return Fail(TXmlError::BadDocumentType, start);
    pos = end + close.size();
    return true;
  };
  for (;;) {
    pos = SkipSpace(pos);
    if (pos >= m_document.size()) return Fail(TXmlError::BadDocumentType, start);
    const char c = m_document[pos];
    if (c == ']') {
      ++pos;
      return true;
    }
    if (StartsWith(pos, kCommentStart)) {
      if (!skipTo(kCommentEnd, pos + kCommentStart.size())) return false;
    } else if (StartsWith(pos, kProcessingInstructionStart)) {
      if (!skipTo(kProcessingInstructionEnd, pos + kProcessingInstructionStart.size())) return false;
    } else if (std::any_of(std::begin(kMarkupDeclarations), std::end(kMarkupDeclarations),
                           [&](std::string_view keyword) { return StartsWith(pos, keyword); })) {
      pos += kDeclarationMarkup.size();
      while (pos < m_document.size() && m_document[pos] != '>') {
        const char d = m_document[pos];
        if (d == '<') return Fail(TXmlError::BadDocumentType, pos);
        if (d == '"' || d == '\'') {
          if (!skipTo(m_document.substr(pos, 1), pos + 1)) return false;
        } else {
          ++pos;
        }
      }
      if (pos >= m_document.size()) return Fail(TXmlError::BadDocumentType, start);
      ++pos;
    } else if (c == '%' && NameLength(pos + 1) > 0 && StartsWith(pos + 1 + NameLength(pos + 1), ";")) {
      pos += 1 + NameLength(pos + 1) + 1;
    } else {
      return Fail(TXmlError::BadDocumentType, pos);
    }
  }
}

// STag / EmptyElemTag: '<' Name (S Attribute)* S? ('>' | '/>').
bool TXmlReader::ReadStartTag() {
  const std::size_t nameAt = m_pos + 1;
  const std::size_t nameLength = NameLength(nameAt);
  if (nameLength == 0) return Fail(TXmlError::UnrecognizedTag, nameAt);
  if (m_open.size() >= m_maxDepth) return Fail(TXmlError::NestedTooDeeply, nameAt);
  std::size_t pos = nameAt + nameLength;
  bool empty = false;
  for (;;) {
    const std::size_t spaced = SkipSpace(pos);
    const bool separated = spaced > pos;
    pos = spaced;
    if (pos >= m_document.size()) return Fail(TXmlError::BadStartTag, pos);
    if (m_document[pos] == '>') {
      ++pos;
      break;
    }
    if (m_document[pos] == '/') {
      if (!StartsWith(pos, kEmptyElementEnd)) return Fail(TXmlError::BadStartTag, pos + 1);
      pos += kEmptyElementEnd.size();
      empty = true;
      break;
    }
    const std::size_t attributeLength = NameLength(pos);
    if (attributeLength == 0) return Fail(TXmlError::BadStartTag, pos);
    // Attributes are set apart by white space: without it the name runs on.
    if (!separated) return Fail(TXmlError::BadAttribute, pos);
    TXmlAttribute& attribute = m_attributes.emplace_back();
    attribute.Name = m_document.substr(pos, attributeLength);
    pos = SkipSpace(pos + attributeLength);
    if (pos >= m_document.size() || m_document[pos] != '=') return Fail(TXmlError::BadAttribute, pos);
    pos = SkipSpace(pos + 1);
    if (!ReadAttributeValue(pos, attribute.Value)) return false;
  }
  m_name = m_document.substr(nameAt, nameLength);
  m_open.push_back(m_name);
  m_sawRoot = true;
  m_emptyElementOpen = empty;
  return Emit(TXmlNode::StartElement, pos);
}

// AttValue: '"' ([^<&"] | Reference)* '"' or the same in single quotes, normalised as XML
// does for CDATA attributes (section 3.3.3). A "<" in it is taken as it stands.
bool TXmlReader::ReadAttributeValue(std::size_t& pos, std::string& value) {
  if (pos >= m_document.size() || (m_document[pos] != '"' && m_document[pos] != '\'')) {
    return Fail(TXmlError::BadAttribute, pos);
  }
  const char quote = m_document[pos++];
  while (pos < m_document.size()) {
    const char c = m_document[pos];
    if (c == quote) {
      ++pos;
      return true;
    }
    if (c == '&') {
      const std::size_t end = ReferenceEnd(m_document, pos, &value);
      if (end == std::string_view::npos) return Fail(TXmlError::BadAttribute, pos);
      pos = end;
      continue;
    }
    ++pos;
    if (c == '\r' && pos < m_document.size() && m_document[pos] == '\n') ++pos;
    value.push_back(IsXmlSpace(c) ? ' ' : c);
  }
  return Fail(TXmlError::BadAttribute, pos);
}

// ETag: '</' Name S? '>', naming the element it closes.
bool TXmlReader::ReadEndTag() {
  const std::size_t nameAt = m_pos + kEndTagStart.size();
  const std::size_t nameLength = NameLength(nameAt);
  if (m_document.substr(nameAt, nameLength) != m_open.back() || nameLength == 0) {
    return Fail(TXmlError::EndTagMismatch, nameAt);
  }
  const std::size_t pos = SkipSpace(nameAt + nameLength);
  if (pos >= m_document.size() || m_document[pos] != '>') return Fail(TXmlError::BadEndTag, pos);
  m_name = m_open.back();
  m_open.pop_back();
  return Emit(TXmlNode::EndElement, pos + 1);
}

// CharData and references up to the next markup; a "]]>" in it is taken as it stands.
bool TXmlReader::ReadText() {
  static constexpr std::string_view kSpecial = "<&\r";
  std::size_t pos = m_pos;
  bool onlySpace = true;
  const auto appendPlain = [&](std::string_view plain) {
    onlySpace = onlySpace && std::all_of(plain.begin(), plain.end(), IsXmlSpace);
    m_text.append(plain);
  };
  while (pos < m_document.size() && m_document[pos] != '<') {
    const std::size_t special = std::min(m_document.find_first_of(kSpecial, pos), m_document.size());
    appendPlain(m_document.substr(pos, special - pos));
    pos = special;
    if (pos >= m_document.size()) break;
    switch (m_document[pos]) {
      case '<': break;
      case '&': {
        const std::size_t end = ReferenceEnd(m_document, pos, &m_text);
        if (end == std::string_view::npos) return Fail(TXmlError::BadText, pos);
        onlySpace = false;
        pos = end;
        break;
      }
      default:  // CR, alone or before LF
        m_text.push_back('\n');
        ++pos;
        if (pos < m_document.size() && m_document[pos] == '\n') ++pos;
        break;
    }
  }
  m_whitespace = onlySpace;
  return Emit(TXmlNode::Text, pos);
}

// Comment: '<!--' Char* '-->', ending at the first "-->". XML keeps "--" out of comments,
// but a note written by hand may well hold one ("<!-- COM3 -- the bench -->").
bool TXmlReader::ReadComment() {
  const std::size_t start = m_pos + kCommentStart.size();
  const std::size_t end = m_document.find(kCommentEnd, start);
  if (end == std::string_view::npos) return Fail(TXmlError::BadComment, start);
  AppendNormalized(m_text, m_document.substr(start, end - start));
  return Emit(TXmlNode::Comment, end + kCommentEnd.size());
}

// CDSect: '<![CDATA[' (Char* - (Char* ']]>' Char*)) ']]>'
bool TXmlReader::ReadCData() {
  const std::size_t start = m_pos + kCDataStart.size();
  const std::size_t end = m_document.find(kCDataEnd, start);
  if (end == std::string_view::npos) return Fail(TXmlError::BadCData, start);
  AppendNormalized(m_text, m_document.substr(start, end - start));
  return Emit(TXmlNode::CData, end + kCDataEnd.size());
}

// PI: '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'. XML reserves the target "xml" in
// every letter case, but a declaration copied into the middle of a file is passed over as an
// instruction.
bool TXmlReader::ReadProcessingInstruction() {
  const std::size_t targetAt = m_pos + kProcessingInstructionStart.size();
  const std::size_t targetLength = NameLength(targetAt);
  const std::string_view target = m_document.substr(targetAt, targetLength);
  if (targetLength == 0) return Fail(TXmlError::BadProcessingInstruction, targetAt);
  std::size_t pos = targetAt + targetLength;
  if (!StartsWith(pos, kProcessingInstructionEnd)) {
    const std::size_t dataAt = SkipSpace(pos);
    if (dataAt == pos) return Fail(TXmlError::BadProcessingInstruction, pos);
    pos = m_document.find(kProcessingInstructionEnd, dataAt);
    if (pos == std::string_view::npos) return Fail(TXmlError::BadProcessingInstruction, targetAt);
    AppendNormalized(m_text, m_document.substr(dataAt, pos - dataAt));
  }
  m_name = target;
  return Emit(TXmlNode::ProcessingInstruction, pos + kProcessingInstructionEnd.size());
}

// Reference: '&' Name ';' for the five predefined entities, or CharRef: '&#' [0-9]+ ';' or
// '&#x' [0-9a-fA-F]+ ';'.
std::size_t ReferenceEnd(std::string_view text, std::size_t at, std::string* out) {
  ++at;
  if (at < text.size() && text[at] == '#') {
    ++at;
    const int base = at < text.size() && text[at] == 'x' ? kHexadecimal : kDecimal;
    if (base == kHexadecimal) ++at;
    const std::size_t digitsAt = at;
    char32_t codePoint = 0;
    for (int digit = 0; at < text.size() && (digit = DigitValue(text[at], base)) >= 0; ++at) {
      // Held just above the largest code point, so that no count of digits can overflow it.
      codePoint = std::min<char32_t>(codePoint * base + static_cast<char32_t>(digit), kMaxCodePoint + 1);
    }
    if (at == digitsAt || at >= text.size() || text[at] != ';' || !IsReferableCodePoint(codePoint)) {
      return std::string_view::npos;
    }
    if (out != nullptr) AppendUtf8(*out, codePoint);
    return at + 1;
  }
  const std::string_view rest = text.substr(at);
  for (const TPredefinedEntity& entity : kPredefinedEntities) {
    if (!rest.starts_with(entity.Name) || !rest.substr(entity.Name.size()).starts_with(';')) continue;
    if (out != nullptr) out->push_back(entity.Replacement);
    return at + entity.Name.size() + 1;
  }
  return std::string_view::npos;
}

}  // namespace chipfeed::app
