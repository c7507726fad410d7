/*
 * A chained block cipher over an unshown block transform (EncryptBlock, DecryptBlock, Init), with
 * an initial vector, chain register, scratch block and key schedule sized from the context.
 * InitKey hashes a text key, MD4 by default, and hands the digest to Init. Init or
 * SetInitialVector must run before any EncryptBytes or DecryptBytes call, which otherwise throw.
 * The stream and text calls all end in those two. WipeState clears every buffer and both flags,
 * both when the cipher is built and when it is destroyed.
 */
#include "bound/cipher.h"

#include "bound/hash_md4.h"
#include "bound/secure_wipe.h"
#include "bound/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace chipfeed::bound {

namespace {

// Each buffer is overwritten with the two patterns in turn; afterwards the vector and chain hold
// 0xFF bytes, and the scratch and schedule hold zeros.
constexpr unsigned char kWipePatternFirst = 0xAA;
constexpr unsigned char kWipePatternSecond = 0x55;
constexpr unsigned char kWipedVectorByte = 0xFF;
constexpr unsigned char kWipedScheduleByte = 0x00;

void XorInto(std::uint8_t* target, const std::uint8_t* with, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    target[i] ^= with[i];
  }
}

}  // namespace

ECipherException::ECipherException(int errorCode, const std::string& message)
    : std::runtime_error(message), m_errorCode(errorCode) {}

// The schedule holds whole 32-bit words, so a ScheduleSize of 128 bytes gives 32 words.
TCipher::TCipher(const TCipherContext& context)
    : m_context(context),
      m_keyHashClass(&THash_MD4::Create),
      m_initialVector(context.BlockSize),
      m_chainRegister(context.BlockSize),
      m_scratch(context.BlockSize),
      m_schedule(context.ScheduleSize / sizeof(std::uint32_t)) {
  // The qualified call is not dispatched virtually, so a derived class's override never runs while
  // the object is being built or torn down.
  TCipher::WipeState();
}

TCipher::~TCipher() { TCipher::WipeState(); }

void TCipher::SetChainMode(std::uint8_t mode) {
  // Only mode 0 is accepted; any other value throws kErrorUnsupportedMode and leaves the current
  // mode unchanged.
  if (mode != 0) {
    throw ECipherException(kErrorUnsupportedMode, "Chaining mode " + std::to_string(mode) + " is not supported.");
  }
  m_chainMode = mode;
}

void TCipher::SetKeyHashClass(THashClass hashClass) {
  // The cached hash object is dropped only when the class changes; the next InitKey creates one
  // from the new class.
  if (hashClass != m_keyHashClass) {
    m_keyHashClass = hashClass;
    m_keyHash.reset();
  }
}

void TCipher::SetStateFlag(std::uint32_t flag, bool on) {
  if (on) {
    m_stateFlags |= flag;
  } else {
    m_stateFlags &= ~flag;
  }
}

void TCipher::WipeState() {
  SetStateFlag(kFlagKeyed, false);
  SetStateFlag(kFlagInitialized, false);
  const std::size_t blockSize = m_context.BlockSize;
  const std::size_t scheduleBytes = m_schedule.size() * sizeof(std::uint32_t);
  for (const unsigned char pattern : {kWipePatternFirst, kWipePatternSecond}) {
    SecureFill(m_initialVector.data(), blockSize, pattern);
    SecureFill(m_chainRegister.data(), blockSize, pattern);
    SecureFill(m_scratch.data(), blockSize, pattern);
    SecureFill(m_schedule.data(), scheduleBytes, pattern);
  }
  SecureFill(m_initialVector.data(), blockSize, kWipedVectorByte);
  SecureFill(m_chainRegister.data(), blockSize, kWipedVectorByte);
  SecureFill(m_scratch.data(), blockSize, kWipedScheduleByte);
  SecureFill(m_schedule.data(), scheduleBytes, kWipedScheduleByte);
}

void TCipher::SetInitialVector(const std::uint8_t* vector) {
  // With no vector given, the initial vector becomes the encryption of its own current bytes.
  if (vector != nullptr) {
    std::memcpy(m_initialVector.data(), vector, m_context.BlockSize);
  } else {
    EncryptBlock(m_initialVector.data());
  }
  // Every run starts chaining from the initial vector.
  m_chainRegister = m_initialVector;
  SetStateFlag(kFlagInitialized, true);
}

void TCipher::RestartChain() {
  // Resets the chain so that the next data is processed as if nothing had come before it.
  if (m_chainRegister != m_initialVector) {
    m_scratch = m_chainRegister;
    m_chainRegister = m_initialVector;
  }
}

