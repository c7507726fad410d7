/*
 * Blowfish-encrypts or decrypts an entry held in a TMemoryStream, and appends or checks a 4-byte
 * value that a correct password decrypts to kPasswordCheckMarker. Both directions key the cipher
 * twice, once for the body and once for the check value, so each part starts from a fresh key and
 * neither depends on the other.
 */
#include "bound/entry_decryption.h"

#include "bound/bound_exceptions.h"
#include "bound/cipher_blowfish.h"
#include "bound/container_reader.h"
#include "bound/memory_stream.h"

#include <cstdint>
#include <string>

namespace chipfeed::bound {

namespace {

constexpr std::size_t kCheckValueSize = 4;
static_assert(kPasswordCheckMarker.size() == kCheckValueSize);

}  // namespace

void DecryptEntryData(std::string_view password, TMemoryStream& data) {
  if (password.empty()) {
    return;
  }
  TCipher_Blowfish cipher;
  cipher.SetChainMode(0);
  cipher.InitKey(password, nullptr);

  const std::size_t length = data.Length();
  // Fewer than 4 bytes cannot hold a check value, and this is reported as a wrong password.
  if (length < kCheckValueSize) {
    throw EBXIncorrectPassword();
  }
  const std::string_view checkValue(reinterpret_cast<const char*>(data.Memory()) + length - kCheckValueSize,
                                    kCheckValueSize);
  if (cipher.DecryptText(checkValue) != kPasswordCheckMarker) {
    throw EBXIncorrectPassword();
  }

  // The body was encrypted from a fresh chain, independent of the check value.
  data.SetPosition(0);
  // Keys again so the body decrypts from the start of a chain, as EncryptEntryData wrote it.
  cipher.InitKey(password, nullptr);
  TMemoryStream plain;
  // Only the body is decrypted: a 14-byte stream yields its first 10 bytes.
  cipher.DecryptStream(data, plain, length - kCheckValueSize);
  ReplaceStreamContents(plain, data);
}

void EncryptEntryData(std::string_view password, TMemoryStream& data) {
  if (password.empty()) {
    throw EBXException("An encrypted entry needs a password that is not empty.");
  }
  TCipher_Blowfish cipher;
  cipher.SetChainMode(0);

  cipher.InitKey(password, nullptr);
  const std::size_t length = data.Length();
  cipher.EncryptBytes(data.Memory(), data.Memory(), length);

  cipher.InitKey(password, nullptr);
  const std::string checkValue = cipher.EncryptText(kPasswordCheckMarker);
  // The check value goes after the encrypted body, so a 10-byte entry becomes 14 bytes.
  data.SetPosition(length);
  data.WriteBuffer(checkValue.data(), checkValue.size());
  data.SetPosition(0);
}

}  // namespace chipfeed::bound
