// Throughput of the digests and string ciphers of the security handler,
// over a 16 KiB and a 1 MiB buffer.
#include <benchmark/benchmark.h>

#include <string>

#include "pdf/core/AES.h"
#include "pdf/core/Digest.h"
#include "platform/Random.h"

namespace {

using namespace folio::pdf;

// The size comes from the Arg of the registration. Callers fill the buffer before their loop, so
// making the random bytes is not timed.
std::string Buffer(const benchmark::State& state) {
  return folio::SecureRandomString(static_cast<size_t>(state.range(0)));
}

// Called after the loop, when the iteration count is final: 1000 passes over 16 KiB count as
// 16,384,000 bytes.
void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_MD5(benchmark::State& state) {
  const std::string data = Buffer(state);
  for (auto _ : state) benchmark::DoNotOptimize(MD5OfString(data));
  Finish(state);
}

// The digest is a template argument, so one body serves the three SHA variants and a new one needs
// only a registration line.
template <std::string (*Digest)(std::string_view)>
void BM_Sha(benchmark::State& state) {
  const std::string data = Buffer(state);
  for (auto _ : state) benchmark::DoNotOptimize(Digest(data));
  Finish(state);
}

void BM_RC4(benchmark::State& state) {
  const std::string data = Buffer(state);
  // RC4 takes keys of varying length; this one is 128 bits. The key is passed on each call, so its
  // setup is part of the measured time and weighs more on the small buffer.
  const std::string key = folio::SecureRandomString(16);
  for (auto _ : state) benchmark::DoNotOptimize(RC4CryptString(key, data));
  Finish(state);
}

// KeyLength is in bytes: 16 selects AES-128 and 32 selects AES-256.
template <size_t KeyLength>
void BM_AesCbcEncrypt(benchmark::State& state) {
  const std::string data = Buffer(state);
  const std::string key = folio::SecureRandomString(KeyLength);
  // The IV is one AES block, 16 bytes for either key length. Reusing it on each pass keeps the
  // work identical.
  const std::string iv = folio::SecureRandomString(16);
  for (auto _ : state) benchmark::DoNotOptimize(AESEncryptCBCString(key, iv, data));
  Finish(state);
}

template <size_t KeyLength>
void BM_AesCbcDecrypt(benchmark::State& state) {
  // Random bytes serve as ciphertext, because CBC decryption does the same block work whatever
  // they hold; the resulting plaintext is not checked.
  const std::string data = Buffer(state);
  const std::string key = folio::SecureRandomString(KeyLength);
  const std::string iv = folio::SecureRandomString(16);
  for (auto _ : state) benchmark::DoNotOptimize(AESDecryptCBCString(key, iv, data));
  Finish(state);
}

// Keep both sizes multiples of 16: CBC decryption needs whole blocks, here 1024 and 65,536 of
// them.
constexpr int64_t kSmall = 16 * 1024;
constexpr int64_t kLarge = 1024 * 1024;

BENCHMARK(BM_MD5)->Arg(kSmall)->Arg(kLarge);
// Name replaces the template spelling in the report, here and for the AES variants below.
BENCHMARK(BM_Sha<SHA256OfBytes>)->Name("BM_SHA256")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Sha<SHA384OfBytes>)->Name("BM_SHA384")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Sha<SHA512OfBytes>)->Name("BM_SHA512")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_RC4)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_AesCbcEncrypt<16>)->Name("BM_AES128CBCEncrypt")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_AesCbcDecrypt<16>)->Name("BM_AES128CBCDecrypt")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_AesCbcEncrypt<32>)->Name("BM_AES256CBCEncrypt")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_AesCbcDecrypt<32>)->Name("BM_AES256CBCDecrypt")->Arg(kSmall)->Arg(kLarge);

}  // namespace
