#include "bound/memory_stream.h"

#include "bound/stream_errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace chipfeed::bound {

TMemoryStream::TMemoryStream(std::vector<std::uint8_t> data) : m_Data(std::move(data)) {}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (m_Position >= m_Data.size()) {
    return 0;
  }
  const std::size_t moved = std::min(count, m_Data.size() - m_Position);
  std::memcpy(buffer, m_Data.data() + m_Position, moved);
  m_Position += moved;
  return moved;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) {
    return 0;
  }
  const std::size_t end = m_Position + count;
  if (end < m_Position) {
    throw EWriteError();
  }
  if (end > m_Data.size()) {
    m_Data.resize(end);
  }
  std::memcpy(m_Data.data() + m_Position, buffer, count);
  m_Position = end;
  return count;
}

std::uint64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::Beginning: base = 0; break;
    case TSeekOrigin::Current: base = static_cast<std::int64_t>(m_Position); break;
    case TSeekOrigin::End: base = static_cast<std::int64_t>(m_Data.size()); break;
  }
  const std::int64_t target = base + offset;
  m_Position = target < 0 ? 0 : static_cast<std::size_t>(target);
  return m_Position;
}

void TMemoryStream::SetSize(std::size_t size) { m_Data.resize(size); }

void TMemoryStream::Clear() {
  m_Data.clear();
  m_Data.shrink_to_fit();
  m_Position = 0;
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
  std::vector<std::uint8_t> taken = std::move(m_Data);
  m_Data.clear();
  m_Position = 0;
  return taken;
}

void TMemoryStream::Adopt(std::vector<std::uint8_t> bytes) noexcept {
  m_Data = std::move(bytes);
  m_Position = 0;
}

}  // namespace chipfeed::bound
