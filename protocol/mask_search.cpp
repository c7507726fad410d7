/*
 * Lists the plain files of one directory whose names match the file part of a mask, sorts them by
 * name, and hands them out one at a time with the mask's directory part in front. Start fills the
 * list, Next walks it and End empties it. Start calls End first, so a new search discards the old
 * one.
 */
#include "protocol/mask_search.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "protocol/mask_search_system.h"

namespace chipfeed::protocol {
namespace {

// The mask is UTF-8, as every text of the program; a folder whose name is not (a Windows
// path cannot be made of it) is not found.
std::optional<std::filesystem::path> FolderPath(const std::string& utf8) {
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

// A name that cannot be given as UTF-8 cannot be asked for by a mask either.
std::optional<std::string> NameText(const std::filesystem::path& name) {
  try {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

TMaskSearch::TStart TMaskSearch::Start(const std::string& mask) {
  namespace fs = std::filesystem;
  End();
  m_systemError = 0;
  const std::size_t folderLength = FolderPartLength(mask);
  m_directoryPart = mask.substr(0, folderLength);
  std::string pattern = mask.substr(folderLength);
  if (pattern == kEveryFileMask) pattern = "*";

  const std::optional<fs::path> folder = m_directoryPart.empty() ? fs::path(".") : FolderPath(m_directoryPart);
  if (!folder) return TStart::DirectoryMissing;
  const fs::path& directory = *folder;
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    // A missing path, or a file where a folder was expected, counts as DirectoryMissing; any other
    // error is Failed with its code.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      m_systemError = ec.value();
      return TStart::Failed;
    }
    return TStart::DirectoryMissing;
  }
  fs::directory_iterator it(directory, ec);
  if (ec) {
    m_systemError = ec.value();
    return TStart::Failed;
  }
  while (it != fs::directory_iterator()) {
    std::error_code typeError;
    // An entry whose type cannot be read is skipped, and the search goes on.
    if (it->is_regular_file(typeError)) {
      const std::optional<std::string> name = NameText(it->path().filename());
      if (name && NameMatches(pattern, *name)) m_names.push_back(*name);
    }
    it.increment(ec);
    if (ec) break;
  }
  // A failure partway through drops the matches collected so far.
  if (ec) {
    m_names.clear();
    m_systemError = ec.value();
    return TStart::Failed;
  }
  // m_open stays false on every outcome but Found, so Next then returns false.
  if (m_names.empty()) return TStart::NoMatch;
  std::sort(m_names.begin(), m_names.end());
  m_open = true;
  return TStart::Found;
}

bool TMaskSearch::Next(std::string& name) {
  if (!m_open || m_next >= m_names.size()) {
    name.clear();
    return false;
  }
  name = m_directoryPart + m_names[m_next++];
  return true;
}

void TMaskSearch::End() {
  m_open = false;
  m_names.clear();
  m_next = 0;
}

}  // namespace chipfeed::protocol
