#include "settings_writer.h"

namespace chipfeed::app {

namespace {

std::string_view TextReplacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    default: return {};
  }
}

std::string_view AttributeReplacement(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\t': return "&#9;";
    default: return TextReplacement(c);
  }
}

template <typename Replacement>
std::string Escape(std::string_view text, Replacement replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const std::string_view r = replacement(c);
    if (r.empty()) {
      out.push_back(c);
    } else {
      out.append(r);
    }
  }
  return out;
}

}  // namespace

std::string TSettingsWriter::EscapeText(std::string_view text) { return Escape(text, TextReplacement); }

std::string TSettingsWriter::EscapeAttribute(std::string_view value) { return Escape(value, AttributeReplacement); }

std::string TSettingsWriter::Render(std::string_view declaration, const TSettingsElement& root) {
  m_out.clear();
  m_out.append(declaration.empty() ? kDefaultDeclaration : declaration);
  m_out.append(kLineEnd);
  AppendElement(root, 0);
  return std::move(m_out);
}

void TSettingsWriter::AppendElement(const TSettingsElement& element, std::size_t depth) {
  const std::string indent(depth * kIndentPerLevel, ' ');
  m_out.append(indent);
  m_out.push_back('<');
  m_out.append(element.Name);
  for (const auto& [name, value] : element.Attributes) {
    m_out.push_back(' ');
    m_out.append(name);
    m_out.append("=\"");
    m_out.append(EscapeAttribute(value));
    m_out.push_back('"');
  }
  if (element.Children.empty() && element.Text.empty()) {
    m_out.append("/>");
    m_out.append(kLineEnd);
    return;
  }
  m_out.push_back('>');
  m_out.append(EscapeText(element.Text));
  if (!element.Children.empty()) {
    m_out.append(kLineEnd);
    for (const TSettingsElement& child : element.Children) AppendElement(child, depth + 1);
    m_out.append(indent);
  }
  m_out.append("</");
  m_out.append(element.Name);
  m_out.push_back('>');
  m_out.append(kLineEnd);
}

}  // namespace chipfeed::app
