/*
 * Recognises the encoding named in an XML declaration and converts single characters between code
 * points and the byte forms of UTF-8, ISO-8859-1 and ASCII. DecodeUtf8 and AppendUtf8 walk the
 * same table of sequence forms, so they agree on lengths and ranges. DecodeUtf8 never fails: any
 * malformed start yields the lead byte alone as an ISO-8859-1 character.
 * IsUtf8WithMultiByteCharacters uses that fallback to tell UTF-8 text from ISO-8859-1 text.
 * AppendEncoded refuses characters the target encoding cannot hold, and AppendCharacterReference
 * writes them as &#x...; instead.
 */
#include "app/settings/settings_encoding.h"

#include "app/settings/settings_element.h"

namespace chipfeed::app {

namespace {

constexpr std::string_view kEncodingAttribute = "encoding";
constexpr char32_t kLargestLatin1 = 0xFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

// UTF-8 (RFC 3629): a lead byte tells the length of the sequence, every further byte
// carries six bits.
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
constexpr unsigned char kContinuationPayload = 0x3F;
constexpr int kBitsPerContinuation = 6;

// A lead byte fits a form when its bits under LeadMask equal LeadBits, and the bits outside the
// mask begin the code point. For example, 0xC3 & 0xE0 = 0xC0 picks the two-byte form and
// contributes 0x03.
struct TSequenceForm {
  unsigned char LeadMask;
  unsigned char LeadBits;
  std::size_t Length;
  char32_t Smallest;  // below this the form is overlong
  char32_t Largest;
};

// The forms are ordered by length, so AppendUtf8 always takes the shortest form whose Largest
// covers the code point.
constexpr TSequenceForm kSequenceForms[] = {
    {0xE0, 0xC0, 2, 0x80, 0x7FF},
    {0xF0, 0xE0, 3, 0x800, 0xFFFF},
    {0xF8, 0xF0, 4, 0x10000, 0x10FFFF},
};

// Names of UTF-8 and ISO-8859-1 as registered for use in XML declarations and MIME, plus the
// spellings without a hyphen that editors commonly write.
constexpr std::string_view kUtf8Names[] = {"UTF-8", "UTF8", "csUTF8"};
constexpr std::string_view kLatin1Names[] = {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987", "iso-ir-100",
                                             "latin1",     "l1",        "IBM819",     "CP819",           "csISOLatin1"};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view candidate : names) {
    if (NamesEqual(name, candidate)) return true;
  }
  return false;
}

}  // namespace

std::string_view DeclaredEncodingName(std::string_view declaration) {
  std::size_t pos = 0;
  while ((pos = declaration.find(kEncodingAttribute, pos)) != std::string_view::npos) {
    // Only a match preceded by white space starts the attribute name. This skips a longer name
    // ending in "encoding", and a match at offset 0 as well.
    const bool startsName = pos > 0 && IsXmlSpace(declaration[pos - 1]);
    pos += kEncodingAttribute.size();
    // pos has already moved past this match, so the next find searches further on.
    if (!startsName) continue;
    std::size_t at = pos;
    while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') continue;
    ++at;
    while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) continue;
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    // A value with no closing quote counts as no encoding attribute at all.
    if (end == std::string_view::npos) return {};
    return declaration.substr(at, end - at);
  }
  return {};
}

std::optional<TFileEncoding> DeclaredEncoding(std::string_view declaration) {
  const std::string_view name = DeclaredEncodingName(declaration);
  // An empty value, as in encoding="", is treated as UTF-8, the same as a missing attribute.
  if (name.empty() || IsOneOf(name, kUtf8Names)) return TFileEncoding::Utf8;
  if (IsOneOf(name, kLatin1Names)) return TFileEncoding::Latin1;
  return std::nullopt;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

TDecodedCharacter DecodeUtf8(std::string_view text) {
  // front() needs a non-empty text; the caller must guarantee it.
  const auto lead = static_cast<unsigned char>(text.front());
  const TDecodedCharacter asLatin1{lead, 1};
  if (lead <= kLargestAscii) return asLatin1;
  for (const TSequenceForm& form : kSequenceForms) {
    if ((lead & form.LeadMask) != form.LeadBits) continue;
    // A sequence cut short by the end of the text falls back to the lead byte alone.
    if (text.size() < form.Length) return asLatin1;
    // For the bytes C3 A9, the lead keeps 0x03 and the continuation adds 0x29. This gives (0x03 <<
    // 6) | 0x29 = 0xE9.
    char32_t codePoint = lead & static_cast<unsigned char>(~form.LeadMask);
    for (std::size_t i = 1; i < form.Length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte & kContinuationMask) != kContinuationBits) return asLatin1;
      codePoint = (codePoint << kBitsPerContinuation) | (byte & kContinuationPayload);
    }
    // One character, one form: an overlong form could smuggle a "<" past the markup.
    if (codePoint < form.Smallest || codePoint > form.Largest) return asLatin1;
    // Only the three-byte form can reach this range.
    if (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate) return asLatin1;
    return {codePoint, form.Length};
  }
  // Continuation bytes 0x80 to 0xBF and lead bytes 0xF8 to 0xFF match no form.
  return asLatin1;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint <= kLargestAscii) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  // A code point above U+10FFFF matches no form and appends nothing.
  for (const TSequenceForm& form : kSequenceForms) {
    if (codePoint > form.Largest) continue;
    // shift covers the bits carried by all continuation bytes. For U+4E2D (three bytes) it starts
    // at 12, so the lead is 0xE0 | 0x4 = 0xE4, followed by 0xB8 and 0xAD.
    int shift = static_cast<int>(form.Length - 1) * kBitsPerContinuation;
    out.push_back(static_cast<char>(form.LeadBits | (codePoint >> shift)));
    while ((shift -= kBitsPerContinuation) >= 0) {
      out.push_back(static_cast<char>(kContinuationBits | ((codePoint >> shift) & kContinuationPayload)));
    }
    return;
  }
}

bool IsUtf8WithMultiByteCharacters(std::string_view text) {
  bool multiByte = false;
  while (!text.empty()) {
    const TDecodedCharacter c = DecodeUtf8(text);
    // A byte above the ASCII range taken alone is not UTF-8.
    if (c.Length == 1 && c.CodePoint > kLargestAscii) return false;
    multiByte = multiByte || c.Length > 1;
    text.remove_prefix(c.Length);
  }
  // Pure ASCII, including empty text, gives false, since it reads the same in either encoding.
  return multiByte;
}

bool AppendEncoded(std::string& out, char32_t codePoint, TFileEncoding encoding) {
  switch (encoding) {
    case TFileEncoding::Utf8: AppendUtf8(out, codePoint); return true;
    case TFileEncoding::Ascii:
      if (codePoint > kLargestAscii) return false;
      out.push_back(static_cast<char>(codePoint));
      return true;
    case TFileEncoding::Latin1:
      if (codePoint > kLargestLatin1) return false;
      out.push_back(static_cast<char>(codePoint));
      return true;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

void AppendCharacterReference(std::string& out, char32_t codePoint) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  constexpr int kBitsPerDigit = 4;
  constexpr char32_t kDigitMask = 0xF;
  out.append("&#x");
  int shift = 0;
  while (shift + kBitsPerDigit < 32 && (codePoint >> (shift + kBitsPerDigit)) != 0) shift += kBitsPerDigit;
  for (; shift >= 0; shift -= kBitsPerDigit) out.push_back(kHexDigits[(codePoint >> shift) & kDigitMask]);
  out.push_back(';');
}

}  // namespace chipfeed::app
