#pragma once
// Turns a port number into a device path: a mapping given by the user (the settings file)
// wins, otherwise COMn is /dev/ttyS<n-1>.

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
