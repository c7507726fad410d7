#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace chipfeed::test {

namespace {

// Names already taken (by another test running at the same time) are skipped.
constexpr int kMaxNameAttempts = 100;

// Taken by creating it, which fails for a name that is there already: no other test gets the
// same folder. Only its owner may look inside, as with mkdtemp(3).
std::filesystem::path MakeFreshFolder() {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "chipfeed-test-%012llx", static_cast<unsigned long long>(random() >> 16));
    const std::filesystem::path folder = base / name;
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
      return folder;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

}  // namespace

TTempFolder::TTempFolder() : m_path(MakeFreshFolder()) {}

TTempFolder::~TTempFolder() {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
    }
  }
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(m_path, error);
}

std::string TTempFolder::Write(const std::string& name, const std::vector<std::uint8_t>& content) const {
  // The name is UTF-8, as every text of the program.
  const std::filesystem::path path = m_path / std::u8string(name.begin(), name.end());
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
