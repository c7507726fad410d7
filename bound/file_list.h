#pragma once

#include "bound/file_entry.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace chipfeed::bound {

// The entries of a container in directory order; owns them.
class TFileList {
 public:
  std::size_t Count() const noexcept { return m_items.size(); }
  const TFileEntry& operator[](std::size_t index) const { return m_items.at(index); }
  void Add(TFileEntry entry);
  void Clear() noexcept;
  // Exact byte comparison; the first match in directory order wins.
  bool FindEntry(std::string_view name, std::size_t& index) const;

  auto begin() const noexcept { return m_items.begin(); }
  auto end() const noexcept { return m_items.end(); }

 private:
  std::vector<TFileEntry> m_items;
};

}  // namespace chipfeed::bound
