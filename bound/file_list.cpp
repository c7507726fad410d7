/*
 * Stores directory entries in the order they are added and finds them by name.
 */
#include "bound/file_list.h"

#include <utility>

namespace chipfeed::bound {

void TFileList::Add(TFileEntry entry) { m_items.push_back(std::move(entry)); }

void TFileList::Clear() noexcept { m_items.clear(); }

// Scans in order, so the first of duplicate names wins; index is left untouched when nothing
// matches.
bool TFileList::FindEntry(std::string_view name, std::size_t& index) const {
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].Name == name) {
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace chipfeed::bound
