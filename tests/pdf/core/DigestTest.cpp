/*
 * Checks the MD5 and SHA-2 digests against fixed vectors, against the openssl command line and
 * through the life cycle of the hash objects. Tables of function pointers let one test body run
 * for several algorithms, hashing each input both in one call and in uneven pieces, so buffering
 * mistakes show up as a difference between the two. The SHA objects need Init before Update or
 * Final and raise otherwise, while the MD5 context is used without any such call. The last tests
 * cover reuse of that context and hashing from a stream.
 */
#include "pdf/core/Digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/Random.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::BytesOfHex;
using folio::test::HexOf;

// Gives MD5 the same string-to-raw-bytes signature as the SHA one-shot functions, so that all of
// them fit one function pointer type.
std::string Md5Bytes(std::string_view bytes) { return MD5DigestToBytes(MD5OfString(bytes)); }

// Feeds the bytes in pieces of changing size, so partial blocks, whole blocks
// straight from the input and block-crossing pieces all occur.
template <class TFeed>
void FeedInPieces(std::string_view bytes, TFeed feed) {
  // One round of the table covers 67057 bytes, then it starts again. With 64-byte blocks, the
  // pieces 1 and 3 leave 4 bytes pending, so the following 64 bytes fill that block with 60 and
  // carry 4 over.
  static constexpr size_t kPieces[] = {1, 3, 64, 127, 5, 128, 1000, 63, 65537, 129};
  size_t next = 0;
  while (!bytes.empty()) {
    // The minimum cuts the last piece to what is left: "abc" goes in as 1 and 2 bytes. Empty input
    // never reaches feed, so its digest comes from finishing an untouched hash.
    const size_t take = std::min(bytes.size(), kPieces[next++ % std::size(kPieces)]);
    feed(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

// DigestSize must match THash, because Final gets only a bare pointer and cannot check the room
// behind it.
template <class THash, size_t DigestSize>
std::string ShaInPieces(std::string_view bytes) {
  THash hash;
  hash.Init();
  // The narrowing cast loses nothing, as no piece is longer than 65537 bytes.
  FeedInPieces(bytes, [&](std::string_view piece) { hash.Update(piece.data(), static_cast<uint32_t>(piece.size())); });
  std::string digest(DigestSize, '\0');
  hash.Final(digest.data());
  return digest;
}

std::string Md5InPieces(std::string_view bytes) {
  TMD5Context context;
  FeedInPieces(bytes, [&](std::string_view piece) { context.Update(piece); });
  return MD5DigestToBytes(context.Final());
}

struct TAlgorithm {
  const char* Name;
  // Pasted unquoted into the openssl command, so it has to stay a plain option word.
  const char* OpensslOption;
  std::string (*OneShot)(std::string_view);
  std::string (*InPieces)(std::string_view);
};

void PrintTo(const TAlgorithm& algorithm, std::ostream* os) { *os << algorithm.Name; }

// The names serve twice: known vectors look their algorithm up by them, and they become test name
// suffixes, where googletest accepts only letters, digits and underscores.
const TAlgorithm kAlgorithms[] = {
    {"MD5", "-md5", Md5Bytes, Md5InPieces},
    {"SHA256", "-sha256", SHA256OfBytes, ShaInPieces<TDCP_sha256, 32>},
    {"SHA384", "-sha384", SHA384OfBytes, ShaInPieces<TDCP_sha384, 48>},
    {"SHA512", "-sha512", SHA512OfBytes, ShaInPieces<TDCP_sha512, 64>},
};

const TAlgorithm& Algorithm(const char* name) {
  for (const TAlgorithm& algorithm : kAlgorithms) {
    if (std::string_view(algorithm.Name) == name) return algorithm;
  }
  // A misspelt name in the vector table ends up here and fails its test instead of being checked
  // with another algorithm.
  throw std::logic_error("unknown algorithm");
}

// ---------------------------------------------------------------- published vectors

struct TKnownVector {
  const char* Algorithm;
  // Being a C string, the input ends at its first zero byte; data with zeros inside cannot be
  // listed here.
  const char* Input;
  size_t Repeat;  // the input repeated this many times
  const char* Hex;
};

// Googletest finds this overload through the type's namespace. Only the first 16 characters are
// shown, which keeps the 112-letter messages short in failure output.
void PrintTo(const TKnownVector& vector, std::ostream* os) {
  *os << vector.Algorithm << " of \"" << std::string(vector.Input).substr(0, 16) << "\" x" << vector.Repeat;
}

const TKnownVector kKnownVectors[] = {
    // RFC 1321, appendix A.5.
    {"MD5", "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"MD5", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"MD5", "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    // FIPS 180 examples.
    {"SHA256", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA256", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA256", "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"SHA384", "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA384", "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"SHA512", "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
     "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"SHA512", "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
     "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

class DigestKnownVector : public ::testing::TestWithParam<TKnownVector> {};

TEST_P(DigestKnownVector, MatchesPublishedDigest) {
  const TKnownVector& vector = GetParam();
  std::string input;
  // "1234567890" taken 8 times gives 80 bytes, more than one 64-byte block, and the million "a"
  // need no huge literal.
  for (size_t i = 0; i < vector.Repeat; ++i) input += vector.Input;
  const TAlgorithm& algorithm = Algorithm(vector.Algorithm);
  EXPECT_EQ(HexOf(algorithm.OneShot(input)), vector.Hex);
  EXPECT_EQ(HexOf(algorithm.InPieces(input)), vector.Hex);
}

INSTANTIATE_TEST_SUITE_P(Published, DigestKnownVector, ::testing::ValuesIn(kKnownVectors));

TEST(MD5, HexIsLowerCaseInDigestOrder) {
  EXPECT_EQ(MD5DigestToHex(MD5OfString("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5DigestToHex(MD5OfString("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5DigestToBytes(MD5OfString("abc")), BytesOfHex("900150983cd24fb0d6963f7d28e17f72"));
}

// ---------------------------------------------------------------- openssl as the oracle

class DigestAgainstOpenssl : public ::testing::TestWithParam<TAlgorithm> {};

// The same random bytes go to openssl through files and to our functions from memory, so the
// copies in inputs must stay until the comparison.
TEST_P(DigestAgainstOpenssl, AgreesOverBlockBoundariesAndLargeInput) {
  REQUIRE_TOOL("openssl");
  const TAlgorithm& algorithm = GetParam();
  // Lengths around the padding boundaries of 64- and 128-byte blocks, and a few megabytes.
  const std::vector<size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 3 * 1024 * 1024 + 17};
  folio::test::TTempDir dir;
  std::vector<std::string> inputs;
  // The -r option puts the digest first on each line. One run covers all files, and its lines come
  // in argument order, which lets line i be matched with inputs[i].
  std::string command = std::string("openssl dgst -r ") + algorithm.OpensslOption;
  for (size_t i = 0; i < lengths.size(); ++i) {
    inputs.push_back(folio::SecureRandomString(lengths[i]));
    const auto path = dir / ("data" + std::to_string(i));
    folio::test::WriteFileBytes(path, inputs.back());
    command += ' ';
    command += folio::test::ShellQuote(path.string());
  }
  const folio::test::TRunResult run = folio::test::RunCommand(command);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;

  // One line per file: the hex digest, a blank, "*" and the file name.
  std::istringstream lines(run.Output);
  std::string line;
  for (size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(lengths[i]));
    // Stops at once when there are fewer lines than files, rather than comparing against an empty
    // digest.
    ASSERT_TRUE(std::getline(lines, line));
    const std::string expected = line.substr(0, line.find(' '));
    EXPECT_EQ(HexOf(algorithm.OneShot(inputs[i])), expected);
    EXPECT_EQ(HexOf(algorithm.InPieces(inputs[i])), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DigestAgainstOpenssl, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// ---------------------------------------------------------------- the SHA objects' life cycle

struct TShaKind {
  const char* Name;
  // Returns a fresh object that has not been through Init, which the tests of the uninitialized
  // state depend on.
  std::function<std::unique_ptr<TDCP_hash>()> Make;
  size_t DigestSize;
  std::string (*OneShot)(std::string_view);
};

void PrintTo(const TShaKind& kind, std::ostream* os) { *os << kind.Name; }

const TShaKind kShaKinds[] = {
    {"SHA256", [] { return std::make_unique<TDCP_sha256>(); }, 32, SHA256OfBytes},
    {"SHA384", [] { return std::make_unique<TDCP_sha384>(); }, 48, SHA384OfBytes},
    {"SHA512", [] { return std::make_unique<TDCP_sha512>(); }, 64, SHA512OfBytes},
};

// Passes only if the action raises EDCP_hash with exactly this text; an exception of another type
// is not caught here and leaves the function.
void ExpectNotInitialized(const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no EDCP_hash raised";
  } catch (const EDCP_hash& error) {
    EXPECT_STREQ(error.what(), "Hash not initialized");
  }
}

class ShaLifeCycle : public ::testing::TestWithParam<TShaKind> {
protected:
  // The buffer is sized from the parameter before Final writes to it through the base class. No
  // Init happens here, so calling this on a finished hash reaches the raise in Final.
  std::string Finish(TDCP_hash& hash) {
    std::string digest(GetParam().DigestSize, '\0');
    hash.Final(digest.data());
    return digest;
  }
};

TEST_P(ShaLifeCycle, FinalTwiceRaisesTheSecondTime) {
  auto hash = GetParam().Make();
  hash->Init();
  hash->Update("abc", 3);
  EXPECT_EQ(Finish(*hash), GetParam().OneShot("abc"));
  EXPECT_FALSE(hash->Initialized());
  ExpectNotInitialized([&] { Finish(*hash); });
}

TEST_P(ShaLifeCycle, UpdateBeforeInitRaisesAndLeavesNothingBehind) {
  auto hash = GetParam().Make();
  ExpectNotInitialized([&] { hash->Update("xyz", 3); });
  ExpectNotInitialized([&] { Finish(*hash); });
  hash->Init();
  hash->Update("abc", 3);
  // Equality with the digest of "abc" alone shows that the refused "xyz" was not kept in the
  // buffer or counted in the length.
  EXPECT_EQ(Finish(*hash), GetParam().OneShot("abc"));
}

TEST_P(ShaLifeCycle, InitDiscardsEarlierInputAndFinishedObjectsAreReusable) {
  auto hash = GetParam().Make();
  hash->Init();
  // 200 bytes are three 64-byte blocks and 8 bytes over, or one 128-byte block and 72 over, so
  // Init has both chaining state and pending bytes to clear.
  const std::string earlier(200, 'x');  // more than one block, and a partial one
  hash->Update(earlier.data(), static_cast<uint32_t>(earlier.size()));
  hash->Init();
  hash->Update("abc", 3);
  EXPECT_EQ(Finish(*hash), GetParam().OneShot("abc"));

  hash->Init();
  hash->Update("ab", 2);
  // An empty update between two real ones must leave the pending bytes and the length as they
  // were.
  hash->Update("", 0);
  hash->Update("c", 1);
  EXPECT_EQ(Finish(*hash), GetParam().OneShot("abc"));
}

INSTANTIATE_TEST_SUITE_P(All, ShaLifeCycle, ::testing::ValuesIn(kShaKinds),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// ---------------------------------------------------------------- MD5 context and stream

TEST(MD5, ContextGivesRightDigestForTheNextMessageAfterFinal) {
  TMD5Context context;
  // 100 bytes leave 36 pending after the first block; anything Final failed to reset would alter
  // the digest of "abc" below.
  context.Update(std::string(100, 'q'));
  context.Final();
  context.Update("abc");
  EXPECT_EQ(MD5DigestToHex(context.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, StreamIsHashedFromItsStartAndCountsAsRead) {
  TMemoryStream stream(std::string("message digest"));
  // Position 8 is just before "digest". Hashing from there would cover 6 bytes, while the expected
  // value belongs to all 14.
  stream.SetPosition(8);
  EXPECT_EQ(MD5DigestToHex(MD5OfStream(stream)), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());

  TMemoryStream empty;
  EXPECT_EQ(MD5DigestToHex(MD5OfStream(empty)), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace folio::pdf
