/*
 * Implements RC4 and AES-CBC over byte strings, with nettle supplying the AES block cipher and
 * this code doing the chaining, the pad bytes and the input checks. The raw AES functions go
 * through CbcString, which refuses unusable input, then through RunCbc, which picks the cipher by
 * key length. AESEncryptPadded calls RunCbc directly, because it builds whole blocks itself, while
 * AESDecryptPadded takes the checked route and then verifies the pad bytes. Refused input gives an
 * empty string, not an exception. No state outlives a call.
 */
#include "pdf/core/AES.h"

#include <nettle/aes.h>
#include <string.h>  // explicit_bzero

#include <cstdint>
#include <cstring>

#include "platform/Random.h"

namespace folio::pdf {
namespace {

constexpr size_t kBlockSize = 16;

bool IsAesKeyLength(size_t length) { return length == 16 || length == 24 || length == 32; }

// The block cipher of one key size, as nettle offers it.
struct TAes128 {
  using TContext = aes128_ctx;
  static void SetEncryptKey(TContext* c, const uint8_t* key) { aes128_set_encrypt_key(c, key); }
  // Nettle prepares a different key schedule for deciphering, so a context set up here must not be
  // passed to Encrypt.
  static void SetDecryptKey(TContext* c, const uint8_t* key) { aes128_set_decrypt_key(c, key); }
  // The count n is in bytes, not blocks, and nettle requires a multiple of 16.
  static void Encrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes128_encrypt(c, n, dst, src); }
  static void Decrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes128_decrypt(c, n, dst, src); }
};

struct TAes192 {
  using TContext = aes192_ctx;
  static void SetEncryptKey(TContext* c, const uint8_t* key) { aes192_set_encrypt_key(c, key); }
  static void SetDecryptKey(TContext* c, const uint8_t* key) { aes192_set_decrypt_key(c, key); }
  static void Encrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes192_encrypt(c, n, dst, src); }
  static void Decrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes192_decrypt(c, n, dst, src); }
};

struct TAes256 {
  using TContext = aes256_ctx;
  static void SetEncryptKey(TContext* c, const uint8_t* key) { aes256_set_encrypt_key(c, key); }
  static void SetDecryptKey(TContext* c, const uint8_t* key) { aes256_set_decrypt_key(c, key); }
  static void Encrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes256_encrypt(c, n, dst, src); }
  static void Decrypt(const TContext* c, size_t n, uint8_t* dst, const uint8_t* src) { aes256_decrypt(c, n, dst, src); }
};

// Both inputs are loaded before anything is stored, so dst may be the same block as a or b. Going
// through memcpy allows unaligned pointers.
inline void XorBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  a0 ^= b0;
  a1 ^= b1;
  std::memcpy(dst, &a0, 8);
  std::memcpy(dst + 8, &a1, 8);
}

// CBC encryption of whole blocks; in and out may be the same buffer.
template <class TAes>
void CbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  typename TAes::TContext context;
  TAes::SetEncryptKey(&context, key);
  const uint8_t* previous = iv;
  for (size_t pos = 0; pos < length; pos += kBlockSize) {
    uint8_t block[kBlockSize];
    XorBlock(block, in + pos, previous);
    TAes::Encrypt(&context, kBlockSize, out + pos, block);
    // Chaining uses the cipher text just written. It stays intact because later rounds write only
    // further on, which is also what makes working in place possible.
    previous = out + pos;
  }
  // A plain memset before the context goes out of scope could be optimised away, leaving the key
  // schedule on the stack.
  explicit_bzero(&context, sizeof context);
}

// CBC decryption of whole blocks; in and out must not overlap. The blocks are
// deciphered in one call, which lets the cipher work on several at once.
template <class TAes>
void CbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  typename TAes::TContext context;
  TAes::SetDecryptKey(&context, key);
  TAes::Decrypt(&context, length, out, in);
  explicit_bzero(&context, sizeof context);
  // The first block has no cipher block before it and takes the IV instead. This runs
  // unconditionally, so length must be at least 16.
  XorBlock(out, out, iv);
  // Each block needs the cipher text before it, read from in after out is completely written. With
  // a shared buffer that cipher text would already be gone.
  for (size_t pos = kBlockSize; pos < length; pos += kBlockSize) XorBlock(out + pos, out + pos, in + pos - kBlockSize);
}

enum class TCbcDirection { Encrypt, Decrypt };

template <class TAes>
void RunCbcWith(TCbcDirection direction, const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
                size_t length) {
  if (direction == TCbcDirection::Encrypt) {
    CbcEncrypt<TAes>(key, iv, in, out, length);
  } else {
    CbcDecrypt<TAes>(key, iv, in, out, length);
  }
}

