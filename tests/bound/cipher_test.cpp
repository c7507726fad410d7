// Blowfish, MD4 and chaining mode 0, checked against published vectors and against
// OpenSSL's libcrypto as an implementation nobody here wrote.

#include "bound/cipher_blowfish.h"
#include "bound/hash_md4.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/md4.h>

#include <cstring>
#include <random>
#include <string>

namespace chipfeed::bound::test {
namespace {

// Blowfish block length in bytes; the reference mode steps through input by it and the ECB helpers
// size their buffers by it.
constexpr std::size_t kBlock = 8;

// Hashes the whole buffer in a single Absorb call with the library under test, then copies
// kDigestLength bytes out; Finish has to run before Digest is read.
Bytes Md4(const Bytes& data) {
  THash_MD4 hash;
  hash.Absorb(data.data(), data.size());
  hash.Finish();
  return Bytes(hash.Digest(), hash.Digest() + THash_MD4::kDigestLength);
}

// Keys a fresh cipher with no vector and encrypts the by-value copy in place, so the caller's
// block stays unchanged; block must be kBlock bytes long.
Bytes EcbEncrypt(const Bytes& key, Bytes block) {
  TCipher_Blowfish cipher;
  cipher.Init(key.data(), key.size(), nullptr);
  cipher.EncryptBlock(block.data());
  return block;
}

// Independent ECB result: builds an OpenSSL key schedule from the raw key bytes and runs one block
// in the direction chosen by encrypt, writing into a fresh kBlock-byte buffer.
Bytes OpenSslEcb(const Bytes& key, const Bytes& block, bool encrypt) {
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
  Bytes out(kBlock);
  BF_ecb_encrypt(block.data(), out.data(), &schedule, encrypt ? BF_ENCRYPT : BF_DECRYPT);
  return out;
}

// Mode 0 written out from its definition on top of OpenSSL's block function, keyed the way
// a password keys the cipher: key = MD4(password), chain starts at E(FF..FF).
class TReferenceMode0 {
 public:
  // Keys the schedule with the 16-byte MD4 digest of the password, not the password itself, then
  // fills the chain with 0xFF and encrypts it in place, so the first block is chained against
  // E(FF..FF).
  explicit TReferenceMode0(const std::string& password) {
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    BF_set_key(&m_key, MD4_DIGEST_LENGTH, digest);
    std::memset(m_chain, 0xFF, kBlock);
    BF_ecb_encrypt(m_chain, m_chain, &m_key, BF_ENCRYPT);
  }

  // Whole blocks come first, then any tail shorter than a block. m_chain persists across calls, so
  // consecutive Run calls continue one stream, and the partial-block test relies on that. Empty
  // input returns an empty result and leaves the chain as it was.
  Bytes Run(const Bytes& input, bool encrypt) {
    Bytes out(input.size());
    std::size_t i = 0;
    // The loop stops before a tail; for 13 bytes it handles bytes 0..7 and leaves i = 8 for the
    // 5-byte tail.
    for (; i + kBlock <= input.size(); i += kBlock) {
      unsigned char block[kBlock];
      if (encrypt) {
        for (std::size_t j = 0; j < kBlock; ++j) block[j] = input[i + j] ^ m_chain[j];
        BF_ecb_encrypt(block, &out[i], &m_key, BF_ENCRYPT);
        // The chain is XORed with the ciphertext rather than replaced by it, so after the first
        // block the chain is E(FF..FF) ^ C1.
        for (std::size_t j = 0; j < kBlock; ++j) m_chain[j] ^= out[i + j];
      } else {
        // Decryption mirrors encryption: plain = D(cipher) ^ chain, and the chain takes in the
        // ciphertext the same way, so both directions keep identical chains.
        BF_ecb_encrypt(&input[i], block, &m_key, BF_DECRYPT);
        for (std::size_t j = 0; j < kBlock; ++j) out[i + j] = block[j] ^ m_chain[j];
        for (std::size_t j = 0; j < kBlock; ++j) m_chain[j] ^= input[i + j];
      }
    }
    // Tail: the keystream is E(chain) and only its first bytes are used (5 of 8 for a 13-byte
    // input). The chain still takes in all 8 keystream bytes, so a later call sees the changed
    // chain. Because XOR with a keystream is its own inverse, encryption and decryption share this
    // branch.
    if (i < input.size()) {
      unsigned char scratch[kBlock];
      BF_ecb_encrypt(m_chain, scratch, &m_key, BF_ENCRYPT);
      for (std::size_t j = 0; i + j < input.size(); ++j) out[i + j] = input[i + j] ^ scratch[j];
      for (std::size_t j = 0; j < kBlock; ++j) m_chain[j] ^= scratch[j];
    }
    return out;
  }

