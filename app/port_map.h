#pragma once
// The user's mapping of port names to devices, kept in the `Ports` section of the settings
// file beside the window's own values:
//   <Configuration><Ports><COM3>/dev/ttyUSB0</COM3></Ports></Configuration>
// Element names are matched without regard to letter case; of two elements with the same
// name the last one counts, and one with empty text takes the mapping away again.

#include <map>
#include <string>

#include "app/settings/settings_file.h"
#include "port/port_resolver.h"

namespace chipfeed::app {

inline constexpr auto kPortsSection = "Ports";

class TPortMap {
 public:
  // Reads the mapping from the loaded settings document; a document without a `Ports`
  // section (a missing or damaged file) gives an empty map.
  void Load(const TSettingsFile& settings);

  // Device path for each mapped port number.
  const std::map<int, std::string>& Paths() const { return m_paths; }

  // Puts every mapping into `resolver`; unmapped ports keep the resolver's default.
  void Fill(port::TPortResolver& resolver) const;

 private:
  std::map<int, std::string> m_paths;
};

}  // namespace chipfeed::app
