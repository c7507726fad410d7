/*
 * Finds the running executable on Linux through the /proc/self/exe link.
 */
#include "bound/extract_from_exe.h"

#include <filesystem>
#include <system_error>

namespace chipfeed::bound {

std::string RunningExecutableLink() { return "/proc/self/exe"; }

std::string RunningExecutablePath(const std::string& link) {
  std::error_code error;
  // The error_code overload does not throw; on failure the link's own name is returned instead.
  const std::filesystem::path path = std::filesystem::read_symlink(link, error);
  return error ? link : path.string();
}

}  // namespace chipfeed::bound
