/*
 * Implements incremental MD4 hashing: Absorb splits input into 64-byte blocks, hashing whole ones
 * directly and keeping any tail in m_buffer, and Finish pads the tail with the message bit length,
 * hashes the last one or two blocks, writes the 16-byte digest and resets. The constructor runs
 * Reset, so Absorb can be called at once. After Finish the object is ready for a new message while
 * Digest keeps the previous result. The decoded message words of each block and the buffer are
 * wiped with SecureFill.
 */
#include "bound/hash_md4.h"

#include "bound/secure_wipe.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace chipfeed::bound {

namespace {

constexpr std::array<std::uint32_t, 4> kInitialState{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
constexpr std::uint32_t kRound2Constant = 0x5A827999u;
constexpr std::uint32_t kRound3Constant = 0x6ED9EBA1u;
constexpr std::uint8_t kPaddingFirstByte = 0x80;
constexpr std::size_t kLengthFieldOffset = 56;

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

constexpr int kRound1Shift[4] = {3, 7, 11, 19};
constexpr int kRound2Shift[4] = {3, 5, 9, 13};
constexpr int kRound3Shift[4] = {3, 9, 11, 15};
constexpr int kRound2Order[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr int kRound3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

}  // namespace

THash_MD4::THash_MD4() { Reset(); }

THash_MD4::~THash_MD4() {
  SecureFill(m_state.data(), sizeof m_state, 0);
  SecureFill(m_buffer.data(), sizeof m_buffer, 0);
  SecureFill(m_digest.data(), sizeof m_digest, 0);
}

std::unique_ptr<THash> THash_MD4::Create() { return std::make_unique<THash_MD4>(); }

void THash_MD4::Reset() {
  m_state = kInitialState;
  SecureFill(m_buffer.data(), sizeof m_buffer, 0);
  m_buffered = 0;
  m_totalBytes = 0;
}

void THash_MD4::TransformBlock(const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = block + 4 * i;
    // Bytes are read as little-endian words whatever the host's byte order: bytes 01 02 03 04 give
    // 0x04030201.
    x[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }

  // Word roles rotate a, b, c, d -> d, a, b, c after every step.
  std::uint32_t v[4] = {m_state[0], m_state[1], m_state[2], m_state[3]};
  // Worked example: at i = 1, a, b, c and d are v[3], v[0], v[1] and v[2]; at i = 4 they are back
  // to v[0] through v[3].
  for (int i = 0; i < 16; ++i) {
    std::uint32_t& a = v[(4 - i % 4) % 4];
    const std::uint32_t b = v[(5 - i % 4) % 4];
    const std::uint32_t c = v[(6 - i % 4) % 4];
    const std::uint32_t d = v[(7 - i % 4) % 4];
    // Additions wrap modulo 2^32 as unsigned arithmetic, which the rounds rely on.
    a = std::rotl(a + F(b, c, d) + x[i], kRound1Shift[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t& a = v[(4 - i % 4) % 4];
    const std::uint32_t b = v[(5 - i % 4) % 4];
    const std::uint32_t c = v[(6 - i % 4) % 4];
    const std::uint32_t d = v[(7 - i % 4) % 4];
    a = std::rotl(a + G(b, c, d) + x[kRound2Order[i]] + kRound2Constant, kRound2Shift[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t& a = v[(4 - i % 4) % 4];
    const std::uint32_t b = v[(5 - i % 4) % 4];
    const std::uint32_t c = v[(6 - i % 4) % 4];
    const std::uint32_t d = v[(7 - i % 4) % 4];
    a = std::rotl(a + H(b, c, d) + x[kRound3Order[i]] + kRound3Constant, kRound3Shift[i % 4]);
  }
  for (int i = 0; i < 4; ++i) {
    // The block's result is added to the chaining state rather than written over it.
    m_state[i] += v[i];
  }
  // Clears the decoded message words before the stack frame is left.
  SecureFill(x, sizeof x, 0);
}

void THash_MD4::Absorb(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Counted up front so Finish encodes every absorbed byte, including the tail still waiting in
  // m_buffer.
  m_totalBytes += length;
  if (m_buffered != 0) {
    // Tops up a partial block first. With 10 bytes buffered and 100 new, 54 complete the block and
    // 46 go on to the code below. With length 0 nothing is copied and the early return keeps the
    // buffer.
    const std::size_t take = std::min(length, kBlockLength - m_buffered);
    std::memcpy(m_buffer.data() + m_buffered, bytes, take);
    m_buffered += take;
    bytes += take;
    length -= take;
    if (m_buffered < kBlockLength) {
      return;
    }
    TransformBlock(m_buffer.data());
    m_buffered = 0;
  }
  // Whole blocks are hashed straight from the caller's memory, without copying them into m_buffer.
  for (; length >= kBlockLength; bytes += kBlockLength, length -= kBlockLength) {
    TransformBlock(bytes);
  }
  // Here m_buffered is 0, so the leftover (fewer than 64 bytes) starts a fresh buffer.
  if (length != 0) {
    std::memcpy(m_buffer.data(), bytes, length);
    m_buffered = length;
  }
}

void THash_MD4::Finish() {
  // The product wraps modulo 2^64 for inputs longer than 2^61 bytes.
  const std::uint64_t bitLength = m_totalBytes * 8;
  // Between calls m_buffered is below 64, so the marker byte always fits.
  m_buffer[m_buffered++] = kPaddingFirstByte;
  // The 8-byte length needs offsets 56 to 63. With 56 bytes buffered the marker makes 57, so this
  // block is zero-filled and hashed and the length goes into a block of zeros. With 55 buffered
  // the marker lands at offset 55 and one block is enough.
  if (m_buffered > kLengthFieldOffset) {
    std::memset(m_buffer.data() + m_buffered, 0, kBlockLength - m_buffered);
    TransformBlock(m_buffer.data());
    m_buffered = 0;
  }
  std::memset(m_buffer.data() + m_buffered, 0, kLengthFieldOffset - m_buffered);
  for (int i = 0; i < 8; ++i) {
    // The bit length is stored little-endian, with its low byte at offset 56.
    m_buffer[kLengthFieldOffset + i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
  }
  TransformBlock(m_buffer.data());
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Each state word is written out little-endian, state[0] first.
      m_digest[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (8 * j));
    }
  }
  // Clears the buffer and counters for the next message. m_digest is left as it is, so Digest
  // stays valid until the next Finish.
  Reset();
}

}  // namespace chipfeed::bound
