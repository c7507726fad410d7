#pragma once

#include "bound/stream.h"

#include <cstdint>
#include <span>
#include <vector>

namespace chipfeed::bound {

// A growable byte buffer with a position. Writing past the end extends it.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> data);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

  // Keeps the position, even when it now lies past the end.
  void SetSize(std::size_t size);
  void Clear();

  std::uint8_t* Memory() noexcept { return m_data.data(); }
  const std::uint8_t* Memory() const noexcept { return m_data.data(); }
  std::size_t Length() const noexcept { return m_data.size(); }
  std::span<const std::uint8_t> Bytes() const noexcept { return m_data; }
  std::vector<std::uint8_t> TakeBytes();
  // Replaces the content by bytes without copying them, positioned at 0: a result built
  // in a buffer of its own takes the place of the input instead of being copied over it.
  void Adopt(std::vector<std::uint8_t> bytes) noexcept;

 private:
  std::vector<std::uint8_t> m_data;
  std::size_t m_position = 0;
};

}  // namespace chipfeed::bound
