#pragma once
// What TSourceFile needs from the system, once per system: source_file_posix.cpp (open(2),
// fstat(2), pread(2)) and source_file_win32.cpp (CreateFileW, GetFileInformationByHandle,
// ReadFile at an offset).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/source_file.h"

namespace chipfeed::protocol {

// What the system says about an open file. A write, a truncation or a replacement in place
// shows in the size, the modification time or the identity between two looks.
struct TFileVersion {
  bool Regular = false;  // a plain file; nothing below is set otherwise
  std::int64_t Size = 0;
  std::uint64_t Device = 0;
  std::uint64_t Identity = 0;  // of the file on its device
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedFraction = 0;  // in the system's finest unit
  // The modification time in the packed date-time form of FAT directory entries (local time).
  std::int32_t PackedDate = 0;
};

bool SameVersion(const TFileVersion& before, const TFileVersion& after);

class TOpenFile {
 public:
  virtual ~TOpenFile() = default;
  // 0 or the I/O result of the failure.
  virtual int Look(TFileVersion& version) const = 0;
  // Reads at `offset`, retrying what the system asks to be retried; no bytes at the end.
  virtual TSourceFile::TReadResult Read(void* buffer, std::size_t count, std::int64_t offset) = 0;
};

// Opens `path` (no zero byte in it) for reading the image; the open does not wait, whatever
// the path names (a FIFO given by mistake). A path longer than kMaxPathLength is refused as a
// name too long. Nothing, with `io` set to the I/O result, when it cannot be opened.
std::unique_ptr<TOpenFile> OpenForImage(const std::string& path, int& io);

}  // namespace chipfeed::protocol
