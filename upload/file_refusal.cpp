#include "upload/file_refusal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "protocol/source_file.h"

namespace chipfeed::upload {

std::optional<std::string> WhyFileCannotBeSent(const std::string& path) {
  struct stat status {};
  // The system itself says whether the name is too long, for the whole path (PATH_MAX) and
  // for each of its parts (NAME_MAX of the file system that holds it).
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENAMETOOLONG) {
      return "The file name is too long for this system (" + std::to_string(path.size()) + " bytes): " + path;
    }
    return std::nullopt;
  }
  // The transfer holds the whole image in memory while it sends it.
  if (S_ISREG(status.st_mode) && status.st_size > protocol::kMaxImageSize) {
    return "The file is too large to send (" + std::to_string(static_cast<std::int64_t>(status.st_size)) +
           " bytes, at most " + std::to_string(protocol::kMaxImageSize) + "): " + path;
  }
  return std::nullopt;
}

}  // namespace chipfeed::upload
