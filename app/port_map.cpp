#include "app/port_map.h"

#include <charconv>
#include <string_view>

#include "app/settings/settings_element.h"
#include "app/settings/settings_values.h"

namespace chipfeed::app {

namespace {

constexpr std::string_view kPortPrefix = "COM";
constexpr char kLastControlCode = 32;

// "COMn" with n written the plain way (no sign, no leading zero); 0 when the name is no port.
int PortNumberOf(std::string_view name) {
  if (name.size() <= kPortPrefix.size() || !NamesEqual(name.substr(0, kPortPrefix.size()), kPortPrefix)) return 0;
  const std::string_view digits = name.substr(kPortPrefix.size());
  if (digits.front() == '0') return 0;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

// A hand-edited file may put the path on a line of its own.
std::string TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= kLastControlCode) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= kLastControlCode) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void TPortMap::Load(const TSettingsFile& settings) {
  m_paths.clear();
  // The names are not known in advance, so the section is walked rather than looked up
  // name by name; walking it in order lets a later element override an earlier one.
  const TSettingsElement* ports = FindLastChild(settings.Root(), CleanElementName(kPortsSection));
  if (!ports) return;
  for (const TSettingsElement& entry : ports->Children) {
    const int number = PortNumberOf(entry.Name);
    if (number < 1) continue;
    std::string path = TrimControls(entry.Text);
    if (path.empty()) {
      m_paths.erase(number);
    } else {
      m_paths[number] = std::move(path);
    }
  }
}

void TPortMap::Fill(port::TPortResolver& resolver) const {
  for (const auto& [number, path] : m_paths) resolver.Map(number, path);
}

}  // namespace chipfeed::app
