/*
 * Builds position, size and exact-count reads and writes from the three virtual calls Read, Write
 * and Seek.
 */
#include "bound/stream.h"

#include "bound/stream_errors.h"

namespace chipfeed::bound {

std::uint64_t TStream::Position() { return Seek(0, TSeekOrigin::Current); }

void TStream::SetPosition(std::uint64_t position) { Seek(static_cast<std::int64_t>(position), TSeekOrigin::Beginning); }

std::uint64_t TStream::Size() {
  // Size seeks to the end and back again, so it needs a seekable stream and keeps the caller's
  // position.
  const std::uint64_t saved = Position();
  const std::uint64_t size = Seek(0, TSeekOrigin::End);
  SetPosition(saved);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) {
    throw EReadError();
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw EWriteError();
  }
}

}  // namespace chipfeed::bound
