/*
 * Tests the RC4 and AES-CBC functions by running the same key, IV and data through the openssl
 * command line tool and comparing the bytes, with published vectors and fixed edge cases beside
 * it. OpensslEnc hands data over in two files of a temporary directory, so each call overwrites
 * those of the call before. The parameterised AES tests run once per key length in kAesKinds,
 * while the edge cases share one fixed key and IV. The padded form carries its IV in the first 16
 * bytes, so the tests cut it off there before openssl gets it.
 */
#include "pdf/core/AES.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Random.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::BytesOfHex;
using folio::test::HexOf;

// Runs `openssl enc` over input and answers its output.
std::string OpensslEnc(const folio::test::TTempDir& dir, const std::string& options, const std::string& input) {
  const auto in = dir / "in.bin";
  const auto out = dir / "out.bin";
  folio::test::WriteFileBytes(in, input);
  // The file names repeat from call to call, so output left by an earlier call must go first.
  // Otherwise a run that wrote nothing would be compared with the old result.
  std::filesystem::remove(out);
  const folio::test::TRunResult run =
      folio::test::RunCommand("openssl enc " + options + " -in " + folio::test::ShellQuote(in.string()) + " -out " +
                                  folio::test::ShellQuote(out.string()),
                              true);
  EXPECT_EQ(run.ExitCode, 0) << options << ": " << run.Output;
  // A warning here means openssl padded or cut the key or IV: the comparison would be void.
  EXPECT_EQ(run.Output, "") << options;
  return folio::test::ReadFileBytes(out);
}

// OpenSSL keeps RC4 in its legacy provider. Naming a provider on the command line stops the
// default one from loading by itself, so both are named.
const char* kRc4Providers = "-provider legacy -provider default";

// Installs a deterministic random source for one test and restores the kernel's.
class TPinnedRandom {
public:
  explicit TPinnedRandom(std::string bytes) {
    // The lambda owns its copy of the bytes, so it stays valid while the source is installed. Each
    // request starts again at byte 0 and repeats the bytes as needed: with 16 bytes, position 17
    // gets byte 1. The bytes must not be empty, since the index is taken modulo their count.
    folio::SetRandomSourceForTesting([bytes = std::move(bytes)](void* buffer, size_t count) {
      auto* out = static_cast<char*>(buffer);
      for (size_t i = 0; i < count; ++i) out[i] = bytes[i % bytes.size()];
    });
  }
  ~TPinnedRandom() { folio::SetRandomSourceForTesting(nullptr); }
  // A copy would have a destructor of its own and would end the pinning while the first object
  // still lives.
  TPinnedRandom(const TPinnedRandom&) = delete;
  TPinnedRandom& operator=(const TPinnedRandom&) = delete;
};

// ---------------------------------------------------------------- RC4

TEST(RC4, AgreesWithOpensslFor128And40BitKeys) {
  REQUIRE_TOOL("openssl");
  folio::test::TTempDir dir;
  struct TCase {
    const char* Cipher;
    size_t KeyLength;
  };
  // The enc command fixes the key length by the cipher name, hence one name for 16 bytes (128
  // bits) and another for 5 bytes (40 bits).
  for (const TCase& c : {TCase{"-rc4", 16}, TCase{"-rc4-40", 5}}) {
    // RC4 counts its position modulo 256, so 255 bytes stop just before the counter wraps and
    // 70001 bytes wrap it many times.
    for (size_t length : {size_t{1}, size_t{255}, size_t{70001}}) {
      SCOPED_TRACE(std::string(c.Cipher) + " length " + std::to_string(length));
      const std::string key = folio::SecureRandomString(c.KeyLength);
      const std::string data = folio::SecureRandomString(length);
      const std::string expected =
          OpensslEnc(dir, std::string(c.Cipher) + " " + kRc4Providers + " -nosalt -K " + HexOf(key), data);
      EXPECT_EQ(HexOf(RC4CryptString(key, data)), HexOf(expected));
    }
  }
}

// A key whose length divides 16 schedules exactly like itself repeated to 16
// bytes, so openssl's fixed 128-bit RC4 checks the key repetition too.
TEST(RC4, ShortKeysRepeatOverTheSchedule) {
  REQUIRE_TOOL("openssl");
  folio::test::TTempDir dir;
  const std::string data = folio::SecureRandomString(3000);
  // The schedule reads key byte i modulo the key length. For a 4-byte key, steps 0 to 15 therefore
  // read the same bytes as from the key written four times.
  for (size_t keyLength : {1, 2, 4, 8}) {
    SCOPED_TRACE("key length " + std::to_string(keyLength));
    const std::string key = folio::SecureRandomString(keyLength);
    std::string repeated;
    while (repeated.size() < 16) repeated += key;
    const std::string expected =
        OpensslEnc(dir, std::string("-rc4 ") + kRc4Providers + " -nosalt -K " + HexOf(repeated), data);
    EXPECT_EQ(HexOf(RC4CryptString(key, data)), HexOf(expected));
  }
}

