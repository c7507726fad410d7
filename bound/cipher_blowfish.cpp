/*
 * Implements Blowfish over TCipher's schedule storage. Init copies the initial tables into the
 * S-boxes and P array, mixes the key into P, then rebuilds every table by chained encryptions.
 * EncryptBlock and DecryptBlock run sixteen Feistel rounds over an 8-byte block's two big-endian
 * halves, using the schedule Init built.
 */
#include "bound/cipher_blowfish.h"

#include "bound/blowfish_initial_tables.h"
#include "bound/secure_wipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace chipfeed::bound {

namespace {

constexpr int kRounds = 16;

std::uint32_t LoadBigEndian(const std::uint8_t* p) noexcept {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void StoreBigEndian(std::uint8_t* p, std::uint32_t value) noexcept {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

TCipher_Blowfish::TCipher_Blowfish() : TCipher(CipherContext()) {}

TCipherContext TCipher_Blowfish::CipherContext() { return TCipherContext{kBlockSize, kMaxKeySize, kScheduleSize}; }

std::uint32_t TCipher_Blowfish::Feistel(std::uint32_t x) const noexcept {
  const std::uint32_t* s = Schedule();
  // Each byte of x, highest first, indexes its own 256-word S-box; the additions wrap modulo 2^32.
  return ((s[x >> 24] + s[kSBoxWords + ((x >> 16) & 0xFF)]) ^ s[2 * kSBoxWords + ((x >> 8) & 0xFF)]) +
         s[3 * kSBoxWords + (x & 0xFF)];
}

void TCipher_Blowfish::EncryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept {
  const std::uint32_t* p = PArray();
  std::uint32_t l = left ^ p[0];
  std::uint32_t r = right;
  // Each pass does two rounds, so eight passes give sixteen; the halves are swapped only once,
  // when left takes r.
  for (int k = 0; k < kRounds / 2; ++k) {
    r ^= p[2 * k + 1] ^ Feistel(l);
    l ^= p[2 * k + 2] ^ Feistel(r);
  }
  left = r ^ p[kRounds + 1];
  right = l;
}

void TCipher_Blowfish::EncryptBlock(std::uint8_t* block) {
  std::uint32_t left = LoadBigEndian(block);
  std::uint32_t right = LoadBigEndian(block + 4);
  EncryptWords(left, right);
  StoreBigEndian(block, left);
  StoreBigEndian(block + 4, right);
}

void TCipher_Blowfish::DecryptBlock(std::uint8_t* block) {
  const std::uint32_t* p = PArray();
  std::uint32_t l = LoadBigEndian(block) ^ p[kRounds + 1];
  std::uint32_t r = LoadBigEndian(block + 4);
  for (int k = kRounds / 2 - 1; k >= 0; --k) {
    r ^= p[2 * k + 2] ^ Feistel(l);
    l ^= p[2 * k + 1] ^ Feistel(r);
  }
  StoreBigEndian(block, r ^ p[0]);
  StoreBigEndian(block + 4, l);
}

void TCipher_Blowfish::Init(const std::uint8_t* key, std::size_t size, const std::uint8_t* vector) {
  WipeState();
  if (key == nullptr || size == 0) {
    throw ECipherException(kErrorInvalidKey, "TCipher_Blowfish needs a key of at least 1 byte.");
  }
  size = std::min(size, kMaxKeySize);

  for (std::size_t box = 0; box < kSBoxCount; ++box) {
    std::copy_n(generated::kPiWordsSBoxes[box], kSBoxWords, SBox(box));
  }
  std::uint32_t* p = PArray();
  std::copy_n(generated::kPiWordsPArray, kPArrayWords, p);

  // j walks the key cyclically. With a 5-byte key, the first word is key[0..3] and j becomes 4.
  // The second word is key[4], key[0], key[1], key[2], and j becomes 3.
  std::size_t j = 0;
  for (std::size_t i = 0; i < kPArrayWords; ++i) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      word = (word << 8) | key[(j + b) % size];
    }
    p[i] ^= word;
    j = (j + 4) % size;
  }

  // A zero block is encrypted repeatedly and each result replaces the next two words, 9 times for
  // P and then 512 times for the S-boxes. Each encryption already uses the words replaced before
  // it, so this order is part of the key schedule.
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::size_t i = 0; i < kPArrayWords; i += 2) {
    EncryptWords(left, right);
    p[i] = left;
    p[i + 1] = right;
  }
  for (std::size_t box = 0; box < kSBoxCount; ++box) {
    std::uint32_t* s = SBox(box);
    for (std::size_t i = 0; i < kSBoxWords; i += 2) {
      EncryptWords(left, right);
      s[i] = left;
      s[i + 1] = right;
    }
  }
  SecureFill(&left, sizeof left, 0);
  SecureFill(&right, sizeof right, 0);

  SetInitialVector(vector);
}

}  // namespace chipfeed::bound
