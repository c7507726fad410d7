#pragma once
// A scratch directory for one test, removed with everything in it afterwards.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace chipfeed::protocol::testing {

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Writes a file and returns its full path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& content) const;

 private:
  std::filesystem::path m_path;
};

// Bytes that differ from block to block and from the padding byte, so that a misplaced or
// repeated block shows.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace chipfeed::protocol::testing
