/*
 * Computes MD5 and SHA-256, SHA-384 and SHA-512 digests, piecewise through context classes or in
 * one call on a byte string. Update adds the input size to a running bit count and hands the bytes
 * to BufferedUpdate, which compresses each full block into the chaining state and keeps the
 * remainder. Final pads that remainder, appends the bit count, writes out the state and wipes it.
 * The SHA classes need Init before the first Update and again after Final or Burn, and throw
 * otherwise. The MD5 context is ready from construction and again after Final. The two SHA
 * families share templates driven by a traits struct, while MD5 has its own steps but the same
 * buffering.
 */
#include "pdf/core/Digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/ByteOrder.h"

namespace folio::pdf {
namespace {

[[noreturn]] void ThrowNotInitialized() { throw EDCP_hash("Hash not initialized"); }

// ---------------------------------------------------------------- SHA-256

constexpr uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

constexpr uint32_t kSha256Initial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

// ---------------------------------------------------------------- SHA-512

constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull, 0x3956c25bf348b538ull,
    0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull, 0xd807aa98a3030242ull, 0x12835b0145706fbeull,
    0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull, 0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull,
    0xc19bf174cf692694ull, 0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull, 0x983e5152ee66dfabull,
    0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull, 0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull,
    0x06ca6351e003826full, 0x142929670a0e6e70ull, 0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull,
    0x53380d139d95b3dfull, 0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull, 0xd192e819d6ef5218ull,
    0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull, 0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull,
    0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull, 0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull,
    0x682e6ff3d6b2b8a3ull, 0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull, 0xca273eceea26619cull,
    0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull, 0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull,
    0x113f9804bef90daeull, 0x1b710b35131c471bull, 0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull,
    0x431d67c49c100d4cull, 0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// SHA-384 runs the SHA-512 compression unchanged; only these starting values and the shorter
// output set it apart.
constexpr uint64_t kSha384Initial[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

constexpr uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// The SHA-256 and SHA-512 families share one compression: they differ in the
// word size, the number of rounds, the rotation amounts and the constants.
struct TSha256Family {
  using Word = uint32_t;
  // Must be a multiple of 8, because ShaCompressBlock runs the rounds in groups of eight: 64 gives
  // eight groups, and the 80 of the other family gives ten.
  static constexpr int kRounds = 64;
  static constexpr const Word* kK = kSha256K;
  // Rotations of the two round sums; rotations and shift of the two schedule sums.
  static constexpr int kSum0[3] = {2, 13, 22};
  static constexpr int kSum1[3] = {6, 11, 25};
  static constexpr int kSigma0[3] = {7, 18, 3};
  static constexpr int kSigma1[3] = {17, 19, 10};
  static Word Load(const uint8_t* p) { return LoadBE32(p); }
  static void Store(uint8_t* p, Word value) { StoreBE32(p, value); }
};

// The 64-bit variant: sixteen 8-byte words make a 128-byte block, which is the size of
// TDCP_sha512base's HashBuffer.
struct TSha512Family {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr const Word* kK = kSha512K;
  static constexpr int kSum0[3] = {28, 34, 39};
  static constexpr int kSum1[3] = {14, 18, 41};
  static constexpr int kSigma0[3] = {1, 8, 7};
  static constexpr int kSigma1[3] = {19, 61, 6};
  static Word Load(const uint8_t* p) { return LoadBE64(p); }
  static void Store(uint8_t* p, Word value) { StoreBE64(p, value); }
};

template <class Word>
inline Word RoundSum(Word x, const int (&r)[3]) {
  return std::rotr(x, r[0]) ^ std::rotr(x, r[1]) ^ std::rotr(x, r[2]);
}

template <class Word>
inline Word ScheduleSum(Word x, const int (&r)[3]) {
  // The third term is a shift, so its vacated high bits become zero; this is the one difference
  // from RoundSum, and the two cannot be swapped.
  return std::rotr(x, r[0]) ^ std::rotr(x, r[1]) ^ (x >> r[2]);
}

// One step. The caller rotates the roles of the eight working variables
// instead of moving their values, so each step touches only d and h.
template <class F, class Word = typename F::Word>
inline void ShaStep(Word a, Word b, Word c, Word& d, Word e, Word f, Word g, Word& h, Word kw) {
  // The expression on e, f and g picks the bit of f where e is 1 and the bit of g where e is 0.
  // With e=1, f=1, g=0: f^g is 1, the AND keeps it, and the XOR with g gives 1, the bit of f.
  const Word t1 = h + RoundSum(e, F::kSum1) + (g ^ (e & (f ^ g))) + kw;
  // Bitwise majority of a, b and c. With a=1, b=0, c=1: a&b is 0, but c&(a|b) is 1, so the result
  // is 1.
  const Word t2 = RoundSum(a, F::kSum0) + ((a & b) | (c & (a | b)));
  // After this, d holds the value that acts as e in the next step, and h the one that acts as a.
  // The old h has already gone into t1, so it may be overwritten.
  d += t1;
  h = t1 + t2;
}

// Eight steps, after which the variables are back in their starting roles.
template <class F, class Word = typename F::Word>
inline void ShaEightSteps(Word& a, Word& b, Word& c, Word& d, Word& e, Word& f, Word& g, Word& h, const Word* k,
                          const Word* w) {
  ShaStep<F>(a, b, c, d, e, f, g, h, k[0] + w[0]);
  // Each call shifts the argument list by one place: the first step left its new a in h and its
  // new e in d, so here h is passed first and d fifth. A change to the order of any one call
  // breaks all the steps after it.
  ShaStep<F>(h, a, b, c, d, e, f, g, k[1] + w[1]);
  ShaStep<F>(g, h, a, b, c, d, e, f, k[2] + w[2]);
  ShaStep<F>(f, g, h, a, b, c, d, e, k[3] + w[3]);
  ShaStep<F>(e, f, g, h, a, b, c, d, k[4] + w[4]);
  ShaStep<F>(d, e, f, g, h, a, b, c, k[5] + w[5]);
  ShaStep<F>(c, d, e, f, g, h, a, b, k[6] + w[6]);
  ShaStep<F>(b, c, d, e, f, g, h, a, k[7] + w[7]);
}

template <class F, class Word = typename F::Word>
void ShaCompressBlock(Word state[8], const uint8_t* block) {
  Word w[F::kRounds];
  // The words are read big-endian, as SHA-2 defines them, whatever the byte order of the machine.
  for (int t = 0; t < 16; ++t) w[t] = F::Load(block + sizeof(Word) * t);
  // Extends the 16 message words to one per round. Word 16 is built from words 0, 1, 9 and 14;
  // word 18 already needs word 16, so the loop has to run upwards.
  for (int t = 16; t < F::kRounds; ++t)
    w[t] = w[t - 16] + ScheduleSum(w[t - 15], F::kSigma0) + w[t - 7] + ScheduleSum(w[t - 2], F::kSigma1);
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < F::kRounds; t += 8) ShaEightSteps<F>(a, b, c, d, e, f, g, h, F::kK + t, w + t);
  // The result is added to the incoming state instead of replacing it; this chains the blocks and
  // keeps the compression from being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Ends a message: the 0x80 byte, zeros, and the length in bits as two
// big-endian words at the end of the last block, compressing each block
// this fills.
template <class F, size_t BlockSize, class Word = typename F::Word>
void PadWithLength(uint8_t (&blockBuffer)[BlockSize], uint32_t index, Word lenHi, Word lenLo, Word state[8]) {
  // Offset of the length field: 64 - 8 = 56 for SHA-256, 128 - 16 = 112 for the SHA-512 family.
  constexpr size_t kLengthAt = BlockSize - 2 * sizeof(Word);
  // There is room for this byte because BufferedUpdate compresses a block as soon as it is full,
  // so index is below BlockSize on entry.
  blockBuffer[index++] = 0x80;
  // The length no longer fits behind the marker, so it goes into a block of its own. For SHA-256,
  // 55 buffered bytes make index 56 and one block is enough; 56 bytes make it 57, and a second
  // block is needed.
  if (index > kLengthAt) {
    std::memset(blockBuffer + index, 0, BlockSize - index);
    ShaCompressBlock<F>(state, blockBuffer);
    index = 0;
  }
  std::memset(blockBuffer + index, 0, kLengthAt - index);
  // The length covers the message alone: padding is written straight into the buffer and does not
  // pass through Update, which does the counting.
  F::Store(blockBuffer + kLengthAt, lenHi);
  F::Store(blockBuffer + kLengthAt + sizeof(Word), lenLo);
  ShaCompressBlock<F>(state, blockBuffer);
}

// The first Words words of the state, big-endian.
template <class F, class Word = typename F::Word>
void StoreDigest(void* digest, const Word state[8], int words) {
  // The caller's buffer must hold words * sizeof(Word) bytes; no size is passed to check against.
  auto* out = static_cast<uint8_t*>(digest);
  for (int i = 0; i < words; ++i) F::Store(out + sizeof(Word) * i, state[i]);
}

// Feeds bytes through a block buffer: completes a partial block first, then
// compresses whole blocks straight from the input without copying them.
template <size_t BlockSize, class TCompress>
void BufferedUpdate(uint8_t (&blockBuffer)[BlockSize], uint32_t& index, const uint8_t* data, size_t size,
                    TCompress compress) {
  // On entry and on return index is below BlockSize and counts the bytes waiting in blockBuffer.
  // With BlockSize 64, index 60 and 10 new bytes, 4 complete the block, it is compressed, and the
  // other 6 are stored with index 6.
  if (index > 0) {
    const size_t take = std::min<size_t>(BlockSize - index, size);
    std::memcpy(blockBuffer + index, data, take);
    index += static_cast<uint32_t>(take);
    data += take;
    size -= take;
    // The input ran out before the block was full, so all of it is now buffered and there is
    // nothing to compress yet.
    if (index < BlockSize) return;
    compress(blockBuffer);
    // Needed even though the tail below sets index: when the input ends exactly at the block
    // boundary, that branch is skipped and index would stay at BlockSize.
    index = 0;
  }
  for (; size >= BlockSize; size -= BlockSize, data += BlockSize) compress(data);
  if (size > 0) {
    std::memcpy(blockBuffer, data, size);
    index = static_cast<uint32_t>(size);
  }
}

// The one-shot SHA functions; the 32-bit size of Update is fed in slices.
template <class THash>
std::string DigestOfBytes(std::string_view bytes, size_t digestSize) {
  THash hash;
  hash.Init();
  // A size of 2^32 cast to uint32_t would become 0, so the input is cut into pieces of 2^30 bytes.
  // That is a multiple of both 64 and 128, so a full slice leaves no partial block behind.
  constexpr size_t kSlice = size_t{1} << 30;
  // An empty input skips the loop, and Final then gives the digest of the empty message.
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kSlice);
    hash.Update(bytes.data(), static_cast<uint32_t>(take));
    bytes.remove_prefix(take);
  }
  // digestSize must match what THash::Final writes, since Final gets only a pointer and would
  // write past a shorter string.
  std::string digest(digestSize, '\0');
  hash.Final(digest.data());
  return digest;
}

// ---------------------------------------------------------------- MD5

inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Same selection as Md5F with z as the selector: the bit of x where z is 1, the bit of y where it
// is 0.
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The round function is a template argument, so each round gets its own step that the compiler can
// inline. The sums rely on unsigned wraparound modulo 2^32, and b is added only after the
// rotation.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Md5Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

// The elements not listed are zero. 64 bytes cover the longest padding Final asks for, which
// occurs when 56 bytes are buffered.
constexpr uint8_t kMd5Padding[64] = {0x80};

}  // namespace

