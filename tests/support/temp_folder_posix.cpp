/*
 * Creates and removes the test folder on POSIX. mkdtemp makes a new, uniquely named folder under
 * the system temporary folder. The destructor gives the owner full rights on every folder again so
 * that remove_all can reach and delete everything, ignoring errors.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>

namespace chipfeed::test {

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "chipfeed-test-XXXXXX").string();
  // mkdtemp replaces the trailing X's in place, so pattern then holds the name of the created
  // folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  m_path = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Only folders are changed, because deleting an entry needs rights on the folder that holds
    // it, not on the entry.
    if (it->is_directory(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
    }
  }
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  // The error_code overload does not throw, so the destructor lets no exception out.
  std::filesystem::remove_all(m_path, error);
}

}  // namespace chipfeed::test
