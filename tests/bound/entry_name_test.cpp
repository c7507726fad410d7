/*
 * Tests EntryFileName, which turns an entry's raw name bytes into the UTF-8 name used on disk. A
 * table of named cases runs through a parameterized test, and each case reports under its Name. A
 * separate test checks that a name that is empty, or that holds a path separator or a parent
 * reference, is refused with EBXInvalidEntryName even when it also has bytes to convert.
 */
#include "bound/entry_name.h"
#include "bound/bound_exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace chipfeed::bound::test {
namespace {

// Name labels the case in the report, Raw is the input to EntryFileName and OnDisk is the exact
// bytes expected back.
struct TNameCase {
  const char* Name;
  std::string Raw;
  std::string OnDisk;
};

// gtest calls PrintTo for a failing parameter, so the report shows the case name and not
// unreadable raw bytes.
void PrintTo(const TNameCase& c, std::ostream* out) { *out << c.Name; }

// Valid UTF-8 is kept byte for byte; anything else is read as ISO-8859-1, including the
// byte runs that only look like UTF-8.
const TNameCase kNameCases[] = {
    {"Ascii", "FIRMWARE.BIN", "FIRMWARE.BIN"},
    {"Utf8TwoBytes", "Gr\xC3\xBC\xC3\x9F.bin", "Gr\xC3\xBC\xC3\x9F.bin"},
    {"Utf8ThreeBytes", "\xE2\x82\xAC.bin", "\xE2\x82\xAC.bin"},
    {"Utf8FourBytes", "\xF0\x9F\x98\x80.bin", "\xF0\x9F\x98\x80.bin"},
    {"Utf8LargestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"Latin1UUmlaut", "Gr\xFC\xDF.EEP", "Gr\xC3\xBC\xC3\x9F.EEP"},
    {"Latin1AllHighBytes", "\x80\xA0\xFF", "\xC2\x80\xC2\xA0\xC3\xBF"},
    {"LoneContinuationByte", "a\x80", "a\xC2\x80"},
    {"CutSequence", "\xE2\x82", "\xC3\xA2\xC2\x82"},
    {"OverlongSlash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    {"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"PastLargestCodePoint", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"FiveByteLead", "\xF8\x88\x80\x80\x80", "\xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80"},
    {"ValidThenLatin1", "\xC3\xBC\xFC", "\xC3\x83\xC2\xBC\xC3\xBC"},
};

class EntryFileNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(EntryFileNameTest, GivesTheNameOnDisk) { EXPECT_EQ(EntryFileName(GetParam().Raw), GetParam().OnDisk); }

// gtest takes instance names from this lambda. Each Name must therefore be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, EntryFileNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<TNameCase>& info) { return info.param.Name; });

TEST(EntryFileNameSafetyTest, ConvertedNameMustStillBePlain) {
  // The converted byte does not hide the backslash, the slash or the dots from the check, and the
  // empty name is refused as well.
  for (const std::string& raw : {std::string("..\\\xFC"), std::string("\xFC/x"), std::string("")}) {
    EXPECT_THROW(EntryFileName(raw), EBXInvalidEntryName) << raw;
  }
  // Dots around a converted byte make an ordinary name.
  EXPECT_EQ(EntryFileName(".\xFC."), ".\xC3\xBC.");
}

}  // namespace
}  // namespace chipfeed::bound::test
