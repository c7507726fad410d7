#pragma once

#include "bound/stream.h"

#include <zlib.h>
#include <memory>
#include <vector>

namespace chipfeed::bound {

// Pulls compressed bytes from a source stream through zlib.
class TCustomZlibStream : public TStream {
 public:
  static constexpr std::size_t kInputBufferSize = 65536;

 protected:
  explicit TCustomZlibStream(TStream& source);

  TStream& m_source;
  std::uint64_t m_sourcePosition = 0;  // where the next read of compressed bytes continues
  z_stream m_zStream{};
  std::vector<std::uint8_t> m_input;
};

// Inflates a zlib stream (RFC 1950). Raw deflate data is refused by the header check.
// Reading ends, without touching the source again, once the zlib stream is complete; bytes
// after it are left alone.
class TDecompressionStream : public TCustomZlibStream {
 public:
  explicit TDecompressionStream(TStream& source);
  ~TDecompressionStream() override;
  TDecompressionStream(const TDecompressionStream&) = delete;
  TDecompressionStream& operator=(const TDecompressionStream&) = delete;

  // Returns fewer than count bytes only when the compressed data has ended.
  std::size_t Read(void* buffer, std::size_t count) override;
  // Always raises EBXDecompressError: the stream only reads.
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Only a query of the position (bytes produced so far) is possible.
  std::uint64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

  bool StreamEnded() const noexcept { return m_streamEnded; }

 private:
  bool m_streamEnded = false;
};

}  // namespace chipfeed::bound
