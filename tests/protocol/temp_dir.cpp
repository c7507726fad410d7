#include "temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace chipfeed::protocol::testing {

TTempDir::TTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "chipfeed-protocol-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  m_path = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string TTempDir::Write(const std::string& name, const std::vector<std::uint8_t>& content) const {
  const auto path = m_path / name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) {
    int v = byte(random);
    if (v == 26) v = 27;  // keep the padding byte out of the data
    b = static_cast<std::uint8_t>(v);
  }
  return out;
}

}  // namespace chipfeed::protocol::testing