// RFC 6229 key streams for key lengths openssl's enc cannot set.
TEST(RC4, MatchesPublishedKeyStreams) {
  struct TVector {
    const char* KeyHex;
    const char* At0;
    const char* At4096;
  };
  // The keys are 7, 24 and 32 bytes long. Each row holds 16 bytes of key stream from offset 0 and
  // 16 from offset 4096.
  const TVector vectors[] = {
      {"01020304050607", "293f02d47f37c9b633f2af5285feb46b", "e74b0b9731227fd37c0ec08a47ddd8b8"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718", "0595e57fe5f0bb3c706edac8a4b2db11",
       "3cb0f3b5020a98b82af9fe154484a168"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", "eaa6bd25880bf93d3f5d1e4ca2611d91",
       "f3e4c0a2e02d1d01f7f0a74618af2b48"},
  };
  for (const TVector& v : vectors) {
    SCOPED_TRACE(v.KeyHex);
    // RC4 XORs the key stream onto the data, so zero bytes come back as the key stream itself. The
    // length 4112 is 4096 + 16, just enough for the second sample.
    const std::string stream = RC4CryptString(BytesOfHex(v.KeyHex), std::string(4112, '\0'));
    EXPECT_EQ(HexOf(stream.substr(0, 16)), v.At0);
    EXPECT_EQ(HexOf(stream.substr(4096, 16)), v.At4096);
  }
}

TEST(RC4, KeyBytesBeyondThe256thDoNotCount) {
  // The schedule has 256 steps and so reads key bytes 0 to 255 at most. Of these 300 random bytes
  // the last 44 must have no effect.
  std::string key = folio::SecureRandomString(300);
  // A 255-byte key repeats its first byte at position 255: make that differ.
  key[255] = static_cast<char>(key[0] ^ 0x5A);
  const std::string data = folio::SecureRandomString(500);
  // Cutting at 256 keeps each byte the schedule reads. Cutting at 255 makes step 255 read byte 0
  // again, which was made different above, so the output has to change.
  EXPECT_EQ(RC4CryptString(key, data), RC4CryptString(key.substr(0, 256), data));
  EXPECT_NE(RC4CryptString(key, data), RC4CryptString(key.substr(0, 255), data));
}

TEST(RC4, TwiceGivesBackTheInputAndEmptyCasesGiveEmpty) {
  const std::string key = folio::SecureRandomString(5);
  // The trailing zero bytes show that the length comes from the string's size and not from a
  // terminator.
  const std::string data = folio::SecureRandomString(1000) + std::string(3, '\0');
  const std::string once = RC4CryptString(key, data);
  EXPECT_EQ(once.size(), data.size());
  EXPECT_NE(once, data);
  EXPECT_EQ(RC4CryptString(key, once), data);
  EXPECT_EQ(RC4CryptString(key, ""), "");
  // No key: nothing to schedule, and the plain text must not come back as if enciphered.
  EXPECT_EQ(RC4CryptString("", "secret"), "");
}

// ---------------------------------------------------------------- AES-CBC against openssl

struct TAesKind {
  const char* Cipher;
  size_t KeyLength;
};

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of TAesKind.
// Failures then name the cipher instead of dumping the struct's bytes.
void PrintTo(const TAesKind& kind, std::ostream* os) { *os << kind.Cipher; }

const TAesKind kAesKinds[] = {{"-aes-128-cbc", 16}, {"-aes-192-cbc", 24}, {"-aes-256-cbc", 32}};

class AESAgainstOpenssl : public ::testing::TestWithParam<TAesKind> {
protected:
  std::string Options(const std::string& key, const std::string& iv, bool pad) const {
    // With -nopad openssl neither adds nor strips padding, so the input must be a whole number of
    // 16-byte blocks.
    return std::string(GetParam().Cipher) + " -K " + HexOf(key) + " -iv " + HexOf(iv) + (pad ? "" : " -nopad");
  }
  folio::test::TTempDir FDir;
};

