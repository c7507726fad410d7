#include "app/settings/settings_reader.h"

#include <algorithm>

#include "app/settings/settings_encoding.h"
#include "app/settings/xml_reader.h"

namespace chipfeed::app {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr std::string_view kDeclarationEnd = "?>";
constexpr std::string_view kAmpersandEntity = "amp;";
// Deep enough for any settings layout, shallow enough that walking the tree stays cheap.
constexpr int kMaxNestingDepth = 256;
// More digits than U+10FFFF needs (with leading zeros allowed up to this length).
constexpr std::size_t kMaxReferenceDigits = 12;

// bytes[at] is '&'. True when a well-formed reference starts there; one with more digits
// than kMaxReferenceDigits has never counted as one here.
bool StartsReference(std::string_view bytes, std::size_t at) {
  const std::size_t end = ReferenceEnd(bytes, at);
  if (end == std::string_view::npos) return false;
  if (bytes[at + 1] != '#') return true;
  const std::size_t digitsAt = at + (bytes[at + 2] == 'x' ? 3 : 2);
  return end - 1 - digitsAt <= kMaxReferenceDigits;
}

// End (one past) of a markup construct whose content must not be touched, or npos when
// bytes[at] does not start one.
std::size_t EndOfVerbatim(std::string_view bytes, std::size_t at) {
  struct TVerbatim {
    std::string_view Open;
    std::string_view Close;
  };
  static constexpr TVerbatim kVerbatim[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  const std::string_view rest = bytes.substr(at);
  for (const TVerbatim& v : kVerbatim) {
    if (!rest.starts_with(v.Open)) continue;
    const std::size_t close = rest.find(v.Close, v.Open.size());
    return close == std::string_view::npos ? bytes.size() : at + close + v.Close.size();
  }
  if (rest.starts_with("<!")) {
    // Document type: its internal subset in [...] may hold ">" itself.
    std::size_t pos = 2;
    bool inSubset = false;
    while (pos < rest.size()) {
      const char c = rest[pos++];
      if (c == '[') inSubset = true;
      if (c == ']') inSubset = false;
      if (c == '>' && !inSubset) return at + pos;
    }
    return bytes.size();
  }
  return std::string_view::npos;
}

std::string TakeDeclaration(std::string_view bytes) {
  if (!bytes.starts_with(kDeclarationStart) || bytes.size() <= kDeclarationStart.size()) return {};
  const char after = bytes[kDeclarationStart.size()];
  if (!IsXmlSpace(after) && after != '?') return {};
  const std::size_t end = bytes.find(kDeclarationEnd);
  if (end == std::string_view::npos) return {};
  return std::string(bytes.substr(0, end + kDeclarationEnd.size()));
}

std::string_view TrimXmlSpace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Where an element of the tree is being filled in.
struct TOpenElement {
  TSettingsElement* Element;
  // Any child node so far: element, text, CDATA section or comment.
  bool HasNodes = false;
};

// Builds the tree from the reader's nodes. Blank text is kept only as the whole content of
// an element (<a>   </a>: no child node before it, the end tag right after it); beside any
// other node it is the layout of the file.
//
// The tree is the first element at the top of the document, and of what stands beside it only
// the comments count. A hand-edited file may hold more there (a second element, a CDATA
// section); it is left out, as it was when pugixml read the file, so that such a file keeps
// the settings it had.
class TTreeBuilder {
 public:
  explicit TTreeBuilder(TReadResult& result) : m_result(result) {}

  void Take(const TXmlReader& reader) {
    const TXmlNode node = reader.Node();
    if (m_leftOutDepth > 0 || (node == TXmlNode::StartElement && m_root && m_open.empty())) {
      LeaveOut(node);
      return;
    }
    if (m_open.empty() && node != TXmlNode::StartElement && node != TXmlNode::Comment) return;
    if (m_blankPending) {
      m_blankPending = false;
      if (node == TXmlNode::EndElement) m_open.back().Element->Text += m_blank;
    }
    switch (node) {
      case TXmlNode::StartElement: Open(reader); break;
      case TXmlNode::EndElement: Close(); break;
      case TXmlNode::Text:
      case TXmlNode::CData:
        if (node == TXmlNode::Text && reader.IsWhitespace()) {
          m_blankPending = !m_open.back().HasNodes;
          if (m_blankPending) m_blank = reader.Text();
          break;
        }
        m_open.back().HasNodes = true;
        m_open.back().Element->Text += reader.Text();
        break;
      case TXmlNode::Comment:
        if (m_open.empty()) {
          (m_root ? m_result.OuterComments.AfterRoot : m_result.OuterComments.BeforeRoot).emplace_back(reader.Text());
        } else {
          TOpenElement& parent = m_open.back();
          parent.HasNodes = true;
          parent.Element->Comments.push_back(
              TSettingsComment{parent.Element->Children.size(), std::string(reader.Text())});
        }
        break;
      case TXmlNode::ProcessingInstruction: break;
    }
  }

  std::optional<TSettingsElement> TakeRoot() { return std::move(m_root); }

 private:
  // Follows an element after the first at the top down to its end tag.
  void LeaveOut(TXmlNode node) {
    if (node == TXmlNode::StartElement) ++m_leftOutDepth;
    if (node == TXmlNode::EndElement) --m_leftOutDepth;
  }

  void Open(const TXmlReader& reader) {
    TSettingsElement* element = nullptr;
    if (m_open.empty()) {
      element = &m_root.emplace();
    } else {
      TOpenElement& parent = m_open.back();
      parent.HasNodes = true;
      // Only the elements on the open path are held by pointer, and none of them lives in
      // the vector that grows here.
      element = &parent.Element->Children.emplace_back();
    }
    element->Name = reader.Name();
    for (const TXmlAttribute& a : reader.Attributes()) element->Attributes.emplace_back(a.Name, a.Value);
    m_open.push_back(TOpenElement{element});
  }

  void Close() {
    const TOpenElement closed = m_open.back();
    m_open.pop_back();
    // Between child elements the text is only the layout of the file.
    if (!closed.Element->Children.empty()) closed.Element->Text = std::string(TrimXmlSpace(closed.Element->Text));
  }

  TReadResult& m_result;
  std::optional<TSettingsElement> m_root{};
  std::vector<TOpenElement> m_open{};
  bool m_blankPending = false;
  std::string m_blank{};
  // Open elements of one that is left out.
  std::size_t m_leftOutDepth = 0;
};

// An offset into the escaped buffer, taken back to the file as read.
std::size_t OriginalOffset(std::size_t offset, const std::vector<std::size_t>& escapedAt) {
  std::size_t shift = 0;
  for (std::size_t original : escapedAt) {
    const std::size_t escapedPos = original + shift;  // where that "&" sits in the escaped buffer
    if (escapedPos >= offset) break;
    if (offset <= escapedPos + kAmpersandEntity.size()) return original;
    shift += kAmpersandEntity.size();
  }
  return offset - shift;
}

// An offset into the UTF-8 form of an ISO-8859-1 text, taken back to the text itself:
// every byte above 0x7F took two there.
std::size_t Latin1Offset(std::string_view latin1, std::size_t utf8Offset) {
  constexpr std::size_t kUpperHalfLength = 2;
  std::size_t inUtf8 = 0;
  for (std::size_t i = 0; i < latin1.size(); ++i) {
    inUtf8 += static_cast<unsigned char>(latin1[i]) <= kLargestAscii ? 1 : kUpperHalfLength;
    if (inUtf8 > utf8Offset) return i;
  }
  return latin1.size();
}

}  // namespace

std::string EscapeBareAmpersands(std::string_view bytes, std::vector<std::size_t>* escapedAt) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const char c = bytes[pos];
    if (c == '<') {
      const std::size_t end = EndOfVerbatim(bytes, pos);
      if (end != std::string_view::npos) {
        out.append(bytes.substr(pos, end - pos));
        pos = end;
        continue;
      }
    }
    out.push_back(c);
    if (c == '&' && !StartsReference(bytes, pos)) {
      out.append(kAmpersandEntity);
      if (escapedAt) escapedAt->push_back(pos);
    }
    ++pos;
  }
  return out;
}

