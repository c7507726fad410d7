#pragma once

#include <cstddef>
#include <cstdint>

namespace chipfeed::bound {

enum class TSeekOrigin { Beginning, Current, End };

// The minimal abstract stream the container code is written against.
class TStream {
 public:
  virtual ~TStream() = default;

  // Return the number of bytes moved; fewer than count only at the end of the data.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::uint64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::uint64_t Position();
  void SetPosition(std::uint64_t position);
  std::uint64_t Size();

  // All or nothing: fewer bytes raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
};

}  // namespace chipfeed::bound
