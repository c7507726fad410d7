/*
 * Ties the life of one extracted file to an object that owns its run folder. The destructor, move
 * assignment and a failed constructor all delete the file through Remove.
 */
#include "bound/extracted_entry.h"

#include "bound/private_temp_folder.h"

#include <utility>

namespace chipfeed::bound {

TExtractedEntry::TExtractedEntry(TRunFolder folder, std::string fileName)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)) {
  try {
    m_path = m_folder.Path() + m_fileName;
  } catch (...) {
    // Deletes the file already written before the error goes on, since no destructor runs for a
    // half-built object.
    Remove();
    throw;
  }
}

// The source is left with an empty name, so its Remove deletes nothing.
TExtractedEntry::TExtractedEntry(TExtractedEntry&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_fileName(std::exchange(other.m_fileName, {})),
      m_path(std::exchange(other.m_path, {})) {}

TExtractedEntry& TExtractedEntry::operator=(TExtractedEntry&& other) noexcept {
  if (this != &other) {
    // This object's own file is deleted before it takes over the other's.
    Remove();
    m_folder = std::move(other.m_folder);
    m_fileName = std::exchange(other.m_fileName, {});
    m_path = std::exchange(other.m_path, {});
  }
  return *this;
}

TExtractedEntry::~TExtractedEntry() { Remove(); }

void TExtractedEntry::Remove() noexcept {
  if (!m_fileName.empty() && m_folder.Descriptor() >= 0) {
    RemoveFileAt(m_folder.Descriptor(), m_fileName);
  }
  m_fileName.clear();
  m_path.clear();
  // The folder itself goes with m_folder, now that it is empty.
}

}  // namespace chipfeed::bound