 private:
  // OpenSSL key schedule derived once from the password digest.
  BF_KEY m_key{};
  // Running chain value carried from block to block and from call to call.
  unsigned char m_chain[kBlock]{};
};

// Hex strings, in upper case, of an 8-byte key, plaintext and ciphertext; ToHex output is compared
// to them as text.
struct TEcbVector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Eric Young's published Blowfish ECB test data.
const TEcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// One keyed instance encrypts and then decrypts the same buffer, so each vector checks both
// directions and shows that decryption restores the plaintext.
TEST(BlowfishTest, PublishedEcbVectorsEncryptAndDecrypt) {
  for (const TEcbVector& vector : kEcbVectors) {
    // Names the failing vector in the report, since the loop runs every entry in one test.
    SCOPED_TRACE(std::string("key ") + vector.Key + " plain " + vector.Plain);
    const Bytes key = FromHex(vector.Key);
    TCipher_Blowfish cipher;
    cipher.Init(key.data(), key.size(), nullptr);
    Bytes block = FromHex(vector.Plain);
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block), vector.Cipher);
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(ToHex(block), vector.Plain);
  }
}

// The published variable-key-length set: prefixes of one 24-byte key, one plaintext.
TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
  // A 24-byte key; the loop keys with each prefix of 1 to 24 bytes and expects expected[length -
  // 1].
  const Bytes fullKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const Bytes plain = FromHex("FEDCBA9876543210");
  const char* const expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (std::size_t length = 1; length <= fullKey.size(); ++length) {
    SCOPED_TRACE("key length " + std::to_string(length));
    // The cast to long keeps the iterator offset signed.
    const Bytes key(fullKey.begin(), fullKey.begin() + static_cast<long>(length));
    EXPECT_EQ(ToHex(EcbEncrypt(key, plain)), expected[length - 1]);
  }
}

// Keys and plaintext here are ASCII text turned into bytes by ToBytes; the first key is 26 bytes
// long.
TEST(BlowfishTest, SchneierTextVectors) {
  EXPECT_EQ(ToHex(EcbEncrypt(ToBytes("abcdefghijklmnopqrstuvwxyz"), ToBytes("BLOWFISH"))), "324ED0FEF413A203");
  EXPECT_EQ(ToHex(EcbEncrypt(ToBytes("Who is John Galt?"), FromHex("FEDCBA9876543210"))), "CC91732B8022F684");
}

// The fixed seed makes every run draw the same keys and blocks. ASSERT stops at the first
// mismatch, so the trace shows the key and block that caused it.
TEST(BlowfishTest, MatchesOpenSslOnRandomKeysAndBlocks) {
  std::mt19937 generator(20240501);
  for (int round = 0; round < 300; ++round) {
    // generator() % kMaxKeySize lies in 0..kMaxKeySize-1, so adding 1 gives 1..kMaxKeySize and
    // never an empty key, which Init refuses.
    const std::size_t keyLength = 1 + generator() % TCipher_Blowfish::kMaxKeySize;
    const Bytes key = RandomBytes(keyLength, generator());
    const Bytes block = RandomBytes(kBlock, generator());
    SCOPED_TRACE("key " + ToHex(key) + " block " + ToHex(block));

    TCipher_Blowfish cipher;
    cipher.Init(key.data(), key.size(), nullptr);
    Bytes encrypted = block;
    cipher.EncryptBlock(encrypted.data());
    // Checks encryption and decryption separately against OpenSSL, each applied to the same random
    // block.
    ASSERT_EQ(encrypted, OpenSslEcb(key, block, true));
    Bytes decrypted = block;
    cipher.DecryptBlock(decrypted.data());
    ASSERT_EQ(decrypted, OpenSslEcb(key, block, false));
  }
}

