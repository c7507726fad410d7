#include "bound/extracted_entry.h"

#include <unistd.h>
#include <utility>

namespace chipfeed::bound {

TExtractedEntry::TExtractedEntry(TRunFolder folder, std::string fileName)
    : m_Folder(std::move(folder)), m_FileName(std::move(fileName)) {
  try {
    m_Path = m_Folder.Path() + m_FileName;
  } catch (...) {
    Remove();
    throw;
  }
}

TExtractedEntry::TExtractedEntry(TExtractedEntry&& other) noexcept
    : m_Folder(std::move(other.m_Folder)),
      m_FileName(std::exchange(other.m_FileName, {})),
      m_Path(std::exchange(other.m_Path, {})) {}

TExtractedEntry& TExtractedEntry::operator=(TExtractedEntry&& other) noexcept {
  if (this != &other) {
    Remove();
    m_Folder = std::move(other.m_Folder);
    m_FileName = std::exchange(other.m_FileName, {});
    m_Path = std::exchange(other.m_Path, {});
  }
  return *this;
}

TExtractedEntry::~TExtractedEntry() { Remove(); }

void TExtractedEntry::Remove() noexcept {
  if (!m_FileName.empty() && m_Folder.Descriptor() >= 0) {
    ::unlinkat(m_Folder.Descriptor(), m_FileName.c_str(), 0);
  }
  m_FileName.clear();
  m_Path.clear();
  // The folder itself goes with m_Folder, now that it is empty.
}

}  // namespace chipfeed::bound
