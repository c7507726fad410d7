/*
 * Keeps the bytes in a fixed vector as an index of the oldest byte plus a count, so the newest
 * byte sits at (head + size) modulo capacity. A run that crosses the end of storage is copied in
 * two pieces. Push, Peek and Drop are clamped to Room or Size. FreeRun pairs with Commit and
 * DataRun pairs with Drop to move bytes without an extra copy.
 */
#include "port/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace chipfeed::port {

TByteRing::TByteRing(std::size_t capacity) : m_data(capacity) {}

std::size_t TByteRing::Push(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t n = std::min(count, Room());
  // With capacity 8, head 6 and size 3, the tail is (6 + 3) % 8 = 1.
  const std::size_t tail = (m_head + m_size) % m_data.size();
  // The first piece runs up to the end of storage and the rest goes to index 0. With capacity 8,
  // tail 6 and n 5, that is 2 bytes at 6 and 3 at 0.
  const std::size_t first = std::min(n, m_data.size() - tail);
  std::memcpy(m_data.data() + tail, bytes, first);
  std::memcpy(m_data.data(), bytes + first, n - first);
  m_size += n;
  return n;
}

std::size_t TByteRing::Peek(std::uint8_t* out, std::size_t count) const {
  const std::size_t n = std::min(count, m_size);
  const std::size_t first = std::min(n, m_data.size() - m_head);
  std::memcpy(out, m_data.data() + m_head, first);
  std::memcpy(out + first, m_data.data(), n - first);
  return n;
}

std::size_t TByteRing::Drop(std::size_t count) {
  const std::size_t n = std::min(count, m_size);
  m_head = (m_head + n) % m_data.size();
  m_size -= n;
  return n;
}

std::uint8_t TByteRing::PopFront() {
  const std::uint8_t byte = m_data[m_head];
  Drop(1);
  return byte;
}

std::span<std::uint8_t> TByteRing::FreeRun() {
  const std::size_t tail = (m_head + m_size) % m_data.size();
  // The run stops at the end of storage even when the room wraps past it, so a caller commits and
  // then asks again for the remainder.
  const std::size_t run = std::min(Room(), m_data.size() - tail);
  return {m_data.data() + tail, run};
}

void TByteRing::Commit(std::size_t count) { m_size += std::min(count, Room()); }

std::span<const std::uint8_t> TByteRing::DataRun() const {
  const std::size_t run = std::min(m_size, m_data.size() - m_head);
  return {m_data.data() + m_head, run};
}

void TByteRing::Clear() {
  m_head = 0;
  m_size = 0;
}

}  // namespace chipfeed::port
