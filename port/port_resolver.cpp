/*
 * A user mapping wins even for numbers below 1; unmapped numbers below 1 give an empty path,
 * others the system's name.
 */
#include "port/port_resolver.h"

#include "port/line_device.h"

namespace chipfeed::port {

void TPortResolver::Map(int comNumber, std::string devicePath) { m_paths[comNumber] = std::move(devicePath); }

std::string TPortResolver::DevicePath(int comNumber) const {
  if (auto it = m_paths.find(comNumber); it != m_paths.end()) return it->second;
  if (comNumber < 1) return {};
  return SystemDevicePath(comNumber);
}

}  // namespace chipfeed::port