// Key bytes past kMaxKeySize are ignored: the long key must encrypt exactly as its first
// kMaxKeySize bytes do.
TEST(BlowfishTest, KeyLongerThanMaximumIsCut) {
  const Bytes longKey = RandomBytes(80, 7);
  const Bytes cut(longKey.begin(), longKey.begin() + TCipher_Blowfish::kMaxKeySize);
  const Bytes block = RandomBytes(kBlock, 8);
  EXPECT_EQ(EcbEncrypt(longKey, block), EcbEncrypt(cut, block));
}

TEST(BlowfishTest, EmptyKeyIsRefused) {
  TCipher_Blowfish cipher;
  // A zero-length key is refused; this byte only supplies a pointer to pass in.
  const std::uint8_t key = 0;
  EXPECT_THROW(cipher.Init(&key, 0, nullptr), ECipherException);
}

struct TMd4Vector {
  const char* Message;
  const char* Digest;
};

// RFC 1320, appendix A.5.
const TMd4Vector kMd4Suite[] = {
    {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
    {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
    {"message digest", "D9130A8164549FE818874806E1C7014B"},
    {"abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043F8582F241DB351CE627E153E7F0E4"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "E33B4DDC9C38F2199C3E7B164FCC0536"},
};

// Each suite message goes through the one-shot Md4 helper, including the empty message, which
// Finish alone has to pad.
TEST(Md4Test, Rfc1320Suite) {
  for (const TMd4Vector& vector : kMd4Suite) {
    SCOPED_TRACE(vector.Message);
    EXPECT_EQ(ToHex(Md4(ToBytes(vector.Message))), vector.Digest);
  }
}

// A single THash_MD4 is reused and Reset before each message, so a digest that differs from
// OpenSSL's would also expose state left over from the previous message.
TEST(Md4Test, MatchesOpenSslOnRandomInputsFedInRandomPieces) {
  std::mt19937 generator(1320);
  // Lengths around the 55/56/64-byte padding boundaries, then random ones.
  std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129};
  for (int i = 0; i < 100; ++i) {
    // Adds 100 random lengths from 0 to 4999 bytes.
    lengths.push_back(generator() % 5000);
  }
  THash_MD4 hash;
  for (const std::size_t length : lengths) {
    const Bytes data = RandomBytes(length, generator());
    unsigned char expected[MD4_DIGEST_LENGTH];
    MD4(data.data(), data.size(), expected);

    hash.Reset();
    std::size_t done = 0;
    while (done < data.size()) {
      // A piece can be 0, since the draw is taken modulo 150, so zero-length Absorb calls occur
      // and the loop just draws again; it is capped by what remains. A length-0 message never
      // enters the loop, so Finish runs on nothing absorbed.
      const std::size_t piece = std::min<std::size_t>(data.size() - done, generator() % 150);
      hash.Absorb(data.data() + done, piece);
      done += piece;
    }
    hash.Finish();
    // memcmp of the raw 16 bytes; the streamed length names the failing input.
    ASSERT_EQ(0, std::memcmp(hash.Digest(), expected, MD4_DIGEST_LENGTH)) << "length " << length;
  }
}

TEST(Mode0Test, MatchesReferenceForFullAndPartialBlocks) {
  // Lengths cover empty input, short tails, exactly one and two blocks, one past each, and large
  // inputs; 1000 and 4096 are whole blocks (125 and 512), while 4101 leaves a 5-byte tail.
  for (const std::size_t length : {0u, 1u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 4096u, 4101u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    // A different password for each length, so every case uses its own key and starting chain.
    const std::string password = "pass-" + std::to_string(length);
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length) + 1);

    TCipher_Blowfish cipher;
    // InitKey from text must key and start the chain as the reference does from MD4(password) and
    // E(FF..FF).
    cipher.InitKey(password, nullptr);
    Bytes encrypted(length);
    cipher.EncryptBytes(plain.data(), encrypted.data(), length);
    // A fresh reference is needed for each direction because Run keeps its chain between calls.
    TReferenceMode0 encryptReference(password);
    EXPECT_EQ(encrypted, encryptReference.Run(plain, true));

    // Calling InitKey again restarts the chain; without it decryption would continue from the
    // chain left by encryption and produce garbage.
    cipher.InitKey(password, nullptr);
    Bytes decrypted = encrypted;
    // Decrypts in place, with the same pointer as source and destination.
    cipher.DecryptBytes(decrypted.data(), decrypted.data(), length);
    EXPECT_EQ(decrypted, plain);
    TReferenceMode0 decryptReference(password);
    EXPECT_EQ(decryptReference.Run(encrypted, false), plain);
  }
}

