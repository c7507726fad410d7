#include "bound/file_list.h"

#include <utility>

namespace chipfeed::bound {

void TFileList::Add(TFileEntry entry) { m_Items.push_back(std::move(entry)); }

void TFileList::Clear() noexcept { m_Items.clear(); }

bool TFileList::FindEntry(std::string_view name, std::size_t& index) const {
  for (std::size_t i = 0; i < m_Items.size(); ++i) {
    if (m_Items[i].m_Name == name) {
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace chipfeed::bound
