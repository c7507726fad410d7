#pragma once
// A fixed-size first-in first-out store of bytes: the port's receive ring and its output
// buffer. Not synchronised; its owner guards it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chipfeed::port {

class TByteRing {
 public:
  explicit TByteRing(std::size_t capacity);

  std::size_t Capacity() const { return m_data.size(); }
  std::size_t Size() const { return m_size; }
  std::size_t Room() const { return m_data.size() - m_size; }
  bool Empty() const { return m_size == 0; }

  // Appends as many of the bytes as fit; returns how many did.
  std::size_t Push(const std::uint8_t* bytes, std::size_t count);
  // Copies up to `count` of the oldest bytes without removing them; returns how many.
  std::size_t Peek(std::uint8_t* out, std::size_t count) const;
  // Removes up to `count` of the oldest bytes; returns how many went.
  std::size_t Drop(std::size_t count);
  // Removes the oldest byte; the ring must not be empty.
  std::uint8_t PopFront();
  void Clear();

  // For moving bytes without a copy (a read(2) straight into the ring, a write(2) straight
  // out of it): the longest contiguous free run after the newest byte, which Commit then
  // counts as filled; and the longest contiguous run of the oldest bytes.
  std::span<std::uint8_t> FreeRun();
  void Commit(std::size_t count);
  std::span<const std::uint8_t> DataRun() const;

 private:
  std::vector<std::uint8_t> m_data;
  std::size_t m_head = 0;  // index of the oldest byte
  std::size_t m_size = 0;
};

}  // namespace chipfeed::port
