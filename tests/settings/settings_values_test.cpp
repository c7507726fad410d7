/*
 * Tests the conversions between settings text and values: booleans by word or number, strict
 * decimal integers, stored list indexes that fall back to no selection, element names reduced to
 * name characters, and the four-number lists kept for window placement. Each test walks a table of
 * rows, and the streamed text quotes the input so that a failing row names itself. The last test
 * checks that FormatFourNumbers writes what both four-number parsers read back unchanged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "app/settings/settings_values.h"

namespace chipfeed::app {
namespace {

struct TBooleanCase {
  const char* Text;
  bool Expected;
};

// From the rows: true, yes and y in any case, with blanks around them, read as true; any other
// whole number than zero reads as true, -3 too; "1.5", "T", "yess", a word and empty text read as
// false. FormatBoolean writes upper case.
TEST(SettingsValuesTest, BooleansAcceptTheWordsInAnyCaseThenNumbers) {
  const TBooleanCase cases[] = {
      {"TRUE", true}, {"true", true},   {"Yes", true},    {"yes", true},    {"Y", true},    {"y", true},  {"1", true},
      {"-3", true},   {" TRUE ", true}, {"FALSE", false}, {"False", false}, {"no", false},  {"N", false}, {"n", false},
      {"0", false},   {"word", false},  {"", false},      {"yess", false},  {"1.5", false}, {"T", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBoolean(c.Text), c.Expected) << '"' << c.Text << '"';
  EXPECT_EQ(FormatBoolean(true), "TRUE");
  EXPECT_EQ(FormatBoolean(false), "FALSE");
}

struct TIntegerCase {
  const char* Text;
  std::optional<int> Expected;
};

// Blanks around the number and one leading sign are allowed; anything after the digits, a hex
// prefix, an inner blank or a value past the int range (2147483648) gives nullopt rather than a
// clamped number.
TEST(SettingsValuesTest, IntegersAreDecimalWithOptionalSign) {
  const TIntegerCase cases[] = {
      {"4", 4},
      {"-1", -1},
      {" 7 ", 7},
      {"+3", 3},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.Text), c.Expected) << '"' << c.Text << '"';
  // ParseIntegerOrNotANumber turns the nullopt of unreadable text into kNotANumber.
  EXPECT_EQ(ParseIntegerOrNotANumber("abc"), kNotANumber);
}

// With 16 items the valid indexes are 0 to 15; 16 and beyond give kNoSelection, as does
// kNotANumber from unreadable text.
TEST(SettingsValuesTest, StoredIndexOutsideTheListMeansNoSelection) {
  constexpr int kPortItems = 16;
  EXPECT_EQ(ListIndexOrNone(0, kPortItems), 0);
  EXPECT_EQ(ListIndexOrNone(15, kPortItems), 15);
  EXPECT_EQ(ListIndexOrNone(16, kPortItems), kNoSelection);
  EXPECT_EQ(ListIndexOrNone(20, kPortItems), kNoSelection);
  EXPECT_EQ(ListIndexOrNone(ParseIntegerOrNotANumber("abc"), kPortItems), kNoSelection);
}

// ElementName joins base and screen size as base_WxH_. CleanElementName keeps letters, digits,
// ":", "-", "." and "_" and turns each other byte into "_", so the two bytes of a UTF-8 Ü become
// two underscores.
TEST(SettingsValuesTest, ElementNamesKeepOnlyNameCharacters) {
  EXPECT_EQ(ElementName("NormPos", 1920, 1080), "NormPos_1920x1080_");
  EXPECT_EQ(ElementName("MinMaxPos", 1280, 1024), "MinMaxPos_1280x1024_");
  EXPECT_EQ(CleanElementName("cboCOM_ItemIndex"), "cboCOM_ItemIndex");
  EXPECT_EQ(CleanElementName("a:b-c.d_e"), "a:b-c.d_e");
  EXPECT_EQ(CleanElementName("cbo COM&x<>"), "cbo_COM_x__");
  EXPECT_EQ(CleanElementName("x\xC3\x9C"), "x__");
  // Names that XML would refuse get a leading "_" so that the file stays readable.
  EXPECT_EQ(CleanElementName("9lives"), "_9lives");
  // An empty name becomes a single "_".
  EXPECT_EQ(CleanElementName(""), "_");
}

struct TFourNumberCase {
  const char* Text;
  TFourNumbers Expected;
};

// Items may be split by commas, blanks or both; an empty or unreadable item counts as 0, missing
// items at the end are 0, and items past the fourth are dropped.
TEST(SettingsValuesTest, MinMaxPosCountsMissingOrBadItemsAsZero) {
  const TFourNumberCase cases[] = {
      {"1,2,3,4", {1, 2, 3, 4}},   {"-32000,-32000,-1,-1", {-32000, -32000, -1, -1}},
      {"1 2 3 4", {1, 2, 3, 4}},   {" 1, 2 ,3 , 4 ", {1, 2, 3, 4}},
      {"1,,3,4", {1, 0, 3, 4}},    {"1,2", {1, 2, 0, 0}},
      {"a,2,b,4", {0, 2, 0, 4}},   {"", {0, 0, 0, 0}},
      {"1,2,3,4,5", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMinMaxPos(c.Text), c.Expected) << '"' << c.Text << '"';
}

struct TNormPosCase {
  const char* Text;
  std::optional<TFourNumbers> Expected;
};

// Unlike ParseMinMaxPos, each of the first four items must be a number or the result is nullopt,
// though items after the fourth are ignored. The third must exceed the first: 889,263,397,555
// (negative width) and 397,263,397,555 (zero width) are refused.
TEST(SettingsValuesTest, NormPosNeedsFourNumbersAndAPositiveWidth) {
  const TNormPosCase cases[] = {
      {"397,263,889,555", TFourNumbers{397, 263, 889, 555}},
      {"397 263 889 555", TFourNumbers{397, 263, 889, 555}},
      {"-10, -20, 100, 200", TFourNumbers{-10, -20, 100, 200}},
      {"1,2,3,4,extra", TFourNumbers{1, 2, 3, 4}},
      {"397,263,889", std::nullopt},
      {"397,,889,555", std::nullopt},
      {"397,x,889,555", std::nullopt},
      {"", std::nullopt},
      {"889,263,397,555", std::nullopt},
      {"397,263,397,555", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNormPos(c.Text), c.Expected) << '"' << c.Text << '"';
}

// The negative and zero items must survive the comma form through both parsers unchanged.
TEST(SettingsValuesTest, FourNumbersAreWrittenWithCommasAndReadBack) {
  const TFourNumbers numbers{-32000, 0, 1920, 1080};
  EXPECT_EQ(FormatFourNumbers(numbers), "-32000,0,1920,1080");
  EXPECT_EQ(ParseMinMaxPos(FormatFourNumbers(numbers)), numbers);
  EXPECT_EQ(ParseNormPos(FormatFourNumbers(numbers)), numbers);
}

}  // namespace
}  // namespace chipfeed::app