TReadResult ReadSettingsDocument(std::string_view bytes) {
  TReadResult result;
  std::size_t skipped = 0;
  const bool byteOrderMark = bytes.starts_with(kUtf8ByteOrderMark);
  if (byteOrderMark) {
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
    skipped = kUtf8ByteOrderMark.size();
  }
  result.Declaration = TakeDeclaration(bytes);

  // The byte-order mark says UTF-8 whatever the declaration claims.
  const std::optional<TFileEncoding> encoding =
      byteOrderMark ? TFileEncoding::Utf8 : DeclaredEncoding(result.Declaration);
  if (!encoding) {
    const std::string_view name = DeclaredEncodingName(result.Declaration);
    result.Ok = false;
    result.Error = "The encoding \"" + std::string(name) + "\" is not supported (ISO-8859-1 and UTF-8 are)";
    result.ErrorOffset = skipped + static_cast<std::size_t>(name.data() - result.Declaration.data());
    return result;
  }
  // Earlier versions of the program wrote UTF-8 under an ISO-8859-1 declaration. Text that
  // is valid UTF-8 and holds multi-byte sequences is taken as such a file: in real ISO-8859-1
  // it would need pairs like "Ã©", which no path holds. Written back, it is then true to its
  // declaration.
  const TFileEncoding readAs =
      *encoding == TFileEncoding::Latin1 && IsUtf8WithMultiByteCharacters(bytes) ? TFileEncoding::Utf8 : *encoding;
  // From here on the file is UTF-8, as the XML reader takes it.
  const std::string converted = readAs == TFileEncoding::Latin1 ? Latin1ToUtf8(bytes) : std::string();
  const std::string_view utf8 = readAs == TFileEncoding::Latin1 ? std::string_view(converted) : bytes;
  // An offset into the parsed buffer, taken back to the file as read.
  std::vector<std::size_t> escapedAt;
  const auto fileOffset = [&](std::size_t parsedOffset) {
    const std::size_t inUtf8 = OriginalOffset(parsedOffset, escapedAt);
    const std::size_t inFile = readAs == TFileEncoding::Latin1 ? Latin1Offset(bytes, inUtf8) : inUtf8;
    // A file cut short is reported at the byte after its last, where the parser wanted more.
    return skipped + std::min(inFile, bytes.size());
  };

  const std::string escaped = EscapeBareAmpersands(utf8, &escapedAt);
  // The root is at depth 0, so the reader counts one level more.
  TXmlReader reader(escaped, kMaxNestingDepth + 1);
  TTreeBuilder builder(result);
  while (reader.Next()) builder.Take(reader);

  if (reader.Error() == TXmlError::NoDocumentElement && TrimXmlSpace(bytes.substr(result.Declaration.size())).empty()) {
    // An empty file (for instance one left behind by a crash) holds nothing worth keeping.
    return result;
  }
  if (reader.Error() != TXmlError::None) {
    result.Ok = false;
    result.OuterComments = {};
    result.Error = XmlErrorText(reader.Error());
    result.ErrorOffset = fileOffset(reader.ErrorOffset());
    return result;
  }
  result.Root = builder.TakeRoot();
  return result;
}

}  // namespace chipfeed::app