TEST_P(AESAgainstOpenssl, RawCbcEncryptsAndDecryptsLikeOpenssl) {
  REQUIRE_TOOL("openssl");
  for (size_t length : {16, 48, 65536 + 16}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string key = folio::SecureRandomString(GetParam().KeyLength);
    const std::string iv = folio::SecureRandomString(16);
    const std::string plain = folio::SecureRandomString(length);
    const std::string expected = OpensslEnc(FDir, Options(key, iv, false), plain);
    // A wrong length means the openssl run itself failed, and comparing further would say nothing
    // about the functions under test.
    ASSERT_EQ(expected.size(), length);
    EXPECT_EQ(HexOf(AESEncryptCBCString(key, iv, plain)), HexOf(expected));
    // The variant for hashing has to give the same bytes as the plain CBC call.
    EXPECT_EQ(AESEncryptCBCForHash(key, iv, plain), expected);
    EXPECT_EQ(AESDecryptCBCString(key, iv, expected), plain);
  }
}

TEST_P(AESAgainstOpenssl, PaddedFormIsOpensslsPkcs7WithTheIvInFront) {
  REQUIRE_TOOL("openssl");
  // The lengths lie on both sides of the block boundaries at 16 and 32, where the pad length jumps
  // from 1 to 16.
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 1000}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string key = folio::SecureRandomString(GetParam().KeyLength);
    const std::string plain = folio::SecureRandomString(length);

    const std::string ours = AESEncryptPadded(key, plain);
    // The IV takes 16 bytes, and padding always adds at least one byte. Length 15 gives 16 + 16 =
    // 32, length 16 gives 16 + 32 = 48, and length 1000 gives 16 + 63 * 16 = 1024.
    ASSERT_EQ(ours.size(), 16 + (length / 16 + 1) * 16);
    // The IV is chosen inside AESEncryptPadded, so openssl can only repeat the result with the IV
    // read back from it.
    const std::string iv = ours.substr(0, 16);
    EXPECT_EQ(HexOf(ours.substr(16)), HexOf(OpensslEnc(FDir, Options(key, iv, true), plain)));
    EXPECT_EQ(AESDecryptPadded(key, ours), plain);

    // The other direction: cipher text made by openssl under an IV chosen here must open once that
    // IV is put in front.
    const std::string theirIv = folio::SecureRandomString(16);
    const std::string theirs = OpensslEnc(FDir, Options(key, theirIv, true), plain);
    EXPECT_EQ(AESDecryptPadded(key, theirIv + theirs), plain);
  }
}

// The suffix of each test name is the key length in bits, for example 16 * 8 = 128. GoogleTest
// needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(All, AESAgainstOpenssl, ::testing::ValuesIn(kAesKinds),
                         [](const auto& Case) { return std::to_string(Case.param.KeyLength * 8); });

// ---------------------------------------------------------------- IVs

TEST(AESPadded, IvIsSixteenFullBytesFromTheSecureSource) {
  const std::string key(16, 'k');
  std::string pinned;
  for (int i = 0; i < 16; ++i) pinned.push_back(static_cast<char>(0xF0 + i));  // every high bit set
  {
    // The inner scope ends the pinning before the last check, which needs the normal random source
    // back.
    TPinnedRandom random(pinned);
    const std::string sealed = AESEncryptPadded(key, "hello");
    EXPECT_EQ(HexOf(sealed.substr(0, 16)), HexOf(pinned));
    // "hello" has 5 bytes, so 11 pad bytes of value 0x0b fill the block. Encrypting that by hand
    // under the pinned IV must give the rest of the sealed text.
    EXPECT_EQ(sealed.substr(16), AESEncryptCBCString(key, pinned, std::string("hello") + std::string(11, '\x0b')));
  }
  // The kernel's generator again: two sealings of the same text differ.
  EXPECT_NE(AESEncryptPadded(key, "hello").substr(0, 16), AESEncryptPadded(key, "hello").substr(0, 16));
}

// ---------------------------------------------------------------- edge cases

class AESEdgeCases : public ::testing::Test {
protected:
  const std::string FKey = BytesOfHex("000102030405060708090a0b0c0d0e0f");
  const std::string FIv = BytesOfHex("f0e0d0c0b0a090807060504030201000");

  // IV plus the cipher text of a plain text whose last bytes are chosen freely.
  std::string SealRaw(const std::string& plain) const { return FIv + AESEncryptCBCString(FKey, FIv, plain); }
};

