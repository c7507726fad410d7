#pragma once

#include "bound/hash.h"
#include "bound/protection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::bound {

class TStream;

class ECipherException : public std::runtime_error {
 public:
  ECipherException(int errorCode, const std::string& message);
  int ErrorCode() const noexcept { return m_errorCode; }

 private:
  int m_errorCode = 0;
};

struct TCipherContext {
  std::size_t BlockSize = 0;
  std::size_t MaxKeySize = 0;
  std::size_t ScheduleSize = 0;  // bytes
};

// Block cipher base: key set-up from a password and chaining mode 0.
//
// Mode 0, with F the chain register, E/D one block's encryption/decryption:
//   full block:   C = E(P ^ F), P = D(C) ^ F, then F ^= C
//   partial tail: S = E(F), out = in ^ S[0..n), then F ^= S
class TCipher : public TProtection {
 public:
  static constexpr int kErrorNotInitialized = 3;
  static constexpr int kErrorUnsupportedMode = 4;
  static constexpr int kErrorInvalidKey = 5;
  static constexpr std::uint32_t kFlagKeyed = 1u << 0;
  static constexpr std::uint32_t kFlagInitialized = 1u << 1;
  static constexpr std::size_t kStreamBufferSize = 4096;

  ~TCipher() override;

  std::uint8_t ChainMode() const noexcept { return m_chainMode; }
  void SetChainMode(std::uint8_t mode);
  std::uint32_t StateFlags() const noexcept { return m_stateFlags; }
  std::size_t BlockSize() const noexcept { return m_context.BlockSize; }
  std::size_t MaxKeySize() const noexcept { return m_context.MaxKeySize; }
  void SetKeyHashClass(THashClass hashClass);

  // Key from a password: its hash digest becomes the key. vector may be null.
  void InitKey(std::string_view key, const std::uint8_t* vector);
  // Key from raw bytes; vector may be null (then the vector is derived from the key).
  virtual void Init(const std::uint8_t* key, std::size_t size, const std::uint8_t* vector) = 0;

  // source and dest may be the same run.
  void EncryptBytes(const std::uint8_t* source, std::uint8_t* dest, std::size_t count);
  void DecryptBytes(const std::uint8_t* source, std::uint8_t* dest, std::size_t count);
  void EncryptStream(TStream& source, TStream& dest, std::uint64_t count);
  void DecryptStream(TStream& source, TStream& dest, std::uint64_t count);
  std::string EncryptText(std::string_view text);
  std::string DecryptText(std::string_view text);

  virtual void EncryptBlock(std::uint8_t* block) = 0;
  virtual void DecryptBlock(std::uint8_t* block) = 0;
  virtual void SetStateFlag(std::uint32_t flag, bool on);
  virtual void SetInitialVector(const std::uint8_t* vector);
  virtual void RestartChain();
  virtual void WipeState();
  virtual const char* ClassName() const = 0;

 protected:
  explicit TCipher(const TCipherContext& context);

  std::uint32_t* Schedule() noexcept { return m_schedule.data(); }
  const std::uint32_t* Schedule() const noexcept { return m_schedule.data(); }

 private:
  void RequireInitialized() const;
  void ProcessStream(TStream& source, TStream& dest, std::uint64_t count, bool encrypt);
  void ProcessPartialBlock(const std::uint8_t* source, std::uint8_t* dest, std::size_t count);

  TCipherContext m_context;
  std::uint8_t m_chainMode = 0;
  THashClass m_keyHashClass = nullptr;
  std::unique_ptr<THash> m_keyHash;
  std::vector<std::uint8_t> m_initialVector;
  std::vector<std::uint8_t> m_chainRegister;
  std::vector<std::uint8_t> m_scratch;
  std::vector<std::uint32_t> m_schedule;  // ScheduleSize bytes as 32-bit words
  std::uint32_t m_stateFlags = 0;
};

}  // namespace chipfeed::bound
