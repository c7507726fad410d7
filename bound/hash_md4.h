/*
 * Declares the MD4 hash: a fixed 16-byte digest, processed in 64-byte blocks, with a partial block
 * buffered between Absorb calls.
 */
#pragma once

#include "bound/hash.h"

#include <array>
#include <cstdint>

namespace chipfeed::bound {

// MD4 as in RFC 1320.
class THash_MD4 : public THash {
 public:
  static constexpr std::size_t kDigestLength = 16;
  static constexpr std::size_t kBlockLength = 64;

  THash_MD4();
  ~THash_MD4() override;

  // Matches the THashClass signature, so it can stand for this hash class.
  static std::unique_ptr<THash> Create();

  void Reset() override;
  void Absorb(const void* data, std::size_t length) override;
  void Finish() override;
  std::uint8_t* Digest() override { return m_digest.data(); }
  std::size_t DigestLength() const override { return kDigestLength; }

 private:
  void TransformBlock(const std::uint8_t* block);

  std::array<std::uint32_t, 4> m_state{};
  std::array<std::uint8_t, kBlockLength> m_buffer{};
  // Stays below kBlockLength between calls.
  std::size_t m_buffered = 0;
  // Counts all bytes absorbed since Reset. Finish needs it for the length field.
  std::uint64_t m_totalBytes = 0;
  // Holds the result of the last Finish. It is zero before the first Finish.
  std::array<std::uint8_t, kDigestLength> m_digest{};
};

}  // namespace chipfeed::bound
