#include "bound/decompression_stream.h"

#include "bound/bound_exceptions.h"

#include <limits>

namespace chipfeed::bound {

namespace {

const char kInvalidOperation[] = "Invalid stream operation";

}  // namespace

TCustomZlibStream::TCustomZlibStream(TStream& source)
    : m_Source(source), m_SourcePosition(source.Position()), m_Input(kInputBufferSize) {}

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
  const int result = inflateInit(&m_ZStream);
  if (result != Z_OK) {
    throw EBXDecompressError(result);
  }
}

TDecompressionStream::~TDecompressionStream() {
  // Hand the compressed bytes that were read ahead but not used back to the source.
  try {
    m_Source.Seek(-static_cast<std::int64_t>(m_ZStream.avail_in), TSeekOrigin::Current);
  } catch (...) {
    // A source that cannot seek back only loses its read-ahead; nothing to report from here.
  }
  inflateEnd(&m_ZStream);
}

std::size_t TDecompressionStream::Read(void* buffer, std::size_t count) {
  // zlib counts room in 32 bits; callers here never ask for more in one read.
  if (count > std::numeric_limits<uInt>::max()) {
    count = std::numeric_limits<uInt>::max();
  }
  if (m_StreamEnded || count == 0) {
    return 0;
  }
  m_ZStream.next_out = static_cast<Bytef*>(buffer);
  m_ZStream.avail_out = static_cast<uInt>(count);
  if (m_Source.Position() != m_SourcePosition) {
    m_Source.SetPosition(m_SourcePosition);
  }

  while (m_ZStream.avail_out > 0) {
    if (m_ZStream.avail_in == 0) {
      const std::size_t got = m_Source.Read(m_Input.data(), m_Input.size());
      if (got == 0) {
        break;
      }
      m_ZStream.next_in = m_Input.data();
      m_ZStream.avail_in = static_cast<uInt>(got);
      m_SourcePosition = m_Source.Position();
    }
    const int result = inflate(&m_ZStream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      m_StreamEnded = true;
      break;
    }
    // A stream that wants a preset dictionary can never make progress here.
    if (result < 0 || result == Z_NEED_DICT) {
      throw EBXCompressError(result);
    }
  }
  return count - m_ZStream.avail_out;
}

std::size_t TDecompressionStream::Write(const void*, std::size_t) { throw EBXDecompressError(0, kInvalidOperation); }

std::uint64_t TDecompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::Current) {
    return m_ZStream.total_out;
  }
  throw EBXDecompressError(0, kInvalidOperation);
}

}  // namespace chipfeed::bound
