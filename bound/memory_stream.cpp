/*
 * Keeps a byte vector and a position shared by reading and writing. Read copies from the position
 * up to the end. Write overwrites bytes and grows the vector as needed. Seek can move the position
 * anywhere from 0 upward, including past the end.
 */
#include "bound/memory_stream.h"

#include "bound/stream_errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace chipfeed::bound {

TMemoryStream::TMemoryStream(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // A position at or past the end, which Seek or SetSize can leave behind, yields 0 bytes rather
  // than an error.
  if (m_position >= m_data.size()) {
    return 0;
  }
  const std::size_t moved = std::min(count, m_data.size() - m_position);
  std::memcpy(buffer, m_data.data() + m_position, moved);
  m_position += moved;
  return moved;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) {
    return 0;
  }
  const std::size_t end = m_position + count;
  // If position + count wraps around, the write cannot be addressed and is refused.
  if (end < m_position) {
    throw EWriteError();
  }
  if (end > m_data.size()) {
    // After a seek past the end, resize fills the gap before the written bytes with zeros.
    m_data.resize(end);
  }
  std::memcpy(m_data.data() + m_position, buffer, count);
  m_position = end;
  return count;
}

std::uint64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::Beginning: base = 0; break;
    case TSeekOrigin::Current: base = static_cast<std::int64_t>(m_position); break;
    case TSeekOrigin::End: base = static_cast<std::int64_t>(m_data.size()); break;
  }
  const std::int64_t target = base + offset;
  // A negative target is clamped to 0: Seek(-5, Current) at position 3 gives 0. There is no upper
  // clamp.
  m_position = target < 0 ? 0 : static_cast<std::size_t>(target);
  return m_position;
}

void TMemoryStream::SetSize(std::size_t size) { m_data.resize(size); }

void TMemoryStream::Clear() {
  m_data.clear();
  // Releases the capacity as well, which clear alone would keep.
  m_data.shrink_to_fit();
  m_position = 0;
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
  std::vector<std::uint8_t> taken = std::move(m_data);
  // A moved-from vector is valid but not guaranteed to be empty, so clear makes Length 0 certain.
  m_data.clear();
  m_position = 0;
  return taken;
}

void TMemoryStream::Adopt(std::vector<std::uint8_t> bytes) noexcept {
  m_data = std::move(bytes);
  m_position = 0;
}

}  // namespace chipfeed::bound
