#pragma once
// How values look in the settings file: integers, booleans, the four-number placement
// texts and the element names built from value names.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace chipfeed::app {

// What an integer element holding anything but a number reads as; for a list index this
// means "no selection".
inline constexpr int kNotANumber = -1;
inline constexpr int kNoSelection = -1;

inline constexpr std::string_view kTrueText = "TRUE";
inline constexpr std::string_view kFalseText = "FALSE";

// Decimal integer with an optional sign; blanks around it are tolerated because people
// edit the file by hand. Anything else, or a value outside int, gives nothing.
std::optional<int> ParseInteger(std::string_view text);

// An integer value as read from an element: text that is not a number reads as kNotANumber.
int ParseIntegerOrNotANumber(std::string_view text);

// TRUE/YES/Y and FALSE/NO/N in any letter case; other text is read as a number (true when
// not 0); text that is neither is false.
bool ParseBoolean(std::string_view text);
std::string_view FormatBoolean(bool value);

// Keeps A-Z a-z 0-9 : - . _ and turns every other byte into "_". A name that would not be
// a valid XML name (empty, or starting with a digit, "-" or ".") gets a leading "_".
std::string CleanElementName(std::string_view name);

// base + "(<width>x<height>)", cleaned: NormPos, 1920, 1080 gives NormPos_1920x1080_.
std::string ElementName(std::string_view base, int width, int height);

using TFourNumbers = std::array<int, 4>;

// Items are separated by "," or by blanks. A missing or non-numeric item counts as 0.
TFourNumbers ParseMinMaxPos(std::string_view text);

// left, top, right, bottom. Fewer than four items, an item among the first four that is not
// a number, or a right edge not to the right of the left edge: nothing.
std::optional<TFourNumbers> ParseNormPos(std::string_view text);

// "a,b,c,d" as written into the file.
std::string FormatFourNumbers(const TFourNumbers& numbers);

// A stored list index that the list can show, or kNoSelection.
int ListIndexOrNone(int index, int itemCount);

}  // namespace chipfeed::app
