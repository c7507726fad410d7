/*
 * Checks that DecryptEntryData turns an entry's stored form back into the plain body, and that
 * EncryptEntryData writes that same form. The stored form is the Blowfish-encrypted body followed
 * by a password-check marker that is encrypted on its own. StoredForm builds the expected bytes
 * from TCipher_Blowfish directly, so the results are compared with the cipher and not with the
 * code under test. Wrong passwords, too-short entries and refused encryption must all leave the
 * stream's content as it was.
 */
#include "bound/entry_decryption.h"
#include "bound/bound_exceptions.h"
#include "bound/cipher_blowfish.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

// The stored form built straight from the cipher: body from a freshly keyed cipher, then
// the marker encrypted on its own from another freshly keyed one.
Bytes StoredForm(const std::string& password, const Bytes& plain) {
  Bytes stored = plain;
  TCipher_Blowfish body;
  body.InitKey(password, nullptr);
  body.EncryptBytes(stored.data(), stored.data(), stored.size());
  TCipher_Blowfish check;
  check.InitKey(password, nullptr);
  const std::string checkValue = check.EncryptText(kPasswordCheckMarker);
  // The check value goes after the body, so it takes the last bytes.
  // FourByteEntryWithRightCheckIsEmpty shows that it is 4 bytes long.
  stored.insert(stored.end(), checkValue.begin(), checkValue.end());
  return stored;
}

TEST(EntryDecryptionTest, RightPasswordGivesBodyWithoutCheckValue) {
  // Lengths around the block size exercise the partial-block path alone and after full blocks.
  for (const std::size_t length : {0u, 1u, 3u, 7u, 8u, 9u, 17u, 4096u, 4097u, 10000u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    // The seed is the length, so each length gets different content that is the same on every run.
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length));
    TMemoryStream data(StoredForm("Kw4pZr8Lq2", plain));
    // The stream starts away from position 0. The whole content must still be decrypted, and the
    // position must end at 0.
    data.SetPosition(3);
    DecryptEntryData("Kw4pZr8Lq2", data);
    EXPECT_EQ(Content(data), plain);
    EXPECT_EQ(data.Position(), 0u);
  }
}

// A wrong password raises with a fixed message, and the stored bytes, check value included, stay
// as they were.
TEST(EntryDecryptionTest, WrongPasswordRaisesAndLeavesDataUnchanged) {
  const Bytes stored = StoredForm("right", RandomBytes(100, 1));
  TMemoryStream data(stored);
  try {
    DecryptEntryData("wrong", data);
    FAIL() << "no exception";
  } catch (const EBXIncorrectPassword& error) {
    EXPECT_STREQ(error.what(), "Incorrect password for the file entry.");
  }
  EXPECT_EQ(Content(data), stored);
}

TEST(EntryDecryptionTest, PasswordsDifferingOnlyInCaseAreDifferent) {
  TMemoryStream data(StoredForm("Secret", ToBytes("firmware")));
  EXPECT_THROW(DecryptEntryData("secret", data), EBXIncorrectPassword);
}

// An empty password is taken as no decryption: nothing is checked or changed, although these bytes
// were in fact encrypted.
TEST(EntryDecryptionTest, EmptyPasswordLeavesStoredBytesAlone) {
  const Bytes stored = StoredForm("x", RandomBytes(20, 2));
  TMemoryStream data(stored);
  EXPECT_NO_THROW(DecryptEntryData("", data));
  EXPECT_EQ(Content(data), stored);
}

// An empty body leaves only the 4-byte check value. A right check then gives an empty entry.
TEST(EntryDecryptionTest, FourByteEntryWithRightCheckIsEmpty) {
  TMemoryStream data(StoredForm("pw", {}));
  ASSERT_EQ(data.Length(), 4u);
  DecryptEntryData("pw", data);
  EXPECT_EQ(data.Length(), 0u);
}

// An entry shorter than a check value raises the same exception as a wrong password and keeps its
// length.
TEST(EntryDecryptionTest, FewerThanFourBytesFailTheCheck) {
  for (std::size_t length = 0; length < 4; ++length) {
    TMemoryStream data(Bytes(length, 0x41));
    EXPECT_THROW(DecryptEntryData("pw", data), EBXIncorrectPassword) << "length " << length;
    EXPECT_EQ(data.Length(), length);
  }
}

TEST(EntryDecryptionTest, EncryptEntryDataWritesTheFormTheReaderExpects) {
  const Bytes plain = RandomBytes(1234, 9);
  TMemoryStream data(plain);
  EncryptEntryData("binder", data);
  // Byte equality with StoredForm ties the writer to the cipher layout, and the decryption that
  // follows closes the round trip.
  EXPECT_EQ(Content(data), StoredForm("binder", plain));
  DecryptEntryData("binder", data);
  EXPECT_EQ(Content(data), plain);
}

// Reading accepts an empty password, but writing refuses it and leaves the content unchanged.
TEST(EntryDecryptionTest, EncryptingWithEmptyPasswordIsRefused) {
  TMemoryStream data(ToBytes("abc"));
  EXPECT_THROW(EncryptEntryData("", data), EBXException);
  EXPECT_EQ(Content(data), ToBytes("abc"));
}

}  // namespace
}  // namespace chipfeed::bound::test
