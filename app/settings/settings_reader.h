#pragma once
// Turns the bytes of a settings file into the element tree.
//
// The file is read in the encoding its declaration names (ISO-8859-1 or UTF-8, see
// settings_encoding.h; a UTF-8 byte-order mark overrides the declaration) and every text of
// the tree is UTF-8, as the program holds it; a character reference such as &#x4E2D;
// becomes the UTF-8 form of that character. A file in an encoding this program cannot read
// is refused like a file that is not well-formed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_element.h"

namespace chipfeed::app {

struct TReadResult {
  bool Ok = true;
  // The declaration exactly as it stood in the file; empty when there was none.
  std::string Declaration{};
  // Nothing for a file that holds no element at all (empty, or only blanks).
  std::optional<TSettingsElement> Root{};
  TOuterComments OuterComments{};
  // When not Ok: what the parser found wrong and where, as a byte offset into the file as
  // read (before any conversion).
  std::string Error{};
  std::size_t ErrorOffset = 0;
};

TReadResult ReadSettingsDocument(std::string_view bytes);

// Files written by earlier versions hold "&" bare. Every "&" that does not begin one of the
// five predefined entities or a valid character reference is written as "&amp;" so that it
// reads as "&"; comments, CDATA sections, processing instructions and the document type are
// left alone. The positions (in the input) of the escaped ampersands go to escapedAt.
std::string EscapeBareAmpersands(std::string_view bytes, std::vector<std::size_t>* escapedAt = nullptr);

}  // namespace chipfeed::app
