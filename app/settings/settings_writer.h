#pragma once
// Lays the element tree out as the bytes of the settings file: the declaration line, one
// element per line, two blanks of indent per level, CR LF after every line, a value on the
// line of its element, and an element without text and children as "<name/>".

#include <cstddef>
#include <string>
#include <string_view>

#include "settings_element.h"

namespace chipfeed::app {

inline constexpr std::string_view kDefaultDeclaration = R"(<?xml version="1.0" encoding="iso-8859-1"?>)";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kIndentPerLevel = 2;

class TSettingsWriter {
 public:
  // An empty declaration stands for kDefaultDeclaration.
  std::string Render(std::string_view declaration, const TSettingsElement& root);

  // Texts are written as held, byte for byte, except for the characters that would break
  // the markup ("&", "<", ">") and CR, which a reader would otherwise turn into LF.
  static std::string EscapeText(std::string_view text);
  // As EscapeText, plus the quote and the blanks that attribute-value normalisation eats.
  static std::string EscapeAttribute(std::string_view value);

 private:
  void AppendElement(const TSettingsElement& element, std::size_t depth);

  std::string m_out{};
};

}  // namespace chipfeed::app
