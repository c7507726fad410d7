#include "bound/extract_from_exe.h"

#include "bound/win32_system.h"

namespace chipfeed::bound {

std::string RunningExecutableLink() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      // Opening the empty name fails with a message, as a link that cannot be read does.
      return {};
    }
    // A name that filled the buffer may have been cut: ask again with more room.
    if (length < path.size()) {
      path.resize(length);
      return win32::WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string RunningExecutablePath(const std::string& link) { return link; }

}  // namespace chipfeed::bound
