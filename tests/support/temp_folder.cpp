#include "tests/support/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace chipfeed::test {

namespace {

// Names are UTF-8 on every system (on Windows a plain std::string would be read in the
// ANSI code page).
std::filesystem::path FromUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

std::string TTempFolder::Write(const std::string& name, const std::vector<std::uint8_t>& content) const {
  const std::filesystem::path path = m_path / FromUtf8(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

std::vector<std::string> TTempFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace chipfeed::test
