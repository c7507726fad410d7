#pragma once
// One element of the settings document. The document keeps every element it read, known
// or not, so that the file can be written back without losing what other parts of the
// program (or the user) put there.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chipfeed::app {

// A comment inside an element. Comments are notes people write into the file; they are
// kept so that a rewrite does not destroy them.
struct TSettingsComment {
  // How many child elements come before it: it stays right after the element it followed
  // (elements added later go after it).
  std::size_t Position = 0;
  std::string Text{};
};

struct TSettingsElement {
  std::string Name;
  // Attributes only occur in elements the program does not know; they are kept in order.
  std::vector<std::pair<std::string, std::string>> Attributes{};
  std::string Text{};
  std::vector<TSettingsElement> Children{};
  // In the order of the file.
  std::vector<TSettingsComment> Comments{};
};

// Comments outside the root element.
struct TOuterComments {
  std::vector<std::string> BeforeRoot{};
  std::vector<std::string> AfterRoot{};
};

// Element names are compared without regard to the letter case of A to Z.
bool NamesEqual(std::string_view a, std::string_view b);

// With two elements of the same name under one parent, the last one counts.
const TSettingsElement* FindLastChild(const TSettingsElement& parent, std::string_view name);
TSettingsElement* FindLastChild(TSettingsElement& parent, std::string_view name);

// The last child of that name, or a new one appended after the existing children.
TSettingsElement& FindOrAppendChild(TSettingsElement& parent, std::string_view name);

}  // namespace chipfeed::app
