#include "app/port_map.h"

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>

namespace chipfeed::app {

namespace {

constexpr auto kRootElement = "Configuration";
constexpr auto kPortsElement = "Ports";
constexpr std::string_view kPortPrefix = "COM";
constexpr char kLastControlCode = 32;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last child element of that name, as the settings file's readers agree on.
pugi::xml_node LastChild(const pugi::xml_node& parent, std::string_view name) {
  pugi::xml_node found;
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && SameNameIgnoringCase(child.name(), name)) found = child;
  }
  return found;
}

// "COMn" with n written the plain way (no sign, no leading zero); 0 when the name is no port.
int PortNumberOf(std::string_view name) {
  if (name.size() <= kPortPrefix.size() || !SameNameIgnoringCase(name.substr(0, kPortPrefix.size()), kPortPrefix)) return 0;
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

void TPortMap::Load(const QString& fileName) {
  m_paths.clear();
  m_error.clear();
  if (!QFileInfo::exists(fileName)) return;

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(QFile::encodeName(fileName).constData());
  if (!parsed) {
    m_error = QStringLiteral("Settings file %1 could not be read: %2 (at byte %3)")
                  .arg(fileName, QString::fromUtf8(parsed.description()))
                  .arg(static_cast<qlonglong>(parsed.offset));
    return;
  }

  const pugi::xml_node ports = LastChild(LastChild(document, kRootElement), kPortsElement);
  for (pugi::xml_node entry : ports.children()) {
    if (entry.type() != pugi::node_element) continue;
    const int number = PortNumberOf(entry.name());
    if (number < 1) continue;
    std::string path = TrimControls(entry.text().get());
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
