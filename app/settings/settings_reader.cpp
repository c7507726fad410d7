#include "app/settings/settings_reader.h"

#include <pugixml.hpp>

#include <algorithm>

#include "app/settings/settings_encoding.h"

namespace chipfeed::app {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr std::string_view kDeclarationEnd = "?>";
constexpr std::string_view kAmpersandEntity = "amp;";
// Deep enough for any settings layout, shallow enough that walking the tree stays cheap.
constexpr int kMaxNestingDepth = 256;
// Code points a character reference may name (XML 1.0: no 0, no surrogates, up to U+10FFFF).
constexpr unsigned long kMaxCodePoint = 0x10FFFF;
constexpr unsigned long kSurrogateFirst = 0xD800;
constexpr unsigned long kSurrogateLast = 0xDFFF;
// More digits than U+10FFFF needs (with leading zeros allowed up to this length).
constexpr std::size_t kMaxReferenceDigits = 12;

constexpr unsigned int kParseOptions =
    pugi::parse_escapes | pugi::parse_eol | pugi::parse_cdata | pugi::parse_comments | pugi::parse_ws_pcdata_single;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytes[at] is '&'. True when a well-formed reference starts there.
bool StartsReference(std::string_view bytes, std::size_t at) {
  static constexpr std::string_view kEntities[] = {"lt;", "gt;", "amp;", "apos;", "quot;"};
  const std::string_view rest = bytes.substr(at + 1);
  for (std::string_view entity : kEntities) {
    if (rest.starts_with(entity)) return true;
  }
  if (!rest.starts_with('#')) return false;
  std::size_t pos = 1;
  const bool hex = rest.size() > pos && rest[pos] == 'x';
  if (hex) ++pos;
  const int base = hex ? 16 : 10;
  unsigned long codePoint = 0;
  std::size_t digits = 0;
  while (pos < rest.size() && DigitValue(rest[pos], hex) >= 0) {
    if (++digits > kMaxReferenceDigits) return false;
    codePoint = codePoint * base + static_cast<unsigned long>(DigitValue(rest[pos], hex));
    ++pos;
  }
  if (digits == 0 || pos >= rest.size() || rest[pos] != ';') return false;
  return codePoint != 0 && codePoint <= kMaxCodePoint && (codePoint < kSurrogateFirst || codePoint > kSurrogateLast);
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

// Copies a pugixml element into the tree. False (with the offending node) when the nesting
// goes deeper than the tree is meant to hold.
bool CopyElement(const pugi::xml_node& source, TSettingsElement& target, int depth, pugi::xml_node& tooDeep) {
  if (depth > kMaxNestingDepth) {
    tooDeep = source;
    return false;
  }
  target.Name = source.name();
  for (const pugi::xml_attribute& a : source.attributes()) target.Attributes.emplace_back(a.name(), a.value());
  bool hasElements = false;
  for (const pugi::xml_node& child : source.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: target.Text += child.value(); break;
      case pugi::node_element:
        hasElements = true;
        target.Children.emplace_back();
        if (!CopyElement(child, target.Children.back(), depth + 1, tooDeep)) return false;
        break;
      case pugi::node_comment:
        target.Comments.push_back(TSettingsComment{target.Children.size(), child.value()});
        break;
      default: break;
    }
  }
  // Between child elements the text is only the layout of the file.
  if (hasElements) target.Text = std::string(TrimXmlSpace(target.Text));
  return true;
}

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
  // From here on the file is UTF-8, as pugixml takes it.
  const std::string converted = readAs == TFileEncoding::Latin1 ? Latin1ToUtf8(bytes) : std::string();
  const std::string_view utf8 = readAs == TFileEncoding::Latin1 ? std::string_view(converted) : bytes;
  // An offset into the parsed buffer, taken back to the file as read.
  std::vector<std::size_t> escapedAt;
  const auto fileOffset = [&](std::ptrdiff_t parsedOffset) {
    const std::size_t inUtf8 =
        OriginalOffset(static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsedOffset, 0)), escapedAt);
    const std::size_t inFile = readAs == TFileEncoding::Latin1 ? Latin1Offset(bytes, inUtf8) : inUtf8;
    // A file cut short is reported at the byte after its last, where the parser wanted more.
    return skipped + std::min(inFile, bytes.size());
  };

  const std::string escaped = EscapeBareAmpersands(utf8, &escapedAt);
  pugi::xml_document document;
  // With char-based pugixml, encoding_utf8 means "take the bytes as they are": the
  // declaration inside has been dealt with above.
  const pugi::xml_parse_result parsed =
      document.load_buffer(escaped.data(), escaped.size(), kParseOptions, pugi::encoding_utf8);

  if (parsed.status == pugi::status_no_document_element &&
      TrimXmlSpace(bytes.substr(result.Declaration.size())).empty()) {
    // An empty file (for instance one left behind by a crash) holds nothing worth keeping.
    return result;
  }
  if (!parsed) {
    result.Ok = false;
    result.Error = parsed.description();
    result.ErrorOffset = fileOffset(parsed.offset);
    return result;
  }

  const pugi::xml_node root = document.document_element();
  bool afterRoot = false;
  for (const pugi::xml_node& node : document.children()) {
    if (node == root) afterRoot = true;
    if (node.type() != pugi::node_comment) continue;
    (afterRoot ? result.OuterComments.AfterRoot : result.OuterComments.BeforeRoot).emplace_back(node.value());
  }
  TSettingsElement tree;
  pugi::xml_node tooDeep;
  if (!CopyElement(root, tree, 0, tooDeep)) {
    result.Ok = false;
    result.Error = "Elements nested too deeply";
    result.ErrorOffset = fileOffset(tooDeep.offset_debug());
    return result;
  }
  result.Root = std::move(tree);
  return result;
}

}  // namespace chipfeed::app