// The caller has checked the key length, the 16-byte IV and whole blocks.
void RunCbc(TCbcDirection direction, std::string_view key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
            size_t length) {
  const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.data());
  switch (key.size()) {
    case 16:
      RunCbcWith<TAes128>(direction, keyBytes, iv, in, out, length);
      break;
    case 24:
      RunCbcWith<TAes192>(direction, keyBytes, iv, in, out, length);
      break;
    // Only 32 can arrive here, since the callers let no length but 16, 24 and 32 through.
    default:
      RunCbcWith<TAes256>(direction, keyBytes, iv, in, out, length);
      break;
  }
}

std::string CbcString(TCbcDirection direction, std::string_view key, std::string_view iv, std::string_view data) {
  // Empty data must stop here because CbcDecrypt touches the first block without testing the
  // length. Data of 20 bytes is refused too, as 20 % 16 leaves 4.
  if (data.empty() || !IsAesKeyLength(key.size()) || iv.size() != kBlockSize || data.size() % kBlockSize != 0) {
    return {};
  }
  std::string result(data.size(), '\0');
  RunCbc(direction, key, reinterpret_cast<const uint8_t*>(iv.data()), reinterpret_cast<const uint8_t*>(data.data()),
         reinterpret_cast<uint8_t*>(result.data()), data.size());
  return result;
}

}  // namespace

std::string RC4CryptString(std::string_view key, std::string_view data) {
  // Without key bytes there is no key schedule; handing the data back would leak it.
  if (key.empty()) return {};
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint32_t j = 0;
  size_t keyIndex = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<uint8_t>(key[keyIndex])) & 255;
    // Wraps the key without a division: with a 5-byte key, round 5 uses key[0] again.
    if (++keyIndex == key.size()) keyIndex = 0;
    const uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  std::string result(data.size(), '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  auto* out = reinterpret_cast<uint8_t*>(result.data());
  uint32_t i = 0;
  // The output phase starts from j = 0 again; keeping the value left by the key schedule would
  // give a different key stream.
  j = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    i = (i + 1) & 255;
    const uint8_t si = s[i];
    j = (j + si) & 255;
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    // The index is the sum of the two swapped entries, so the copies si and sj serve although the
    // table has already changed.
    out[n] = in[n] ^ s[(si + sj) & 255];
  }
  explicit_bzero(s, sizeof s);
  return result;
}

std::string AESEncryptCBCString(std::string_view key, std::string_view iv, std::string_view data) {
  return CbcString(TCbcDirection::Encrypt, key, iv, data);
}

std::string AESDecryptCBCString(std::string_view key, std::string_view iv, std::string_view data) {
  return CbcString(TCbcDirection::Decrypt, key, iv, data);
}

std::string AESEncryptCBCForHash(std::string_view key, std::string_view iv, std::string_view data) {
  return AESEncryptCBCString(key, iv, data);
}

std::string AESEncryptPadded(std::string_view key, std::string_view data) {
  if (!IsAesKeyLength(key.size())) return {};
  // Always 1 to 16, so there is a pad byte to read back: 20 data bytes get 12, and 16 get a whole
  // extra block of 16.
  const size_t padLength = kBlockSize - data.size() % kBlockSize;
  std::string result;
  result.reserve(kBlockSize + data.size() + padLength);
  result.resize(kBlockSize);
  // Full random bytes from the system's generator: a guessable IV would weaken CBC.
  folio::SecureRandomBytes(result.data(), kBlockSize);
  result.append(data);
  result.append(padLength, static_cast<char>(padLength));
  // Taken only after the last append, since growing the string could move its bytes. The IV at the
  // front is read but not overwritten, as enciphering in place starts 16 bytes later.
  auto* bytes = reinterpret_cast<uint8_t*>(result.data());
  RunCbc(TCbcDirection::Encrypt, key, bytes, bytes + kBlockSize, bytes + kBlockSize, result.size() - kBlockSize);
  return result;
}

std::string AESDecryptPadded(std::string_view key, std::string_view data) {
  // Data must hold more than the IV; the remainder is checked for whole blocks by the call below.
  if (data.size() <= kBlockSize) return {};
  std::string plain = AESDecryptCBCString(key, data.substr(0, kBlockSize), data.substr(kBlockSize));
  if (plain.empty()) return {};
  // The last byte tells how many to drop: 5 requires the last five bytes all to be 5. The plain
  // text has at least 16 bytes here, so subtracting a length of up to 16 cannot underflow. A block
  // made up wholly of pad bytes leaves an empty result.
  const uint8_t padLength = static_cast<uint8_t>(plain.back());
  if (padLength < 1 || padLength > kBlockSize) return {};
  for (size_t k = plain.size() - padLength; k < plain.size(); ++k) {
    if (static_cast<uint8_t>(plain[k]) != padLength) return {};
  }
  plain.erase(plain.size() - padLength);
  return plain;
}

}  // namespace folio::pdf
