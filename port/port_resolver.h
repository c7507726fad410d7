#pragma once
// Turns a port number into a device path: a mapping given by the user (the settings file)
// wins, otherwise the system's own name for COMn (SystemDevicePath).

#include <map>
#include <string>

namespace chipfeed::port {

class TPortResolver {
 public:
  void Map(int comNumber, std::string devicePath);
  std::string DevicePath(int comNumber) const;

 private:
  std::map<int, std::string> m_paths;
};

}  // namespace chipfeed::port