TEST_F(AESEdgeCases, EmptyTextSealsToIvAndOneFullPadBlock) {
  const std::string sealed = AESEncryptPadded(FKey, "");
  ASSERT_EQ(sealed.size(), 32u);
  // Decrypting without pad removal makes the pad block visible: sixteen bytes of value 0x10.
  EXPECT_EQ(AESDecryptCBCString(FKey, sealed.substr(0, 16), sealed.substr(16)), std::string(16, '\x10'));
  EXPECT_EQ(AESDecryptPadded(FKey, sealed), "");
  EXPECT_EQ(AESEncryptPadded(FKey, std::string(15, 'a')).size(), 32u);
  EXPECT_EQ(AESEncryptPadded(FKey, std::string(16, 'a')).size(), 48u);
}

TEST_F(AESEdgeCases, PadBytesAreCheckedBeforeTheyAreRemoved) {
  const std::string head(16, 'A');
  struct TCase {
    std::string LastBlock;
    std::string Expected;
  };
  // The last byte gives the pad length and must lie between 1 and 16, and that many bytes at the
  // end must all hold it. A breach gives an empty result for the whole text, so the intact first
  // block is not handed out either.
  const TCase cases[] = {
      {"BBBBBBBBBBB" + std::string(5, '\x05'), head + "BBBBBBBBBBB"},
      {"BBBBBBBBBBBBBBB" + std::string(1, '\x01'), head + "BBBBBBBBBBBBBBB"},
      {std::string(16, '\x10'), head},
      {"BBBBBBBBBBBBBBB" + std::string(1, '\x00'), ""},
      {"BBBBBBBBBBBBBBB" + std::string(1, '\x11'), ""},
      {"BBBBBBBBBBB\x04" + std::string(4, '\x05'), ""},  // only four of the five pad bytes say 5
      {"BBBBBBBBBBBBBBB" + std::string(1, '\xff'), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(HexOf(c.LastBlock));
    // Guards the table itself: a miscounted literal would be refused for its length and would hide
    // what the row is meant to test.
    ASSERT_EQ(c.LastBlock.size(), 16u);
    EXPECT_EQ(AESDecryptPadded(FKey, SealRaw(head + c.LastBlock)), c.Expected);
  }
}

TEST_F(AESEdgeCases, ShortOrRaggedCipherTextGivesEmpty) {
  const std::string sealed = AESEncryptPadded(FKey, "some text");
  // Sixteen bytes are the IV alone, with no cipher block behind it.
  for (size_t length : {0, 1, 15, 16}) EXPECT_EQ(AESDecryptPadded(FKey, sealed.substr(0, length)), "") << length;
  // The sealed text is 32 bytes long, so it is doubled to have enough bytes for a cut at 33.
  for (size_t length : {17, 31, 33}) {
    EXPECT_EQ(AESDecryptPadded(FKey, (sealed + sealed).substr(0, length)), "") << length;
  }
  for (size_t length : {1, 15, 17, 31}) {
    const std::string data(length, 'x');
    EXPECT_EQ(AESEncryptCBCString(FKey, FIv, data), "") << length;
    EXPECT_EQ(AESDecryptCBCString(FKey, FIv, data), "") << length;
  }
  EXPECT_EQ(AESEncryptCBCString(FKey, FIv, ""), "");
  EXPECT_EQ(AESDecryptCBCString(FKey, FIv, ""), "");
}

TEST_F(AESEdgeCases, KeysAndIvsOfWrongLengthGiveEmpty) {
  const std::string block(32, 'x');
  // This text opens with the right key, so an empty answer below comes from the key length and not
  // from damaged data.
  const std::string sealed = AESEncryptPadded(FKey, "some text");
  // The accepted lengths 16, 24 and 32 are left out; 15, 17, 31 and 33 are their near neighbours.
  for (size_t length : {0, 5, 15, 17, 31, 33, 64}) {
    const std::string key(length, 'k');
    EXPECT_EQ(AESEncryptCBCString(key, FIv, block), "") << length;
    EXPECT_EQ(AESDecryptCBCString(key, FIv, block), "") << length;
    EXPECT_EQ(AESEncryptPadded(key, "some text"), "") << length;
    EXPECT_EQ(AESDecryptPadded(key, sealed), "") << length;
  }
  for (size_t length : {0, 8, 15, 17, 32}) {
    const std::string iv(length, 'v');
    EXPECT_EQ(AESEncryptCBCString(FKey, iv, block), "") << length;
    EXPECT_EQ(AESDecryptCBCString(FKey, iv, block), "") << length;
  }
}

}  // namespace
}  // namespace folio::pdf
