#include "bound/decompression_stream.h"

#include "bound/bound_exceptions.h"

#include <limits>

namespace chipfeed::bound {

namespace {

const char kInvalidOperation[] = "Invalid stream operation";

}  // namespace

TCustomZlibStream::TCustomZlibStream(TStream& source)
    : m_source(source), m_sourcePosition(source.Position()), m_input(kInputBufferSize) {}

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
  const int result = inflateInit(&m_zStream);
  if (result != Z_OK) {
    throw EBXDecompressError(result);
  }
}

TDecompressionStream::~TDecompressionStream() {
  // Hand the compressed bytes that were read ahead but not used back to the source.
  try {
    m_source.Seek(-static_cast<std::int64_t>(m_zStream.avail_in), TSeekOrigin::Current);
  } catch (...) {
    // A source that cannot seek back only loses its read-ahead; nothing to report from here.
  }
  inflateEnd(&m_zStream);
}

std::size_t TDecompressionStream::Read(void* buffer, std::size_t count) {
  // zlib counts room in 32 bits; callers here never ask for more in one read.
  if (count > std::numeric_limits<uInt>::max()) {
    count = std::numeric_limits<uInt>::max();
  }
  if (m_streamEnded || count == 0) {
    return 0;
  }
  m_zStream.next_out = static_cast<Bytef*>(buffer);
  m_zStream.avail_out = static_cast<uInt>(count);
  if (m_source.Position() != m_sourcePosition) {
    m_source.SetPosition(m_sourcePosition);
  }

  while (m_zStream.avail_out > 0) {
    if (m_zStream.avail_in == 0) {
      const std::size_t got = m_source.Read(m_input.data(), m_input.size());
      if (got == 0) {
        break;
      }
      m_zStream.next_in = m_input.data();
      m_zStream.avail_in = static_cast<uInt>(got);
      m_sourcePosition = m_source.Position();
    }
    const int result = inflate(&m_zStream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      m_streamEnded = true;
      break;
    }
    // A stream that wants a preset dictionary can never make progress here.
    if (result < 0 || result == Z_NEED_DICT) {
      throw EBXCompressError(result);
    }
  }
  return count - m_zStream.avail_out;
}

std::size_t TDecompressionStream::Write(const void*, std::size_t) { throw EBXDecompressError(0, kInvalidOperation); }

std::uint64_t TDecompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::Current) {
    return m_zStream.total_out;
  }
  throw EBXDecompressError(0, kInvalidOperation);
}

}  // namespace chipfeed::bound
