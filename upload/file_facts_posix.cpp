#include <sys/stat.h>

#include <cerrno>

#include "upload/file_facts.h"

namespace chipfeed::upload {

// The system itself says whether the name is too long, for the whole path (PATH_MAX) and for
// each of its parts (NAME_MAX of the file system that holds it).
TFileFacts LookUpFile(const std::string& path) {
  TFileFacts facts;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    facts.NameTooLong = errno == ENAMETOOLONG;
    return facts;
  }
  facts.Found = true;
  facts.Regular = S_ISREG(status.st_mode);
  facts.Size = static_cast<std::int64_t>(status.st_size);
  return facts;
}

}  // namespace chipfeed::upload
