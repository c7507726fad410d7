#pragma once
// A fresh folder for one test, removed with everything in it when the test is done.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::test {

class TTempFolder {
 public:
  TTempFolder();
  // Gives back the owner's rights a test may have taken away, so that everything goes.
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

  // Writes a file in the folder and returns its full path; throws when that fails.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& content) const;
  // The names of everything in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path m_path;
};

}  // namespace chipfeed::test