TEST(Mode0Test, ChainMovesOnAfterAPartialBlock) {
  // A partial block in the middle of a run of calls feeds the chain for what follows.
  const Bytes first = RandomBytes(13, 21);
  // The first call of 13 bytes ends in a 5-byte tail, so the 19-byte second call starts from a
  // chain changed by a full 8-byte keystream.
  const Bytes second = RandomBytes(19, 22);
  TCipher_Blowfish cipher;
  cipher.InitKey("partial", nullptr);
  Bytes a(first.size());
  Bytes b(second.size());
  cipher.EncryptBytes(first.data(), a.data(), a.size());
  cipher.EncryptBytes(second.data(), b.data(), b.size());

  TReferenceMode0 reference("partial");
  // One reference object for both runs, so its chain carries over exactly as the cipher's does.
  EXPECT_EQ(a, reference.Run(first, true));
  EXPECT_EQ(b, reference.Run(second, true));

  cipher.InitKey("partial", nullptr);
  // Decryption is split at the same 13/19 boundary as encryption, so the tails line up.
  cipher.DecryptBytes(a.data(), a.data(), a.size());
  cipher.DecryptBytes(b.data(), b.data(), b.size());
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, second);
}

// 1003 bytes are 125 blocks plus 3.
TEST(Mode0Test, DecryptingInBlockSizedPiecesEqualsDecryptingAtOnce) {
  const Bytes plain = RandomBytes(1003, 99);
  TCipher_Blowfish cipher;
  cipher.InitKey("pieces", nullptr);
  Bytes encrypted(plain.size());
  cipher.EncryptBytes(plain.data(), encrypted.data(), plain.size());

  std::mt19937 generator(5);
  cipher.InitKey("pieces", nullptr);
  Bytes decrypted = encrypted;
  std::size_t done = 0;
  while (done < decrypted.size()) {
    // Pieces are whole multiples of 8, from 0 to 152 bytes, so every call before the last ends on
    // a block boundary; only the capped final piece of 3 bytes is partial.
    std::size_t piece = kBlock * (generator() % 20);
    piece = std::min(piece, decrypted.size() - done);
    cipher.DecryptBytes(decrypted.data() + done, decrypted.data() + done, piece);
    done += piece;
  }
  EXPECT_EQ(decrypted, plain);
}

TEST(Mode0Test, DecryptStreamEqualsOneDecryptBytesAcrossItsBuffer) {
  // Three full stream buffers plus 13 bytes, so DecryptStream refills its buffer several times and
  // ends on a partial fill and a partial block.
  const Bytes plain = RandomBytes(3 * TCipher::kStreamBufferSize + 13, 3);
  TCipher_Blowfish cipher;
  cipher.InitKey("stream", nullptr);
  Bytes encrypted(plain.size());
  cipher.EncryptBytes(plain.data(), encrypted.data(), plain.size());

  // Restarts the chain before decrypting, as in the other tests.
  cipher.InitKey("stream", nullptr);
  TMemoryStream source(encrypted);
  TMemoryStream dest;
  cipher.DecryptStream(source, dest, encrypted.size());
  // The whole contents of dest are compared, whatever its position is.
  EXPECT_EQ(Bytes(dest.Bytes().begin(), dest.Bytes().end()), plain);
}