// ---------------------------------------------------------------- TDCP_sha256

void TDCP_sha256::Init() {
  // Must come first: Burn also clears CurrentHash and fInitialized, which the next lines set.
  // Calling Init in the middle of a message discards what was fed so far.
  Burn();
  std::memcpy(CurrentHash, kSha256Initial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha256::Burn() {
  LenHi = 0;
  LenLo = 0;
  Index = 0;
  std::memset(HashBuffer, 0, sizeof HashBuffer);
  std::memset(CurrentHash, 0, sizeof CurrentHash);
  // From here Update and Final throw until Init is called again.
  fInitialized = false;
}

void TDCP_sha256::Update(const void* buffer, uint32_t size) {
  if (!fInitialized) ThrowNotInitialized();
  // Returns before buffer is used, so a null pointer with size 0 is accepted. The check above
  // still comes first, so even an empty Update throws without Init.
  if (size == 0) return;
  // Both operands are widened before the shift and the multiplication, since size * 8 can exceed
  // 32 bits. With LenLo 0xFFFFFFF8 and 2 more bytes, the sum 0x100000008 splits into LenHi 1 and
  // LenLo 8.
  const uint64_t bits = ((uint64_t{LenHi} << 32) | LenLo) + uint64_t{size} * 8;
  LenHi = static_cast<uint32_t>(bits >> 32);
  LenLo = static_cast<uint32_t>(bits);
  BufferedUpdate(HashBuffer, Index, static_cast<const uint8_t*>(buffer), size,
                 [this](const uint8_t* block) { ShaCompressBlock<TSha256Family>(CurrentHash, block); });
}

void TDCP_sha256::Final(void* digest) {
  if (!fInitialized) ThrowNotInitialized();
  // Index goes in by value and is out of date afterwards, as is the buffer; the Burn below resets
  // both. It must follow StoreDigest, because it clears CurrentHash too.
  PadWithLength<TSha256Family>(HashBuffer, Index, LenHi, LenLo, CurrentHash);
  StoreDigest<TSha256Family>(digest, CurrentHash, 8);
  Burn();
}

// ---------------------------------------------------------------- TDCP_sha512base

void TDCP_sha512base::Burn() {
  LenHi = 0;
  LenLo = 0;
  Index = 0;
  std::memset(HashBuffer, 0, sizeof HashBuffer);
  std::memset(CurrentHash, 0, sizeof CurrentHash);
  fInitialized = false;
}

void TDCP_sha512base::Update(const void* buffer, uint32_t size) {
  if (!fInitialized) ThrowNotInitialized();
  if (size == 0) return;
  const uint64_t addBits = uint64_t{size} * 8;
  LenLo += addBits;
  // An unsigned sum smaller than what was added has wrapped, so one is carried. With LenLo at 2^64
  // - 8, adding 16 bits leaves 8, which is below 16. addBits stays under 2^35, so there is at most
  // one carry.
  if (LenLo < addBits) ++LenHi;
  BufferedUpdate(HashBuffer, Index, static_cast<const uint8_t*>(buffer), size,
                 [this](const uint8_t* block) { ShaCompressBlock<TSha512Family>(CurrentHash, block); });
}

// Leaves the finished hash in CurrentHash. It neither checks fInitialized nor burns the state; the
// Final of each derived class does both around it.
void TDCP_sha512base::FinalBlocks() { PadWithLength<TSha512Family>(HashBuffer, Index, LenHi, LenLo, CurrentHash); }

void TDCP_sha384::Init() {
  Burn();
  std::memcpy(CurrentHash, kSha384Initial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha384::Final(void* digest) {
  if (!fInitialized) ThrowNotInitialized();
  FinalBlocks();
  // Six of the eight words are written, 48 bytes; the last two are dropped.
  StoreDigest<TSha512Family>(digest, CurrentHash, 6);
  Burn();
}

void TDCP_sha512::Init() {
  Burn();
  std::memcpy(CurrentHash, kSha512Initial, sizeof CurrentHash);
  fInitialized = true;
}

void TDCP_sha512::Final(void* digest) {
  if (!fInitialized) ThrowNotInitialized();
  FinalBlocks();
  // All eight words are written, so digest must have room for 64 bytes.
  StoreDigest<TSha512Family>(digest, CurrentHash, 8);
  Burn();
}

// ---------------------------------------------------------------- MD5

void TMD5Context::Init() {
  FState[0] = 0x67452301u;
  FState[1] = 0xefcdab89u;
  FState[2] = 0x98badcfeu;
  FState[3] = 0x10325476u;
  // The count also gives the fill position of FBuffer, so zeroing it drops any partial block.
  FCount[0] = 0;
  FCount[1] = 0;
  std::memset(FBuffer, 0, sizeof FBuffer);
}

void TMD5Context::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  // MD5 reads its words little-endian, unlike the SHA functions above.
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];

  // Each step changes only its first argument, and the roles rotate a, d, c, b. The 16 steps of a
  // round are four full turns, so the next round starts with the variables in their original
  // places.
  Md5Step<Md5F>(a, b, c, d, x[0], 7, 0xd76aa478u);
  Md5Step<Md5F>(d, a, b, c, x[1], 12, 0xe8c7b756u);
  Md5Step<Md5F>(c, d, a, b, x[2], 17, 0x242070dbu);
  Md5Step<Md5F>(b, c, d, a, x[3], 22, 0xc1bdceeeu);
  Md5Step<Md5F>(a, b, c, d, x[4], 7, 0xf57c0fafu);
  Md5Step<Md5F>(d, a, b, c, x[5], 12, 0x4787c62au);
  Md5Step<Md5F>(c, d, a, b, x[6], 17, 0xa8304613u);
  Md5Step<Md5F>(b, c, d, a, x[7], 22, 0xfd469501u);
  Md5Step<Md5F>(a, b, c, d, x[8], 7, 0x698098d8u);
  Md5Step<Md5F>(d, a, b, c, x[9], 12, 0x8b44f7afu);
  Md5Step<Md5F>(c, d, a, b, x[10], 17, 0xffff5bb1u);
  Md5Step<Md5F>(b, c, d, a, x[11], 22, 0x895cd7beu);
  Md5Step<Md5F>(a, b, c, d, x[12], 7, 0x6b901122u);
  Md5Step<Md5F>(d, a, b, c, x[13], 12, 0xfd987193u);
  Md5Step<Md5F>(c, d, a, b, x[14], 17, 0xa679438eu);
  Md5Step<Md5F>(b, c, d, a, x[15], 22, 0x49b40821u);

  // The second round takes the message words in steps of 5 from word 1, modulo 16: 1, 6, 11, 0, 5
  // and so on.
  Md5Step<Md5G>(a, b, c, d, x[1], 5, 0xf61e2562u);
  Md5Step<Md5G>(d, a, b, c, x[6], 9, 0xc040b340u);
  Md5Step<Md5G>(c, d, a, b, x[11], 14, 0x265e5a51u);
  Md5Step<Md5G>(b, c, d, a, x[0], 20, 0xe9b6c7aau);
  Md5Step<Md5G>(a, b, c, d, x[5], 5, 0xd62f105du);
  Md5Step<Md5G>(d, a, b, c, x[10], 9, 0x02441453u);
  Md5Step<Md5G>(c, d, a, b, x[15], 14, 0xd8a1e681u);
  Md5Step<Md5G>(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
  Md5Step<Md5G>(a, b, c, d, x[9], 5, 0x21e1cde6u);
  Md5Step<Md5G>(d, a, b, c, x[14], 9, 0xc33707d6u);
  Md5Step<Md5G>(c, d, a, b, x[3], 14, 0xf4d50d87u);
  Md5Step<Md5G>(b, c, d, a, x[8], 20, 0x455a14edu);
  Md5Step<Md5G>(a, b, c, d, x[13], 5, 0xa9e3e905u);
  Md5Step<Md5G>(d, a, b, c, x[2], 9, 0xfcefa3f8u);
  Md5Step<Md5G>(c, d, a, b, x[7], 14, 0x676f02d9u);
  Md5Step<Md5G>(b, c, d, a, x[12], 20, 0x8d2a4c8au);

  // Here the word index starts at 5 and advances by 3 modulo 16.
  Md5Step<Md5H>(a, b, c, d, x[5], 4, 0xfffa3942u);
  Md5Step<Md5H>(d, a, b, c, x[8], 11, 0x8771f681u);
  Md5Step<Md5H>(c, d, a, b, x[11], 16, 0x6d9d6122u);
  Md5Step<Md5H>(b, c, d, a, x[14], 23, 0xfde5380cu);
  Md5Step<Md5H>(a, b, c, d, x[1], 4, 0xa4beea44u);
  Md5Step<Md5H>(d, a, b, c, x[4], 11, 0x4bdecfa9u);
  Md5Step<Md5H>(c, d, a, b, x[7], 16, 0xf6bb4b60u);
  Md5Step<Md5H>(b, c, d, a, x[10], 23, 0xbebfbc70u);
  Md5Step<Md5H>(a, b, c, d, x[13], 4, 0x289b7ec6u);
  Md5Step<Md5H>(d, a, b, c, x[0], 11, 0xeaa127fau);
  Md5Step<Md5H>(c, d, a, b, x[3], 16, 0xd4ef3085u);
  Md5Step<Md5H>(b, c, d, a, x[6], 23, 0x04881d05u);
  Md5Step<Md5H>(a, b, c, d, x[9], 4, 0xd9d4d039u);
  Md5Step<Md5H>(d, a, b, c, x[12], 11, 0xe6db99e5u);
  Md5Step<Md5H>(c, d, a, b, x[15], 16, 0x1fa27cf8u);
  Md5Step<Md5H>(b, c, d, a, x[2], 23, 0xc4ac5665u);

  // Here it starts at 0 and advances by 7 modulo 16.
  Md5Step<Md5I>(a, b, c, d, x[0], 6, 0xf4292244u);
  Md5Step<Md5I>(d, a, b, c, x[7], 10, 0x432aff97u);
  Md5Step<Md5I>(c, d, a, b, x[14], 15, 0xab9423a7u);
  Md5Step<Md5I>(b, c, d, a, x[5], 21, 0xfc93a039u);
  Md5Step<Md5I>(a, b, c, d, x[12], 6, 0x655b59c3u);
  Md5Step<Md5I>(d, a, b, c, x[3], 10, 0x8f0ccc92u);
  Md5Step<Md5I>(c, d, a, b, x[10], 15, 0xffeff47du);
  Md5Step<Md5I>(b, c, d, a, x[1], 21, 0x85845dd1u);
  Md5Step<Md5I>(a, b, c, d, x[8], 6, 0x6fa87e4fu);
  Md5Step<Md5I>(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
  Md5Step<Md5I>(c, d, a, b, x[6], 15, 0xa3014314u);
  Md5Step<Md5I>(b, c, d, a, x[13], 21, 0x4e0811a1u);
  Md5Step<Md5I>(a, b, c, d, x[4], 6, 0xf7537e82u);
  Md5Step<Md5I>(d, a, b, c, x[11], 10, 0xbd3af235u);
  Md5Step<Md5I>(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
  Md5Step<Md5I>(b, c, d, a, x[9], 21, 0xeb86d391u);

  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
}

void TMD5Context::Update(const void* buffer, size_t size) {
  if (size == 0) return;
  // The buffered byte count is derived from the bit count and must be taken before FCount changes.
  // After 70 bytes the count is 560, and 560 >> 3 is 70, which leaves 6. The low word is enough,
  // because 2^32 bits are a whole number of blocks.
  uint32_t index = (FCount[0] >> 3) & 63;
  const uint64_t bits = ((uint64_t{FCount[1]} << 32) | FCount[0]) + uint64_t{size} * 8;
  FCount[0] = static_cast<uint32_t>(bits);
  FCount[1] = static_cast<uint32_t>(bits >> 32);
  // index is a local copy whose final value is dropped; the next call derives the same value from
  // FCount.
  BufferedUpdate(FBuffer, index, static_cast<const uint8_t*>(buffer), size,
                 [this](const uint8_t* block) { Transform(block); });
}

TMD5Digest TMD5Context::Final() {
  uint8_t length[8];
  // The length has to be saved first, because the padding goes through Update and would be added
  // to FCount.
  StoreLE32(length, FCount[0]);
  StoreLE32(length + 4, FCount[1]);
  // Pad to 56 bytes mod 64, then the bit count as it stood before padding.
  const uint32_t index = (FCount[0] >> 3) & 63;
  // The padding is 1 to 64 bytes, so the 0x80 marker is present every time. With 55 bytes buffered
  // it is 1; with 56 it is 120 - 56 = 64, running into another block.
  const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  Update(kMd5Padding, padLength);
  // The buffer holds 56 bytes here, so these 8 complete the block and trigger the last Transform;
  // FState is final only after this call.
  Update(length, 8);
  TMD5Digest digest;
  for (int i = 0; i < 4; ++i) StoreLE32(digest.data() + 4 * i, FState[i]);
  // Wipe the message-dependent state and leave a context ready for the next message.
  std::memset(FState, 0, sizeof FState);
  std::memset(FBuffer, 0, sizeof FBuffer);
  // Wiping alone is not enough: FState needs its starting values and FCount must return to zero
  // before another message.
  Init();
  return digest;
}

// ---------------------------------------------------------------- one-shots

namespace {

// The constructor has already called Init, so the fresh context can be fed at once.
TMD5Digest MD5OfBytes(std::string_view bytes) {
  TMD5Context context;
  context.Update(bytes);
  return context.Final();
}

}  // namespace

TMD5Digest MD5OfString(std::string_view bytes) { return MD5OfBytes(bytes); }

TMD5Digest MD5OfStream(TMemoryStream& stream) {
  // The digest is taken before the stream is moved; a caller that wants to read the bytes
  // afterwards has to seek back itself.
  const TMD5Digest digest = MD5OfBytes(stream.DataString());
  // The stream counts as read to its end, as if its bytes had been copied out.
  stream.Seek(0, TSeekOrigin::soEnd);
  return digest;
}

std::string MD5DigestToHex(const TMD5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (uint8_t b : digest) {
    // High half first, so the byte 0x3f becomes "3f" and the 16 bytes give 32 lower-case digits.
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string MD5DigestToBytes(const TMD5Digest& digest) {
  // The size is passed explicitly because a digest may contain zero bytes, at which a string built
  // from the pointer alone would end.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The sizes here are those the Final methods write: 8 words of 4 bytes, then 6 and 8 words of 8
// bytes. The results are raw bytes, not hexadecimal text.
std::string SHA256OfBytes(std::string_view bytes) { return DigestOfBytes<TDCP_sha256>(bytes, 32); }
std::string SHA384OfBytes(std::string_view bytes) { return DigestOfBytes<TDCP_sha384>(bytes, 48); }
std::string SHA512OfBytes(std::string_view bytes) { return DigestOfBytes<TDCP_sha512>(bytes, 64); }

}  // namespace folio::pdf
