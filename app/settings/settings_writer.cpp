#include "settings_writer.h"

namespace chipfeed::app {

namespace {

std::string_view TextReplacement(char32_t c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    default: return {};
  }
}

std::string_view AttributeReplacement(char32_t c) {
  switch (c) {
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\t': return "&#9;";
    default: return TextReplacement(c);
  }
}

template <typename Replacement>
std::string Escape(std::string_view text, TFileEncoding encoding, Replacement replacement) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const TDecodedCharacter c = DecodeUtf8(text);
    text.remove_prefix(c.Length);
    const std::string_view r = c.CodePoint <= kLargestAscii ? replacement(c.CodePoint) : std::string_view{};
    if (!r.empty()) {
      out.append(r);
    } else if (!AppendEncoded(out, c.CodePoint, encoding)) {
      AppendCharacterReference(out, c.CodePoint);
    }
  }
  return out;
}

}  // namespace

std::string TSettingsWriter::EscapeText(std::string_view text, TFileEncoding encoding) {
  return Escape(text, encoding, TextReplacement);
}

std::string TSettingsWriter::EscapeAttribute(std::string_view value, TFileEncoding encoding) {
  return Escape(value, encoding, AttributeReplacement);
}

std::optional<std::string> TSettingsWriter::Render(std::string_view declaration, const TSettingsElement& root) {
  if (!declaration.empty()) {
    const std::optional<TFileEncoding> encoding = DeclaredEncoding(declaration);
    if (!encoding) return std::nullopt;
    return RenderIn(declaration, *encoding, root);
  }
  if (std::optional<std::string> bytes = RenderIn(kDefaultDeclaration, TFileEncoding::Latin1, root)) return bytes;
  return RenderIn(kUtf8Declaration, TFileEncoding::Utf8, root);
}

std::optional<std::string> TSettingsWriter::RenderIn(std::string_view declaration, TFileEncoding encoding,
                                                     const TSettingsElement& root) {
  m_out.clear();
  m_encoding = encoding;
  m_out.append(declaration);
  m_out.append(kLineEnd);
  if (!AppendElement(root, 0)) return std::nullopt;
  return std::move(m_out);
}

bool TSettingsWriter::AppendName(std::string_view name) {
  while (!name.empty()) {
    const TDecodedCharacter c = DecodeUtf8(name);
    name.remove_prefix(c.Length);
    if (!AppendEncoded(m_out, c.CodePoint, m_encoding)) return false;
  }
  return true;
}

bool TSettingsWriter::AppendElement(const TSettingsElement& element, std::size_t depth) {
  const std::string indent(depth * kIndentPerLevel, ' ');
  m_out.append(indent);
  m_out.push_back('<');
  if (!AppendName(element.Name)) return false;
  for (const auto& [name, value] : element.Attributes) {
    m_out.push_back(' ');
    if (!AppendName(name)) return false;
    m_out.append("=\"");
    m_out.append(EscapeAttribute(value, m_encoding));
    m_out.push_back('"');
  }
  if (element.Children.empty() && element.Text.empty()) {
    m_out.append("/>");
    m_out.append(kLineEnd);
    return true;
  }
  m_out.push_back('>');
  m_out.append(EscapeText(element.Text, m_encoding));
  if (!element.Children.empty()) {
    m_out.append(kLineEnd);
    for (const TSettingsElement& child : element.Children) {
      if (!AppendElement(child, depth + 1)) return false;
    }
    m_out.append(indent);
  }
  m_out.append("</");
  AppendName(element.Name);  // written above already, so it fits
  m_out.push_back('>');
  m_out.append(kLineEnd);
  return true;
}

}  // namespace chipfeed::app
