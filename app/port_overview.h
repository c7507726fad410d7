#pragma once
// What each port name leads to, in words: the lines `chipfeed --list-ports` prints and the
// tips of the Port list, so that a user can tell which COM number the adapter on the desk
// has. Plain C++: tests hand it fixed device lists.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/port_map.h"
#include "port/port_list.h"

namespace chipfeed::app {

// The Port list offers COM1 to COM16.
inline constexpr int kPortCount = 16;

enum class TMappingSource { Default, SettingsFile };

enum class TDevicePresence {
  Detected,  // the system reports a serial device there
  // Something is at the path that the system does not report as a serial port: a
  // pseudo-terminal, or a /dev/ttyS node without a chip behind it.
  FileOnly,
  Missing,
};

struct TPortMapping {
  int ComNumber = 0;
  std::string DevicePath;
  TMappingSource Source = TMappingSource::Default;
  TDevicePresence Presence = TDevicePresence::Missing;
  std::string Description{};  // the detected device's, when there is one
};

// The detected device `path` leads to: by its device path, its stable name, or any other
// link to the same device node. Null when none.
const port::TDetectedPort* FindDetected(const std::string& path, const std::vector<port::TDetectedPort>& detected);
TDevicePresence PresenceOf(const std::string& path, const std::vector<port::TDetectedPort>& detected);

// COM1 to COM`portCount`, each with the device `map` gives it or its default.
std::vector<TPortMapping> DescribePortMappings(const TPortMap& map, const std::vector<port::TDetectedPort>& detected,
                                               int portCount = kPortCount);

// "/dev/ttyUSB0: FT232R USB UART, USB 0403:6001, serial A50285BI, /dev/serial/by-id/...",
// naming only what is known.
std::string FormatDetectedPort(const port::TDetectedPort& port);
// "COM3 -> /dev/ttyUSB0 (chipfeed.xml): present, FT232R USB UART"
std::string FormatPortMapping(const TPortMapping& mapping);

// The detected devices under one heading, then the mapping of every port under another.
std::vector<std::string> PortReport(const std::vector<port::TDetectedPort>& detected, const TPortMap& map);

// `chipfeed --list-ports`: PortReport for the mapping in `settingsFile`, on `out`. A settings
// file that cannot be read is named on `err` and every port keeps its default; nothing is
// ever written to it. The exit status: 1 only when `out` failed.
int ListPorts(const std::filesystem::path& settingsFile, const port::TPortLister& lister, std::ostream& out,
              std::ostream& err);

// What a mapping to `port` stores: its stable name where it has one, so that the mapping
// survives the adapter being plugged in elsewhere; else its device path.
std::string MappingPathFor(const port::TDetectedPort& port);

}  // namespace chipfeed::app
