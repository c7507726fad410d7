/*
 * Tests the settings encoding helpers on their own, without any file. DeclaredEncoding matches the
 * encoding name in an XML declaration without regard to letter case, and gives UTF-8 or Latin1, or
 * nullopt for any other name. DecodeUtf8 reads one character at the front of the bytes and reports
 * how many bytes it used. On malformed UTF-8 it takes only the first byte, as the Latin-1
 * character of that value. The writers are checked against DecodeUtf8 and against literal bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/settings/settings_encoding.h"

namespace chipfeed::app {
namespace {

// A declaration and the encoding it should give, or nullopt when the named encoding is not
// supported.
struct TDeclarationCase {
  const char* Declaration;
  std::optional<TFileEncoding> Expected;
};

TEST(SettingsEncodingTest, DeclarationNamesTheEncodingInAnyLetterCase) {
  const TDeclarationCase cases[] = {
      {"", TFileEncoding::Utf8},
      {"<?xml version=\"1.0\"?>", TFileEncoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", TFileEncoding::Utf8},
      {"<?xml version='1.0' encoding='utf8'?>", TFileEncoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", TFileEncoding::Latin1},
      {"<?xml version=\"1.0\" encoding = 'ISO-8859-1' standalone=\"yes\"?>", TFileEncoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"Latin1\"?>", TFileEncoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"iso8859-1\"?>", TFileEncoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"ISO_8859-1:1987\"?>", TFileEncoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", std::nullopt},
  };
  // Streaming the declaration names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(DeclaredEncoding(c.Declaration), c.Expected) << c.Declaration;
  // The name comes back as written even where DeclaredEncoding rejects it, so a message can quote
  // it.
  EXPECT_EQ(DeclaredEncodingName("<?xml version=\"1.0\" encoding='windows-1252'?>"), "windows-1252");
}

struct TDecodeCase {
  const char* Name;
  std::string Bytes;
  char32_t CodePoint;
  // Number of bytes the decoder consumed.
  std::size_t Length;
};

TEST(SettingsEncodingTest, Utf8IsDecodedAndAnythingElseIsTakenAsLatin1) {
  const TDecodeCase cases[] = {
      {"ascii", "a", U'a', 1},
      {"two bytes", "\xC3\xBC", U'\u00FC', 2},
      {"three bytes", "\xE4\xB8\xAD", U'\u4E2D', 3},
      {"four bytes", "\xF0\x9F\x94\xA5", U'\U0001F525', 4},
      {"followed by more", "\xC3\xBCx", U'\u00FC', 2},
      {"stray continuation byte", "\x80", 0x80, 1},
      {"Latin-1 byte before ASCII", "\xFCll", 0xFC, 1},
      {"cut short", "\xE4\xB8", 0xE4, 1},
      // An overlong "<" must not come out as markup.
      {"overlong", "\xC0\xBC", 0xC0, 1},
      {"surrogate", "\xED\xA0\x80", 0xED, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xF4, 1},
      {"invalid lead byte", "\xFF", 0xFF, 1},
  };
  for (const auto& c : cases) {
    const TDecodedCharacter decoded = DecodeUtf8(c.Bytes);
    EXPECT_EQ(decoded.CodePoint, c.CodePoint) << c.Name;
    EXPECT_EQ(decoded.Length, c.Length) << c.Name;
  }
}

TEST(SettingsEncodingTest, EncodedCharactersAndReferences) {
  for (char32_t codePoint :
       {U'a', U'\u00FC', U'\u07FF', U'\u0800', U'\u4E2D', U'\uFFFD', U'\U0001F525', U'\U0010FFFF'}) {
    std::string utf8;
    AppendUtf8(utf8, codePoint);
    const TDecodedCharacter back = DecodeUtf8(utf8);
    EXPECT_EQ(back.CodePoint, codePoint);
    EXPECT_EQ(back.Length, utf8.size());
  }

  std::string latin1;
  EXPECT_TRUE(AppendEncoded(latin1, U'\u00FC', TFileEncoding::Latin1));
  // The character is refused and nothing is appended, so the string still holds the single byte.
  EXPECT_FALSE(AppendEncoded(latin1, U'\u0100', TFileEncoding::Latin1));
  EXPECT_EQ(latin1, "\xFC");
  EXPECT_EQ(Latin1ToUtf8("M\xFCll \xFF"), "M\xC3\xBCll \xC3\xBF");

  std::string references;
  AppendCharacterReference(references, U'\u4E2D');
  AppendCharacterReference(references, U'\U0001F525');
  AppendCharacterReference(references, U'\x9');
  // References are written in uppercase hex without leading zeros, so a tab becomes &#x9;.
  EXPECT_EQ(references, "&#x4E2D;&#x1F525;&#x9;");
}

}  // namespace
}  // namespace chipfeed::app
