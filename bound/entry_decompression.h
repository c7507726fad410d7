#pragma once

#include <cstdint>

namespace chipfeed::bound {

class TMemoryStream;

inline constexpr std::size_t kInflateTransferSize = 65536;

// Replaces Data by exactly unpackedLength bytes inflated from the zlib stream it holds,
// positioned at 0. Content past unpackedLength is not read. Compressed data that ends
// before unpackedLength bytes came out raises EBXDecompressError; corrupt data raises
// EBXCompressError. Data is unchanged on failure. Memory grows only with the bytes that
// actually come out, never up front from unpackedLength.
void InflateEntryData(std::int64_t unpackedLength, TMemoryStream& data);

// Replaces Data by its zlib stream at the given level (1..9), positioned at 0.
void DeflateEntryData(int level, TMemoryStream& data);

}  // namespace chipfeed::bound
