#pragma once
// The character encodings a settings file may be written in, and the conversions between
// them and the UTF-8 in which the program holds every text.
//
// A file is read in the encoding its declaration names, so that any XML reader and this
// program see the same characters, and it is written in that encoding again, so that the
// declaration stays true: in ISO-8859-1 a character above U+00FF can only stand in a text
// as a character reference (&#x4E2D;).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chipfeed::app {

// Ascii is ISO-8859-1 written with every character above U+007F as a character reference.
enum class TFileEncoding { Utf8, Latin1, Ascii };

inline constexpr char32_t kLargestAscii = 0x7F;

// XML's white space (its S production): space, tab, carriage return, line feed.
inline constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline constexpr std::string_view kUtf8Declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The value of the declaration's encoding attribute, empty when there is none.
std::string_view DeclaredEncodingName(std::string_view declaration);

// The encoding a file with this declaration is in: UTF-8 without a declaration or without
// an encoding attribute (as XML has it); nothing for an encoding this program cannot read.
// Names are matched without regard to letter case, with their registered aliases.
std::optional<TFileEncoding> DeclaredEncoding(std::string_view declaration);

std::string Latin1ToUtf8(std::string_view latin1);

// True for text that is valid UTF-8 and holds at least one multi-byte character. Earlier
// versions of the program wrote such text under an ISO-8859-1 declaration; the reader takes
// a file like that as UTF-8, and the writer keeps its ISO-8859-1 files from looking so.
bool IsUtf8WithMultiByteCharacters(std::string_view text);

struct TDecodedCharacter {
  char32_t CodePoint = 0;
  std::size_t Length = 0;  // bytes taken from the text
};

// The character at the start of a non-empty text. A byte that does not begin a well-formed
// UTF-8 sequence (a stray continuation byte, an overlong form, a surrogate, a sequence cut
// short) is taken as the ISO-8859-1 character of the same value: paths on disk that are
// not UTF-8 are mostly in that encoding or close to it.
TDecodedCharacter DecodeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t codePoint);

// Appends the character in the file's encoding; false (and nothing appended) when the
// encoding has no byte form for it.
bool AppendEncoded(std::string& out, char32_t codePoint, TFileEncoding encoding);

// "&#x" + the code point in hexadecimal + ";".
void AppendCharacterReference(std::string& out, char32_t codePoint);

}  // namespace chipfeed::app
