/*
 * Gives each test its own directory, made by mkdtemp under the system temp directory and removed
 * with everything in it when the object is destroyed. In between, entries lists what the directory
 * holds, and the static write and read helpers move whole files as raw bytes.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace chipfeed::target::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "chipfeed-target-test.XXXXXX").string();
  // mkdtemp rewrites the six X characters in place, so afterwards pattern holds the real folder
  // name; if it fails the constructor throws, and no destructor runs.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  m_path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor; the failure
  // is simply dropped.
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so the names are sorted to make the list comparable
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

void TempFolder::write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream stream(file, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

std::optional<std::vector<std::uint8_t>> TempFolder::read(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    // A file that cannot be opened, including one that does not exist, reads as no value rather
    // than as an empty vector.
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace chipfeed::target::test
