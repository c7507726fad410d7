/*
 * Declares Blowfish and where its key schedule sits in TCipher's storage: the four 256-word
 * S-boxes first, then the 18-word P array.
 */
#pragma once

#include "bound/cipher.h"

namespace chipfeed::bound {

// Blowfish with the byte order of its published test vectors (each half of a block is a
// big-endian 32-bit word).
class TCipher_Blowfish : public TCipher {
 public:
  static constexpr std::size_t kBlockSize = 8;
  static constexpr std::size_t kMaxKeySize = 56;
  static constexpr std::size_t kSBoxCount = 4;
  static constexpr std::size_t kSBoxWords = 256;
  static constexpr std::size_t kPArrayWords = 18;
  // (4 * 256 + 18) * 4 = 4168 bytes of 32-bit words.
  static constexpr std::size_t kScheduleSize = (kSBoxCount * kSBoxWords + kPArrayWords) * 4;

  TCipher_Blowfish();
  static TCipherContext CipherContext();

  void Init(const std::uint8_t* key, std::size_t size, const std::uint8_t* vector) override;
  void EncryptBlock(std::uint8_t* block) override;
  void DecryptBlock(std::uint8_t* block) override;
  const char* ClassName() const override { return "TCipher_Blowfish"; }

 private:
  std::uint32_t Feistel(std::uint32_t x) const noexcept;
  void EncryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept;
  std::uint32_t* SBox(std::size_t box) noexcept { return Schedule() + box * kSBoxWords; }
  // P starts at word 1024, right after the last S-box, so SBox needs box below kSBoxCount to stay
  // out of P.
  std::uint32_t* PArray() noexcept { return Schedule() + kSBoxCount * kSBoxWords; }
  const std::uint32_t* PArray() const noexcept { return Schedule() + kSBoxCount * kSBoxWords; }
};

}  // namespace chipfeed::bound
