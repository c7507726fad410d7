/*
 * Converts between the text held in settings elements and the program's values: integers,
 * booleans, four-number window placements and list indexes, and it also cleans element names. The
 * parsers trim spaces and tabs. Text they cannot read comes back as an empty optional, zero, false
 * or kNotANumber, depending on the function. The formatters write forms the parsers read back,
 * such as "1,2,3,4".
 */
#include "app/settings/settings_values.h"

#include <charconv>
#include <vector>

#include "app/settings/settings_element.h"

namespace chipfeed::app {

namespace {

constexpr int kFourNumberCount = 4;

// Only space and tab count as blanks, so a value with a newline around it, such as "5\n", does not
// read as a number.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
         c == '.' || c == '_';
}

// A name may contain digits, '-' and '.', but may not begin with them.
bool CanStartName(char c) { return IsNameCharacter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.'; }

// Splits "1,2,3,4", "1 2 3 4" or "1, 2, 3, 4" into items. A comma always ends an item, so
// "1,,3" has an empty second item; a run of blanks around a comma is part of that comma.
std::vector<std::string_view> SplitItems(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  if (pos == text.size()) return items;
  while (true) {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && !IsBlank(text[pos])) ++pos;
    items.push_back(text.substr(start, pos - start));
    skipBlanks();
    if (pos == text.size()) break;
    // Blanks alone also separate items, so "1 2" gives two items; only a comma can leave an empty
    // item.
    if (text[pos] == ',') {
      ++pos;
      skipBlanks();
      if (pos == text.size()) {
        items.emplace_back();  // a trailing comma leaves one empty item behind it
        break;
      }
    }
  }
  return items;
}

}  // namespace

std::optional<int> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars accepts no '+' sign, so it is stripped here; "+-5" is refused rather than read as
  // -5 after the strip.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both an out-of-range value such as "99999999999" and trailing text such as "12px" give
  // nothing.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int ParseIntegerOrNotANumber(std::string_view text) { return ParseInteger(text).value_or(kNotANumber); }

bool ParseBoolean(std::string_view text) {
  static constexpr std::string_view kTrueWords[] = {"TRUE", "YES", "Y"};
  static constexpr std::string_view kFalseWords[] = {"FALSE", "NO", "N"};
  const std::string_view word = TrimBlanks(text);
  for (std::string_view w : kTrueWords) {
    if (NamesEqual(word, w)) return true;
  }
  for (std::string_view w : kFalseWords) {
    if (NamesEqual(word, w)) return false;
  }
  // Any other text that is a non-zero integer is true, so "2" and "-1" are true, while "0", empty
  // and unknown text are false.
  const std::optional<int> number = ParseInteger(word);
  return number.has_value() && *number != 0;
}

std::string_view FormatBoolean(bool value) { return value ? kTrueText : kFalseText; }

std::string CleanElementName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size() + 1);
  // An empty name or a bad first character gets a leading '_', so "" becomes "_" and "1a" becomes
  // "_1a"; the extra reserved byte is for this.
  if (name.empty() || !CanStartName(name.front())) clean.push_back('_');
  for (char c : name) clean.push_back(IsNameCharacter(c) ? c : '_');
  return clean;
}

std::string ElementName(std::string_view base, int width, int height) {
  std::string name(base);
  name += '(';
  name += std::to_string(width);
  name += 'x';
  name += std::to_string(height);
  name += ')';
  // Parentheses are not name characters, so base "NormPos" with 1920 x 1080 becomes
  // "NormPos_1920x1080_".
  return CleanElementName(name);
}

TFourNumbers ParseMinMaxPos(std::string_view text) {
  const std::vector<std::string_view> items = SplitItems(text);
  TFourNumbers numbers{};
  for (int i = 0; i < kFourNumberCount && i < static_cast<int>(items.size()); ++i) {
    // Missing or unreadable items read as 0 and items past the fourth are ignored, so "5,x" gives
    // 5,0,0,0.
    numbers[i] = ParseInteger(items[i]).value_or(0);
  }
  return numbers;
}

std::optional<TFourNumbers> ParseNormPos(std::string_view text) {
  const std::vector<std::string_view> items = SplitItems(text);
  if (items.size() < kFourNumberCount) return std::nullopt;
  TFourNumbers numbers{};
  for (int i = 0; i < kFourNumberCount; ++i) {
    const std::optional<int> number = ParseInteger(items[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  const int left = numbers[0];
  const int right = numbers[2];
  // The third number must exceed the first, so "10,0,10,5" is refused.
  if (right <= left) return std::nullopt;
  return numbers;
}

std::string FormatFourNumbers(const TFourNumbers& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // No blanks are written, and SplitItems reads the comma-separated form back.
    if (i > 0) text += ',';
    text += std::to_string(numbers[i]);
  }
  return text;
}

int ListIndexOrNone(int index, int itemCount) { return (index >= 0 && index < itemCount) ? index : kNoSelection; }

}  // namespace chipfeed::app
