/*
 * Matches device paths against the detected devices and reports every COM number's mapping.
 * DescribePortMappings fills a resolver from the user's map and describes COM1 to portCount with
 * path, source and presence; the Format functions turn devices and mappings into single lines,
 * PortReport stacks them under two headings, and ListPorts loads the settings file and prints that
 * report without ever writing the file.
 */
#include "app/port_overview.h"

#include <cstdio>
#include <ostream>
#include <system_error>

#include "app/settings/settings_file.h"
#include "app/settings/stored_settings.h"
#include "port/port_resolver.h"

namespace chipfeed::app {

namespace {

constexpr auto kDetectedHeading = "Detected serial devices:";
constexpr auto kNoneDetected = " none";
constexpr auto kMappingHeading = "Port mapping:";
constexpr auto kIndent = "  ";

std::string UsbIdsText(const port::TUsbIds& ids) {
  // Sized by the template text, terminating zero included: four hex digits for each id.
  char text[sizeof "USB ffff:ffff"];
  std::snprintf(text, sizeof text, "USB %04x:%04x", static_cast<unsigned>(ids.Vendor),
                static_cast<unsigned>(ids.Product));
  return text;
}

std::string SourceText(TMappingSource source) {
  return source == TMappingSource::SettingsFile ? std::string(kSettingsFileName) : std::string("default");
}

std::string PresenceText(const TPortMapping& mapping) {
  switch (mapping.Presence) {
    case TDevicePresence::Detected:
      return mapping.Description.empty() ? std::string("present") : "present, " + mapping.Description;
    case TDevicePresence::FileOnly: return "not detected, but the file exists";
    case TDevicePresence::Missing: break;
  }
  return "not present";
}

}  // namespace

const port::TDetectedPort* FindDetected(const std::string& path, const std::vector<port::TDetectedPort>& detected) {
  if (path.empty()) return nullptr;
  for (const port::TDetectedPort& each : detected) {
    // Plain text comparisons come first and need no file system access.
    if (path == each.DevicePath || (!each.StableName.empty() && path == each.StableName)) return &each;
  }
  // Another name for one of them: a link under /dev/serial/by-path, say, or one the user made.
  for (const port::TDetectedPort& each : detected) {
    // The error_code form turns a path that is missing or cannot be checked into no match instead
    // of an exception.
    std::error_code ignored;
    if (std::filesystem::equivalent(path, each.DevicePath, ignored)) return &each;
  }
  return nullptr;
}

TDevicePresence PresenceOf(const std::string& path, const std::vector<port::TDetectedPort>& detected) {
  if (FindDetected(path, detected)) return TDevicePresence::Detected;
  std::error_code ignored;
  // A dangling link (an adapter's by-id name while it is unplugged) counts as missing.
  if (!path.empty() && std::filesystem::exists(path, ignored)) return TDevicePresence::FileOnly;
  return TDevicePresence::Missing;
}

std::vector<TPortMapping> DescribePortMappings(const TPortMap& map, const std::vector<port::TDetectedPort>& detected,
                                               int portCount) {
  // A fresh resolver gives each number its default device; Fill overwrites only the numbers the
  // map holds.
  port::TPortResolver resolver;
  map.Fill(resolver);
  std::vector<TPortMapping> mappings;
  for (int number = 1; number <= portCount; ++number) {
    TPortMapping mapping;
    mapping.ComNumber = number;
    mapping.DevicePath = resolver.DevicePath(number);
    mapping.Source = map.Paths().contains(number) ? TMappingSource::SettingsFile : TMappingSource::Default;
    if (const port::TDetectedPort* device = FindDetected(mapping.DevicePath, detected)) {
      mapping.Presence = TDevicePresence::Detected;
      mapping.Description = device->Description;
    } else {
      // FindDetected has already failed, so PresenceOf gets an empty list and only checks for a
      // file at the path: FileOnly or Missing.
      mapping.Presence = PresenceOf(mapping.DevicePath, {});
    }
    mappings.push_back(std::move(mapping));
  }
  return mappings;
}

std::string FormatDetectedPort(const port::TDetectedPort& port) {
  std::vector<std::string> known;
  if (!port.Description.empty()) known.push_back(port.Description);
  if (port.Usb) known.push_back(UsbIdsText(*port.Usb));
  if (!port.SerialNumber.empty()) known.push_back("serial " + port.SerialNumber);
  if (!port.StableName.empty()) known.push_back(port.StableName);

  std::string line = port.DevicePath;
  // The first known item follows a colon, the rest commas; with nothing known the line is the bare
  // device path.
  for (std::size_t i = 0; i < known.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += known[i];
  }
  return line;
}

std::string FormatPortMapping(const TPortMapping& mapping) {
  std::string line = "COM" + std::to_string(mapping.ComNumber);
  line += " -> ";
  line += mapping.DevicePath;
  line += " (";
  line += SourceText(mapping.Source);
  line += "): ";
  line += PresenceText(mapping);
  return line;
}

std::vector<std::string> PortReport(const std::vector<port::TDetectedPort>& detected, const TPortMap& map) {
  std::vector<std::string> lines;
  if (detected.empty()) {
    lines.push_back(std::string(kDetectedHeading) + kNoneDetected);
  } else {
    lines.push_back(kDetectedHeading);
    for (const port::TDetectedPort& port : detected) lines.push_back(kIndent + FormatDetectedPort(port));
  }
  lines.push_back(kMappingHeading);
  for (const TPortMapping& mapping : DescribePortMappings(map, detected)) {
    lines.push_back(kIndent + FormatPortMapping(mapping));
  }
  return lines;
}

int ListPorts(const std::filesystem::path& settingsFile, const port::TPortLister& lister, std::ostream& out,
              std::ostream& err) {
  TSettingsFile settings;
  // The reader's own message promises what the window does at its end (keeping a damaged
  // file aside); this run writes nothing, so it says only what the listing is based on.
  if (settings.Load(settingsFile).State == TLoadState::Damaged) {
    err << "The settings file \"" << settingsFile.string()
        << "\" could not be read; every port is shown with its default device.\n";
  }
  TPortMap map;
  map.Load(settings);
  // An empty lister falls back to the system's own listing.
  for (const std::string& line : PortReport(lister ? lister() : port::ListSerialPorts(), map)) out << line << '\n';
  out.flush();
  // The stream's state after the flush decides the status: 0 when every line went out, 1
  // otherwise.
  return out ? 0 : 1;
}

std::string MappingPathFor(const port::TDetectedPort& port) {
  return port.StableName.empty() ? port.DevicePath : port.StableName;
}

}  // namespace chipfeed::app
