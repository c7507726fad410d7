#pragma once
// A search of one directory for the plain files whose names match a mask such as
// "images/*.bin". The matches are taken in name order when the search starts, so that a
// series of next-file requests walks them in a predictable order.

#include <cstddef>
#include <string>
#include <vector>

namespace chipfeed::protocol {

// On the original platform "*.*" also matches names without an extension: every file.
inline constexpr const char* kEveryFileMask = "*.*";

class TMaskSearch {
 public:
  enum class TStart { Found, NoMatch, DirectoryMissing, Failed };

  // Starts a search; on Failed, SystemError holds the errno value.
  TStart Start(const std::string& mask);
  // The next match as the directory part of the mask followed by the file's name; false
  // when there is none left.
  bool Next(std::string& name);
  void End();
  bool IsOpen() const { return m_open; }
  int SystemError() const { return m_systemError; }

 private:
  bool m_open = false;
  int m_systemError = 0;
  std::string m_directoryPart;
  std::vector<std::string> m_names;
  std::size_t m_next = 0;
};

}  // namespace chipfeed::protocol
