#pragma once
// The user's mapping of port names to devices, read from the `Ports` section of the
// settings file:
//   <Configuration><Ports><COM3>/dev/ttyUSB0</COM3></Ports></Configuration>
// Element names are matched without regard to letter case; of two elements with the same
// name the last one counts.

#include <QString>
#include <map>
#include <string>

#include "port/port_resolver.h"

namespace chipfeed::app {

class TPortMap {
 public:
  // The settings file's name; it lives in the executable's folder.
  static constexpr auto kSettingsFileName = "chipfeed.xml";

  // Reads `fileName`. A missing file leaves the map empty without complaint; a file the
  // parser refuses leaves it empty and sets Error().
  void Load(const QString& fileName);

  // Device path for each mapped port number.
  const std::map<int, std::string>& Paths() const { return m_paths; }

  // Why the file could not be used (it names the file and the parser's message); empty
  // when the file was read or did not exist.
  const QString& Error() const { return m_error; }

  // Puts every mapping into `resolver`; unmapped ports keep the resolver's default.
  void Fill(port::TPortResolver& resolver) const;

 private:
  std::map<int, std::string> m_paths;
  QString m_error;
};

}  // namespace chipfeed::app
