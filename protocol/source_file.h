#pragma once
// The file being sent, opened read-only and read by position. Failures come back as the
// run-time I/O result numbers (2 file not found, 3 path not found, 5 access denied, ...),
// so that the codes a transfer reports mean the same thing on every platform.

#include <cstddef>
#include <cstdint>

namespace chipfeed::protocol {

class TSourceFile {
 public:
  struct TReadResult {
    int IoResult = 0;       // 0 or the I/O result of the failure
    std::size_t Count = 0;  // bytes read; fewer than asked only at the end of the file
  };

  TSourceFile() = default;
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  // Returns 0 or the I/O result. Only plain files can be sent; anything else is refused as
  // access denied, the answer a directory gets on the original platform.
  int Open(const char* path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  std::int64_t Size() const { return m_size; }
  // Modification time in the packed date-time form of FAT directory entries (local time).
  std::int32_t PackedDate() const { return m_packedDate; }

  TReadResult ReadAt(std::int64_t offset, void* buffer, std::size_t count);

 private:
  int m_fd = -1;
  std::int64_t m_size = 0;
  std::int32_t m_packedDate = 0;
};

}  // namespace chipfeed::protocol
