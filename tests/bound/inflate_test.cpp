/*
 * Tests InflateEntryData, which replaces a stream's zlib data with exactly the requested number of
 * unpacked bytes. It also tests TDecompressionStream, which InflateEntryData reads through, and
 * DeflateEntryData. Input comes from zlib itself via Zlib, so the reader is checked against a
 * writer that is independent of it. BadStreams lists faulty inputs together with the exception and
 * zlib code each must raise: EBXCompressError for data that zlib rejects as malformed,
 * EBXDecompressError for the rest. After any failure the stream must hold its stored bytes
 * unchanged.
 */
#include "bound/bound_exceptions.h"
#include "bound/decompression_stream.h"
#include "bound/entry_decompression.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace chipfeed::bound::test {
namespace {

// Compresses with zlib directly, not through the project's own deflate helper.
Bytes Zlib(const Bytes& plain, int windowBits = MAX_WBITS, int level = 6) {
  z_stream stream{};
  // windowBits selects the wrapper by zlib's rules: MAX_WBITS gives a zlib header, a negative
  // value gives raw deflate, and adding 16 gives gzip.
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives enough room for one Z_FINISH call to finish. That is why Z_STREAM_END is
  // expected from a single deflate.
  Bytes out(deflateBound(&stream, plain.size()));
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // This trims the buffer to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Half random, half repeated, so the data neither vanishes nor stays the same size.
Bytes SampleContent(std::size_t length, std::uint32_t seed) {
  Bytes content = RandomBytes(length, seed);
  for (std::size_t i = 0; i < length; i += 2) {
    // Even positions get i/512. For example, positions 0 to 511 hold 0 and position 1024 holds 2,
    // which leaves compressible runs between random odd bytes.
    content[i] = static_cast<std::uint8_t>(i / 512);
  }
  return content;
}

TEST(InflateTest, ProducesExactlyTheUnpackedLength) {
  // Around the 64 KiB transfer and input buffers.
  for (const std::size_t length : {1u, 1000u, 65535u, 65536u, 65537u, 3u * 65536u, 200000u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes plain = SampleContent(length, static_cast<std::uint32_t>(length));
    TMemoryStream data(Zlib(plain));
    InflateEntryData(static_cast<std::int64_t>(length), data);
    EXPECT_EQ(Content(data), plain);
    EXPECT_EQ(data.Position(), 0u);
  }
}

TEST(InflateTest, ZeroLengthGivesEmptyEntryWhateverTheData) {
  TMemoryStream data(ToBytes("not even zlib"));
  // The call does not raise although the data is not zlib, so nothing is decoded when the length
  // is 0.
  InflateEntryData(0, data);
  EXPECT_EQ(data.Length(), 0u);
}

TEST(InflateTest, ShorterUnpackedLengthGivesThePrefix) {
  const Bytes plain = SampleContent(100000, 4);
  TMemoryStream data(Zlib(plain));
  // Output stops at the requested length, and the unread rest of the stream raises no error.
  InflateEntryData(70000, data);
  EXPECT_EQ(Content(data), Bytes(plain.begin(), plain.begin() + 70000));
}

TEST(InflateTest, BytesAfterTheStreamAreIgnoredWhenLengthIsReached) {
  const Bytes plain = SampleContent(5000, 5);
  Bytes stored = Zlib(plain);
  const Bytes trailing = RandomBytes(300, 6);
  stored.insert(stored.end(), trailing.begin(), trailing.end());
  TMemoryStream data(stored);
  // Junk after a complete stream is ignored once 5000 bytes have come out.
  InflateEntryData(5000, data);
  EXPECT_EQ(Content(data), plain);
}

struct TBadStream {
  const char* What;
  Bytes Stored;
  std::int64_t UnpackedLength;
  bool Corrupt;  // EBXCompressError ("error") rather than EBXDecompressError
  int ErrorCode;
};

std::vector<TBadStream> BadStreams() {
  const Bytes plain = SampleContent(100000, 7);
  const Bytes good = Zlib(plain);
  std::vector<TBadStream> cases;

  // Both wrappers fail the zlib header check, which zlib reports as Z_DATA_ERROR.
  cases.push_back({"raw deflate without zlib header", Zlib(plain, -MAX_WBITS), 100000, true, Z_DATA_ERROR});
  cases.push_back({"gzip wrapper", Zlib(plain, MAX_WBITS + 16), 100000, true, Z_DATA_ERROR});

  Bytes badChecksum = good;
  // A zlib stream ends with its 4-byte Adler-32, so flipping the last byte breaks the checksum.
  badChecksum.back() ^= 0xFF;
  cases.push_back({"wrong Adler-32", badChecksum, 100000, true, Z_DATA_ERROR});

  cases.push_back({"truncated stream", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), 100000,
                   false, Z_BUF_ERROR});
  cases.push_back({"empty stored data", Bytes{}, 10, false, Z_BUF_ERROR});
  // The data is a valid stream, but it holds one byte fewer than asked for.
  cases.push_back({"unpacked length beyond the content", good, 100001, false, Z_BUF_ERROR});

  Bytes withTrailing = good;
  const Bytes junk = RandomBytes(70000, 8);
  withTrailing.insert(withTrailing.end(), junk.begin(), junk.end());
  // Trailing junk does not stand in for missing content: 150000 bytes are asked for, but the
  // stream holds 100000.
  cases.push_back({"bytes after the stream, length beyond the content", withTrailing, 150000, false, Z_BUF_ERROR});

  // This is the largest signed 32-bit length, asked of a stream that holds one byte.
  cases.push_back({"huge unpacked length from a tiny stream", Zlib(ToBytes("x")), 0x7FFFFFFF, false, Z_BUF_ERROR});
  // A negative length raises EBXDecompressError with Z_DATA_ERROR.
  cases.push_back({"negative unpacked length", good, -1, false, Z_DATA_ERROR});

  // A stream that asks for a preset dictionary: header FDICT bit set.
  z_stream stream{};
  deflateInit(&stream, 6);
  const Bytes dictionary = ToBytes("dictionary");
  // Because a dictionary is set, the header gets the FDICT bit, and inflate answers with
  // Z_NEED_DICT.
  deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
  Bytes withDictionary(1000);
  const Bytes small = ToBytes("dictionary dictionary dictionary");
  stream.next_in = const_cast<Bytef*>(small.data());
  stream.avail_in = static_cast<uInt>(small.size());
  stream.next_out = withDictionary.data();
  stream.avail_out = static_cast<uInt>(withDictionary.size());
  deflate(&stream, Z_FINISH);
  withDictionary.resize(stream.total_out);
  deflateEnd(&stream);
  cases.push_back({"preset dictionary", withDictionary, static_cast<std::int64_t>(small.size()), true, Z_NEED_DICT});
  return cases;
}

TEST(InflateTest, BadStreamsRaiseAndLeaveDataUnchanged) {
  for (const TBadStream& bad : BadStreams()) {
    SCOPED_TRACE(bad.What);
    TMemoryStream data(bad.Stored);
    try {
      InflateEntryData(bad.UnpackedLength, data);
      // ADD_FAILURE is used rather than FAIL because FAIL would return from the test and skip the
      // remaining cases.
      ADD_FAILURE() << "no exception";
    } catch (const EBXCompressError& error) {
      EXPECT_TRUE(bad.Corrupt) << error.what();
      // The malformed-data error carries only the word "error". The other exception class must
      // explain itself at greater length.
      EXPECT_STREQ(error.what(), "error");
      EXPECT_EQ(error.ErrorCode(), bad.ErrorCode);
    } catch (const EBXDecompressError& error) {
      EXPECT_FALSE(bad.Corrupt) << error.what();
      EXPECT_EQ(error.ErrorCode(), bad.ErrorCode);
      EXPECT_GT(std::string(error.what()).size(), 20u) << "message should say what is wrong";
    }
    EXPECT_EQ(Content(data), bad.Stored);
  }
}

TEST(DecompressionStreamTest, StopsAtStreamEndAndGivesBackUnusedInput) {
  const Bytes plain = SampleContent(3000, 9);
  const Bytes packed = Zlib(plain);
  Bytes stored = packed;
  const Bytes trailing = ToBytes("TRAILING");
  stored.insert(stored.end(), trailing.begin(), trailing.end());
  TMemoryStream source(stored);
  {
    TDecompressionStream stream(source);
    Bytes out(10000);
    EXPECT_EQ(stream.Read(out.data(), out.size()), plain.size());
    EXPECT_TRUE(stream.StreamEnded());
    EXPECT_EQ(stream.Read(out.data(), out.size()), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3000), plain);
  }
  // Once the stream is gone, the source stands right after the compressed bytes, and the trailing
  // text is left unread.
  EXPECT_EQ(source.Position(), packed.size());
}

TEST(DecompressionStreamTest, ContinuesWhereItStoppedAfterOtherReadsOfTheSource) {
  const Bytes plain = SampleContent(200000, 10);
  TMemoryStream source(Zlib(plain));
  TDecompressionStream stream(source);
  Bytes out(plain.size());
  ASSERT_EQ(stream.Read(out.data(), 1000), 1000u);
  // Moving the source between reads does not disturb the stream: the second read continues the
  // same output.
  source.SetPosition(0);
  ASSERT_EQ(stream.Read(out.data() + 1000, out.size() - 1000), out.size() - 1000);
  EXPECT_EQ(out, plain);
}

TEST(DecompressionStreamTest, WritingIsAnInvalidOperation) {
  TMemoryStream source(Zlib(ToBytes("abc")));
  TDecompressionStream stream(source);
  try {
    stream.Write("x", 1);
    FAIL() << "no exception";
  } catch (const EBXDecompressError& error) {
    EXPECT_STREQ(error.what(), "Invalid stream operation");
  }
}

TEST(DeflateTest, RoundTripAtEveryLevel) {
  const Bytes plain = SampleContent(70000, 11);
  for (int level = 1; level <= 9; ++level) {
    TMemoryStream data(plain);
    DeflateEntryData(level, data);
    // Each level from 1 to 9 must shrink this data and round-trip it.
    EXPECT_LT(data.Length(), plain.size()) << "level " << level;
    InflateEntryData(static_cast<std::int64_t>(plain.size()), data);
    EXPECT_EQ(Content(data), plain) << "level " << level;
  }
  TMemoryStream data(plain);
  // Levels 0 and 10 are refused with EBXCompressError.
  EXPECT_THROW(DeflateEntryData(0, data), EBXCompressError);
  EXPECT_THROW(DeflateEntryData(10, data), EBXCompressError);
}

}  // namespace
}  // namespace chipfeed::bound::test
