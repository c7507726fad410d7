/*
 * Converts an entry's bytes between a zlib stream and plain form inside one TMemoryStream.
 * InflateEntryData checks the declared length, pulls that many bytes through a
 * TDecompressionStream in transfer-sized pieces into a separate stream, and only then swaps those
 * bytes into data. DeflateEntryData compresses the whole buffer in one compress2 call into a
 * worst-case-sized vector and swaps in the trimmed result.
 */
#include "bound/entry_decompression.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/decompression_stream.h"
#include "bound/memory_stream.h"

#include <zlib.h>
#include <algorithm>
#include <limits>
#include <vector>

namespace chipfeed::bound {

void InflateEntryData(std::int64_t unpackedLength, TMemoryStream& data) {
  if (unpackedLength < 0 || unpackedLength > format::kMaxUnpackedLength) {
    throw EBXDecompressError(Z_DATA_ERROR, "The unpacked length of the file entry (" + std::to_string(unpackedLength) +
                                               ") is out of range.");
  }
  TMemoryStream output;
  // Rewinds so the inflater starts at the first compressed byte.
  data.SetPosition(0);
  {
    TDecompressionStream inflater(data);
    std::vector<std::uint8_t> transfer(kInflateTransferSize);
    auto remaining = static_cast<std::uint64_t>(unpackedLength);
    while (remaining > 0) {
      // Asks for a full buffer or whatever is left: for 100000 bytes the reads ask for 65536, then
      // 34464.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, transfer.size()));
      const std::size_t got = inflater.Read(transfer.data(), want);
      output.WriteBuffer(transfer.data(), got);
      // A short read means the compressed data ran out; the bytes taken so far sit only in output,
      // which is dropped with the throw.
      if (got < want) {
        throw EBXDecompressError(
            Z_BUF_ERROR, "The compressed data of the file entry ends after " + std::to_string(output.Length()) +
                             " bytes, before its unpacked length of " + std::to_string(unpackedLength) + " bytes.");
      }
      remaining -= got;
    }
  }
  // Moved, not copied: a copy would hold the whole entry twice at its largest.
  data.Adopt(output.TakeBytes());
}

void DeflateEntryData(int level, TMemoryStream& data) {
  if (level < 1 || level > 9) {
    throw EBXCompressError(Z_STREAM_ERROR, "The compression level must lie between 1 and 9.");
  }
  const std::size_t length = data.Length();
  // uLong may be narrower than size_t, and the casts below would otherwise cut the length.
  if (length > std::numeric_limits<uLong>::max()) {
    throw EBXCompressError(Z_MEM_ERROR, "The file entry is too large to compress.");
  }
  uLongf packedLength = compressBound(static_cast<uLong>(length));
  std::vector<std::uint8_t> packed(packedLength);
  const int result = compress2(packed.data(), &packedLength, data.Memory(), static_cast<uLong>(length), level);
  if (result != Z_OK) {
    throw EBXCompressError(result);
  }
  // compress2 stores the real packed size in packedLength, which is at most the compressBound size
  // the vector was made with.
  packed.resize(packedLength);
  data.Adopt(std::move(packed));
}

}  // namespace chipfeed::bound
