#include "protocol/mask_search.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace chipfeed::protocol {
namespace {

constexpr char kSeparator = '/';

}  // namespace

TMaskSearch::TStart TMaskSearch::Start(const std::string& mask) {
  namespace fs = std::filesystem;
  End();
  m_systemError = 0;
  const auto cut = mask.find_last_of(kSeparator);
  m_directoryPart = cut == std::string::npos ? std::string() : mask.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
  if (pattern == kEveryFileMask) pattern = "*";

  const fs::path directory = m_directoryPart.empty() ? fs::path(".") : fs::path(m_directoryPart);
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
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
    if (it->is_regular_file(typeError)) {
      const std::string name = it->path().filename().string();
      if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) m_names.push_back(name);
    }
    it.increment(ec);
    if (ec) break;
  }
  if (ec) {
    m_names.clear();
    m_systemError = ec.value();
    return TStart::Failed;
  }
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