// A 10000-byte text key is not cut to kMaxKeySize: InitKey must give the same 24-byte
// (three-block) output as Init with the text's MD4 digest and no vector.
TEST(CipherTest, KeyTextOfAnyLengthKeysWithItsMd4Digest) {
  const std::string longKey(10000, 'k');
  const Bytes digest = Md4(ToBytes(longKey));
  const Bytes plain = RandomBytes(24, 11);

  TCipher_Blowfish fromText;
  fromText.InitKey(longKey, nullptr);
  TCipher_Blowfish fromDigest;
  fromDigest.Init(digest.data(), digest.size(), nullptr);

  Bytes a(plain.size());
  Bytes b(plain.size());
  fromText.EncryptBytes(plain.data(), a.data(), a.size());
  fromDigest.EncryptBytes(plain.data(), b.data(), b.size());
  EXPECT_EQ(a, b);
}

// With a vector given, it replaces E(FF..FF) as the starting chain, so the first block must equal
// E(plain ^ vector) from plain ECB.
TEST(CipherTest, GivenVectorStartsTheChain) {
  const Bytes key = ToBytes("vector key");
  const Bytes vector = FromHex("0102030405060708");
  const Bytes plain = RandomBytes(kBlock, 12);

  TCipher_Blowfish cipher;
  cipher.Init(key.data(), key.size(), vector.data());
  Bytes encrypted(kBlock);
  cipher.EncryptBytes(plain.data(), encrypted.data(), kBlock);

  Bytes xored(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) xored[i] = plain[i] ^ vector[i];
  EXPECT_EQ(encrypted, OpenSslEcb(key, xored, true));
}

// Flags start at 0, Init sets only kFlagInitialized, InitKey adds kFlagKeyed, and WipeState clears
// both.
TEST(CipherTest, StateFlagsFollowInitAndWipe) {
  TCipher_Blowfish cipher;
  EXPECT_EQ(cipher.StateFlags(), 0u);
  const Bytes key = ToBytes("k");
  cipher.Init(key.data(), key.size(), nullptr);
  EXPECT_EQ(cipher.StateFlags(), TCipher::kFlagInitialized);
  cipher.InitKey("k", nullptr);
  EXPECT_EQ(cipher.StateFlags(), TCipher::kFlagInitialized | TCipher::kFlagKeyed);
  cipher.WipeState();
  EXPECT_EQ(cipher.StateFlags(), 0u);
}

// A cipher that was never keyed refuses both directions; the decrypt path is checked for error
// code 3 and a message naming the class.
TEST(CipherTest, UseBeforeInitRaisesErrorCode3) {
  TCipher_Blowfish cipher;
  Bytes data(16);
  try {
    cipher.DecryptBytes(data.data(), data.data(), data.size());
    FAIL() << "no exception";
  } catch (const ECipherException& error) {
    EXPECT_EQ(error.ErrorCode(), 3);
    EXPECT_STREQ(error.what(), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
  }
  EXPECT_THROW(cipher.EncryptBytes(data.data(), data.data(), data.size()), ECipherException);
}

// SetChainMode rejects every mode but 0, and a rejected call leaves the mode at 0.
TEST(CipherTest, OnlyChainMode0IsAccepted) {
  TCipher_Blowfish cipher;
  EXPECT_NO_THROW(cipher.SetChainMode(0));
  EXPECT_THROW(cipher.SetChainMode(1), ECipherException);
  EXPECT_EQ(cipher.ChainMode(), 0);
}

}  // namespace
}  // namespace chipfeed::bound::test
