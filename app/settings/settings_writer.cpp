/*
 * Turns an element tree into the bytes of the settings file. Render picks the declaration and
 * encoding. RenderReadableAgain may retry a Latin-1 result as ASCII with character references, or
 * as UTF-8. RenderIn resets the shared buffer m_out and encoding m_encoding, then writes the
 * declaration, the outer comments and the root. AppendElement recurses through the children. Names
 * and comments go through AppendVerbatim, which fails when the encoding lacks a character. Texts
 * and attribute values go through Escape, which falls back to character references instead.
 */
#include "app/settings/settings_writer.h"

#include <limits>

namespace chipfeed::app {

namespace {

// Only ASCII markup characters and CR get a replacement. The empty result means the character is
// written through the encoding as it stands.
std::string_view TextReplacement(char32_t c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    default: return {};
  }
}

// Quote, LF and tab are replaced as well, since attribute-value normalisation would turn LF and
// tab into blanks. Everything else defers to the text replacements.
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
    // Replacements are looked up only for ASCII code points. Any other character is encoded
    // directly or, failing that, becomes a character reference, so escaping itself never fails.
    // For example, "é" under Ascii comes out as a reference.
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

std::optional<std::string> TSettingsWriter::Render(std::string_view declaration, const TSettingsElement& root,
                                                   const TOuterComments& outer) {
  // A given declaration is kept as it is. When its encoding is not supported, the result is
  // nothing rather than a guess.
  if (!declaration.empty()) {
    const std::optional<TFileEncoding> encoding = DeclaredEncoding(declaration);
    if (!encoding) return std::nullopt;
    return RenderReadableAgain(declaration, *encoding, root, outer);
  }
  if (auto bytes = RenderReadableAgain(kDefaultDeclaration, TFileEncoding::Latin1, root, outer)) return bytes;
  // Reached only when Latin-1 could not write some name or comment.
  return RenderIn(kUtf8Declaration, TFileEncoding::Utf8, root, outer);
}

std::optional<std::string> TSettingsWriter::RenderReadableAgain(std::string_view declaration, TFileEncoding encoding,
                                                                const TSettingsElement& root,
                                                                const TOuterComments& outer) {
  std::optional<std::string> bytes = RenderIn(declaration, encoding, root, outer);
  // Raw ISO-8859-1 that happens to read as UTF-8 (as "Ã©" does) would be taken for a file of
  // an earlier version when read again; such texts go out as character references instead.
  if (bytes && encoding == TFileEncoding::Latin1 && IsUtf8WithMultiByteCharacters(*bytes)) {
    if (std::optional<std::string> referenced = RenderIn(declaration, TFileEncoding::Ascii, root, outer))
      return referenced;
    // Names and comments cannot be references: such a file can only stay true as UTF-8.
    return RenderIn(kUtf8Declaration, TFileEncoding::Utf8, root, outer);
  }
  return bytes;
}

std::optional<std::string> TSettingsWriter::RenderIn(std::string_view declaration, TFileEncoding encoding,
                                                     const TSettingsElement& root, const TOuterComments& outer) {
  // Every attempt starts from an empty buffer and its own encoding, so a retry in
  // RenderReadableAgain leaves no bytes from a failed try behind.
  m_out.clear();
  m_encoding = encoding;
  m_out.append(declaration);
  m_out.append(kLineEnd);
  for (const std::string& comment : outer.BeforeRoot) {
    if (!AppendCommentLine(comment, 0)) return std::nullopt;
  }
  if (!AppendElement(root, 0)) return std::nullopt;
  for (const std::string& comment : outer.AfterRoot) {
    if (!AppendCommentLine(comment, 0)) return std::nullopt;
  }
  // The buffer is moved out; the next RenderIn clears it before use.
  return std::move(m_out);
}

bool TSettingsWriter::AppendVerbatim(std::string_view text) {
  while (!text.empty()) {
    const TDecodedCharacter c = DecodeUtf8(text);
    text.remove_prefix(c.Length);
    if (!AppendEncoded(m_out, c.CodePoint, m_encoding)) return false;
  }
  return true;
}

bool TSettingsWriter::AppendComment(std::string_view text) {
  m_out.append("<!--");
  // The reader turned the comment's line ends into LF; they go back as the file's own.
  std::size_t lineEnd = 0;
  // Example: "a\nb" is written as "a", CR LF, "b".
  while ((lineEnd = text.find('\n')) != std::string_view::npos) {
    if (!AppendVerbatim(text.substr(0, lineEnd))) return false;
    m_out.append(kLineEnd);
    text.remove_prefix(lineEnd + 1);
  }
  if (!AppendVerbatim(text)) return false;
  m_out.append("-->");
  return true;
}

bool TSettingsWriter::AppendCommentLine(std::string_view text, std::size_t depth) {
  m_out.append(depth * kIndentPerLevel, ' ');
  if (!AppendComment(text)) return false;
  m_out.append(kLineEnd);
  return true;
}

bool TSettingsWriter::AppendElement(const TSettingsElement& element, std::size_t depth) {
  const std::string indent(depth * kIndentPerLevel, ' ');
  m_out.append(indent);
  m_out.push_back('<');
  if (!AppendVerbatim(element.Name)) return false;
  for (const auto& [name, value] : element.Attributes) {
    m_out.push_back(' ');
    if (!AppendVerbatim(name)) return false;
    m_out.append("=\"");
    m_out.append(EscapeAttribute(value, m_encoding));
    m_out.push_back('"');
  }
  // Comments count as content too: an element holding only comments still gets an end tag.
  if (element.Children.empty() && element.Text.empty() && element.Comments.empty()) {
    m_out.append("/>");
    m_out.append(kLineEnd);
    return true;
  }
  m_out.push_back('>');
  m_out.append(EscapeText(element.Text, m_encoding));
  if (element.Children.empty()) {
    // A value stays on one line: a line break would become part of its text.
    for (const TSettingsComment& comment : element.Comments) {
      if (!AppendComment(comment.Text)) return false;
    }
  } else {
    m_out.append(kLineEnd);
    // Comments are merged in by Position. Any comment whose Position is at most i is written
    // before child i. Comments past the last child come after all children, through the maximum
    // position.
    auto comment = element.Comments.begin();
    const auto commentsUpTo = [&](std::size_t position) {
      for (; comment != element.Comments.end() && comment->Position <= position; ++comment) {
        if (!AppendCommentLine(comment->Text, depth + 1)) return false;
      }
      return true;
    };
    for (std::size_t i = 0; i < element.Children.size(); ++i) {
      if (!commentsUpTo(i) || !AppendElement(element.Children[i], depth + 1)) return false;
    }
    if (!commentsUpTo(std::numeric_limits<std::size_t>::max())) return false;
    m_out.append(indent);
  }
  m_out.append("</");
  AppendVerbatim(element.Name);  // written above already, so it fits
  m_out.push_back('>');
  m_out.append(kLineEnd);
  return true;
}

}  // namespace chipfeed::app
