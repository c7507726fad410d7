#pragma once
// Lays the element tree out as the bytes of the settings file: the declaration line, one
// element per line, two blanks of indent per level, CR LF after every line, a value on the
// line of its element, and an element without text and children as "<name/>".
//
// The bytes are in the encoding the declaration names (see settings_encoding.h): a text
// character that encoding has no byte for is written as a character reference, so that
// nothing is lost and the declaration stays true.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings_element.h"
#include "app/settings/settings_encoding.h"

namespace chipfeed::app {

inline constexpr std::string_view kDefaultDeclaration = R"(<?xml version="1.0" encoding="iso-8859-1"?>)";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kIndentPerLevel = 2;

class TSettingsWriter {
 public:
  // An empty declaration stands for kDefaultDeclaration; should the document then hold a
  // name or comment that ISO-8859-1 cannot write (neither can use references), it is
  // written in UTF-8
  // under kUtf8Declaration instead. Nothing when the declared encoding is not supported or
  // cannot write one of the names or comments.
  // Comments stand on lines of their own, at the indent of the elements around them; inside
  // a value element they follow its text on its line.
  std::optional<std::string> Render(std::string_view declaration, const TSettingsElement& root,
                                    const TOuterComments& outer = {});

  // Texts are written as held, except for the characters that would break the markup ("&",
  // "<", ">"), CR, which a reader would otherwise turn into LF, and characters the encoding
  // cannot write. Bytes that are not UTF-8 are taken as ISO-8859-1 characters.
  static std::string EscapeText(std::string_view text, TFileEncoding encoding);
  // As EscapeText, plus the quote and the blanks that attribute-value normalisation eats.
  static std::string EscapeAttribute(std::string_view value, TFileEncoding encoding);

 private:
  std::optional<std::string> RenderReadableAgain(std::string_view declaration, TFileEncoding encoding,
                                                 const TSettingsElement& root, const TOuterComments& outer);
  std::optional<std::string> RenderIn(std::string_view declaration, TFileEncoding encoding,
                                      const TSettingsElement& root, const TOuterComments& outer);
  bool AppendElement(const TSettingsElement& element, std::size_t depth);
  // Characters as they are, in the file's encoding; false when one has no byte form there.
  bool AppendVerbatim(std::string_view text);
  bool AppendComment(std::string_view text);
  bool AppendCommentLine(std::string_view text, std::size_t depth);

  std::string m_out{};
  TFileEncoding m_encoding = TFileEncoding::Latin1;
};

}  // namespace chipfeed::app
