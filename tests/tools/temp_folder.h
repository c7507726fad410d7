#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace chipfeed::target::test {

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return m_path; }
  std::filesystem::path file(const std::string& name) const { return m_path / name; }
  // Names of everything in the folder, sorted.
  std::vector<std::string> entries() const;

  static void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
  static std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& file);

 private:
  std::filesystem::path m_path;
};

}  // namespace chipfeed::target::test