void TCipher::InitKey(std::string_view key, const std::uint8_t* vector) {
  if (!m_keyHash) {
    m_keyHash = m_keyHashClass();
  }
  m_keyHash->Reset();
  m_keyHash->Absorb(key.data(), key.size());
  m_keyHash->Finish();
  // The key is the digest cut to the cipher's limit: a 16-byte MD4 digest with a MaxKeySize of 8
  // supplies 8 bytes.
  const std::size_t keyLength = std::min(m_keyHash->DigestLength(), m_context.MaxKeySize);
  Init(m_keyHash->Digest(), keyLength, vector);
  // The digest is the key: leave nothing of it in plain.
  EncryptBytes(m_keyHash->Digest(), m_keyHash->Digest(), m_keyHash->DigestLength());
  // Encrypting the digest moved the chain register forward; resetting it here lets the caller's
  // first data start from the initial vector.
  RestartChain();
  SetStateFlag(kFlagKeyed, true);
}

void TCipher::RequireInitialized() const {
  if ((m_stateFlags & kFlagInitialized) == 0) {
    throw ECipherException(kErrorNotInitialized,
                           std::string(ClassName()) + " is not initialized call Init() or InitKey() before.");
  }
}

// A run's last partial block is handled the same way in both directions: XOR with the
// encryption of the chain register, which then takes that encryption in.
void TCipher::ProcessPartialBlock(const std::uint8_t* source, std::uint8_t* dest, std::size_t count) {
  const std::size_t blockSize = m_context.BlockSize;
  std::uint8_t* chain = m_chainRegister.data();
  std::memcpy(m_scratch.data(), chain, blockSize);
  EncryptBlock(m_scratch.data());
  std::memmove(dest, source, count);
  XorInto(dest, m_scratch.data(), count);
  XorInto(chain, m_scratch.data(), blockSize);
}

void TCipher::EncryptBytes(const std::uint8_t* source, std::uint8_t* dest, std::size_t count) {
  RequireInitialized();
  const std::size_t blockSize = m_context.BlockSize;
  std::uint8_t* chain = m_chainRegister.data();
  // Each full block is XORed with the chain, then encrypted, and the chain register then absorbs
  // the resulting ciphertext.
  for (; count >= blockSize; source += blockSize, dest += blockSize, count -= blockSize) {
    std::memmove(dest, source, blockSize);
    XorInto(dest, chain, blockSize);
    EncryptBlock(dest);
    XorInto(chain, dest, blockSize);
  }
  // A trailing part shorter than a block does not need padding, and the output is the same length
  // as the input.
  if (count != 0) ProcessPartialBlock(source, dest, count);
}

void TCipher::DecryptBytes(const std::uint8_t* source, std::uint8_t* dest, std::size_t count) {
  RequireInitialized();
  const std::size_t blockSize = m_context.BlockSize;
  std::uint8_t* chain = m_chainRegister.data();
  std::uint8_t* cipherCopy = m_scratch.data();
  for (; count >= blockSize; source += blockSize, dest += blockSize, count -= blockSize) {
    std::memcpy(cipherCopy, source, blockSize);  // source may be dest
    std::memmove(dest, source, blockSize);
    DecryptBlock(dest);
    XorInto(dest, chain, blockSize);
    // The chain absorbs the ciphertext just as in EncryptBytes, which keeps the chain registers of
    // both directions equal.
    XorInto(chain, cipherCopy, blockSize);
  }
  if (count != 0) ProcessPartialBlock(source, dest, count);
}

void TCipher::ProcessStream(TStream& source, TStream& dest, std::uint64_t count, bool encrypt) {
  // A multiple of every block size in use, so chunking never splits a block.
  static_assert(kStreamBufferSize % 8 == 0);
  std::array<std::uint8_t, kStreamBufferSize> buffer{};
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    const std::size_t got = source.Read(buffer.data(), want);
    // A source that runs dry ends the loop without an error, so fewer than count bytes may be
    // written.
    if (got == 0) {
      break;
    }
    if (encrypt) {
      EncryptBytes(buffer.data(), buffer.data(), got);
    } else {
      DecryptBytes(buffer.data(), buffer.data(), got);
    }
    dest.WriteBuffer(buffer.data(), got);
    count -= got;
  }
  // The buffer held plaintext, so it is cleared before it goes out of scope.
  SecureFill(buffer.data(), buffer.size(), 0);
}

void TCipher::EncryptStream(TStream& source, TStream& dest, std::uint64_t count) {
  ProcessStream(source, dest, count, true);
}

void TCipher::DecryptStream(TStream& source, TStream& dest, std::uint64_t count) {
  ProcessStream(source, dest, count, false);
}

std::string TCipher::EncryptText(std::string_view text) {
  // The copy gives the result its length; the cipher then writes the output into it from the
  // original text.
  std::string result(text);
  EncryptBytes(reinterpret_cast<const std::uint8_t*>(text.data()), reinterpret_cast<std::uint8_t*>(result.data()),
               text.size());
  return result;
}

std::string TCipher::DecryptText(std::string_view text) {
  std::string result(text);
  DecryptBytes(reinterpret_cast<const std::uint8_t*>(text.data()), reinterpret_cast<std::uint8_t*>(result.data()),
               text.size());
  return result;
}

}  // namespace chipfeed::bound
