#pragma once
// The file being sent, read whole into memory when it is opened. A transfer takes minutes,
// and a build may write, truncate or replace the file meanwhile; taking the image at once
// means that a transfer sends one whole version of the file, whatever happens to it
// afterwards, and that nothing holds the file while the target is busy. (On Windows the file
// is opened so that others may read it, but not change it, while it is read.) Failures come
// back as the run-time I/O result numbers (2 file not found, 3 path not found, 5 access
// denied, ...), so that the codes a transfer reports mean the same thing on every platform.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chipfeed::protocol {

// Firmware images are small; a larger file is refused rather than held in memory.
inline constexpr std::int64_t kMaxImageSize = std::int64_t{64} * 1024 * 1024;

// The longest path the system opens, without the terminating zero that PATH_MAX counts: in
// bytes, on Windows in the UTF-16 units of its file names (MAX_PATH). A longer one is refused
// as too long, never shortened: a shortened path may name another file.
#ifdef PATH_MAX
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;
#else
inline constexpr std::size_t kMaxPathLength = 4095;
#endif

// The file while TSourceFile::Open reads it, as the system holds it (source_file_system.h).
class TOpenFile;

class TSourceFile {
 public:
  struct TReadResult {
    int IoResult = 0;       // 0 or the I/O result of the failure
    std::size_t Count = 0;  // bytes copied; fewer than asked only at the end of the image
  };

  TSourceFile() = default;
  virtual ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  // Reads the whole file; returns 0 or the I/O result. Only plain files can be sent; anything
  // else is refused as access denied, the answer a directory gets on the original platform.
  // A file larger than kMaxImageSize is refused as not enough memory; a path longer than
  // kMaxPathLength as a name too long. A file that ends before its size, or whose size, time
  // or identity changes while it is read, is a read beyond its end (100): what was read is not
  // one version of it.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_open; }

  std::int64_t Size() const { return static_cast<std::int64_t>(m_image.size()); }
  // Modification time in the packed date-time form of FAT directory entries (local time).
  std::int32_t PackedDate() const { return m_packedDate; }

  // Copies from the image taken at Open.
  TReadResult ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;

 protected:
  // One read of the image at Open, at `offset` of the file: the bytes read, none at its end.
  // Tests derive to change the file beneath them or to make it end early.
  virtual TReadResult ReadImage(TOpenFile& file, void* buffer, std::size_t count, std::int64_t offset);

 private:
  int ReadWhole(TOpenFile& file, std::int64_t size);

  std::vector<std::uint8_t> m_image;
  bool m_open = false;
  std::int32_t m_packedDate = 0;
};

}  // namespace chipfeed::protocol
