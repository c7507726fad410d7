/*
 * Looks up child elements by name, ignoring case only for the ASCII letters A to Z. Where names
 * repeat, the last child wins; a missing child is appended at the end.
 */
#include "app/settings/settings_element.h"

#include <algorithm>

namespace chipfeed::app {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  // Names of different length never match, and bytes above 0x7F must be identical.
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

const TSettingsElement* FindLastChild(const TSettingsElement& parent, std::string_view name) {
  for (auto it = parent.Children.rbegin(); it != parent.Children.rend(); ++it) {
    if (NamesEqual(it->Name, name)) return &*it;
  }
  return nullptr;
}

TSettingsElement* FindLastChild(TSettingsElement& parent, std::string_view name) {
  // The caller holds a non-const parent, so the shared const search may hand back a writable
  // pointer.
  return const_cast<TSettingsElement*>(FindLastChild(std::as_const(parent), name));
}

TSettingsElement& FindOrAppendChild(TSettingsElement& parent, std::string_view name) {
  if (TSettingsElement* found = FindLastChild(parent, name)) return *found;
  // push_back may reallocate Children, so references or pointers to siblings taken before this
  // call must not be used after it.
  parent.Children.push_back(TSettingsElement{std::string(name)});
  return parent.Children.back();
}

}  // namespace chipfeed::app
