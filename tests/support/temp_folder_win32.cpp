/*
 * Creates a uniquely named folder under the system temporary directory for one test and deletes it
 * with its contents when the object goes. The constructor tries random names until
 * CreateDirectoryW succeeds. The destructor first clears the read-only attribute on every entry,
 * so that remove_all can also delete files a test made read-only.
 */
#include "tests/support/temp_folder.h"

#include <windows.h>

#include <random>
#include <stdexcept>

namespace chipfeed::test {

namespace {

constexpr int kNameAttempts = 100;
constexpr int kTagLength = 6;

// The owner's right that a test can take away on Windows is the read-only attribute, which
// keeps a file from being removed.
void AllowRemoval(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

}  // namespace

TTempFolder::TTempFolder() {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::random_device random;
  // The upper bound is the size minus 2 because the array's last element is its terminating null,
  // so only indices 0 to 35, the letters and digits, are drawn.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring name = L"chipfeed-test-";
    for (int i = 0; i < kTagLength; ++i) name += kAlphabet[pick(random)];
    const std::filesystem::path candidate = temp / name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      m_path = candidate;
      return;
    }
    // Only a name clash earns another try; any other failure ends the loop and reaches the throw.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempFolder::~TTempFolder() {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    AllowRemoval(it->path());
  }
  // Errors go into `error` and are not thrown, so a failed walk still leaves remove_all to run.
  std::filesystem::remove_all(m_path, error);
}

}  // namespace chipfeed::test
