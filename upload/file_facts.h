#pragma once
// What the upload asks the system about a file before it is sent, following links, once per
// system: file_facts_posix.cpp (stat(2)) and file_facts_win32.cpp (the file's attributes).

#include <cstdint>
#include <string>

namespace chipfeed::upload {

struct TFileFacts {
  bool Found = false;        // the system could look at it
  bool NameTooLong = false;  // the system refused the path as too long (never Found then)
  bool Regular = false;      // a plain file
  std::int64_t Size = 0;     // as the system gives it
};

// `path` is the file system's bytes (UTF-8 on Windows).
TFileFacts LookUpFile(const std::string& path);

}  // namespace chipfeed::upload
