/*
 * Splits masks at the last '/' and matches names with fnmatch without flags, so a leading dot
 * matches wildcards like any character.
 */
#include <fnmatch.h>

#include "protocol/mask_search_system.h"

namespace chipfeed::protocol {

std::size_t FolderPartLength(std::string_view mask) {
  const std::size_t cut = mask.find_last_of('/');
  return cut == std::string_view::npos ? 0 : cut + 1;
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace chipfeed::protocol
