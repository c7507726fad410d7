#pragma once
// What the settings file needs from the file system, once per system:
// settings_file_posix.cpp (stat(2), access(2), open(2)) and settings_file_win32.cpp (file
// attributes, CreateFileW).

#include <cstdint>
#include <filesystem>
#include <string>

namespace chipfeed::app {

struct TFileLook {
  enum class TState {
    Missing,     // nothing at the name, or a part of the path is missing
    Unreadable,  // the system could not even look; Reason says why
    NotAFile,    // a folder, a FIFO, a device; Reason says which
    File,        // a plain file, or a link to one
  };
  TState State = TState::Missing;
  std::string Reason{};
  bool ReadOnly = false;    // of a file: it is meant to stay as it is, or cannot be written
  std::uintmax_t Size = 0;  // of a file
};

// Looks at what is at `path` without opening it: opening is not safe before it is known to
// be a file (a FIFO blocks until someone writes into it, a device may act on being opened).
TFileLook LookAtFile(const std::filesystem::path& path);

enum class TFileRead { Read, NotRegular, TooLarge, Failed };

// Reads the file at `path` whole, at most kMaxSettingsFileSize bytes; `error` says why it
// could not. The name was looked at before, but something else may have been put there
// since: the open does not wait (a FIFO would hold the start-up for ever) and what was opened
// is checked again.
TFileRead ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

}  // namespace chipfeed::app
