#pragma once
// Message digests: MD5 (RFC 1321) and SHA-256, SHA-384, SHA-512 (FIPS 180-4).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace folio::pdf {

// Raised with "Hash not initialized" by Update and Final before Init.
class EDCP_hash : public folio::Exception {
  using folio::Exception::Exception;
};

class TDCP_hash {
public:
  virtual ~TDCP_hash() = default;
  virtual void Init() = 0;
  // Writes the digest (32, 48 or 64 bytes) and burns the state.
  virtual void Final(void* digest) = 0;
  virtual void Burn() = 0;
  virtual void Update(const void* buffer, uint32_t size) = 0;
  bool Initialized() const { return fInitialized; }

protected:
  bool fInitialized = false;
};

class TDCP_sha256 : public TDCP_hash {
public:
  void Init() override;
  void Final(void* digest) override;
  void Burn() override;
  void Update(const void* buffer, uint32_t size) override;

private:
  uint32_t LenHi = 0, LenLo = 0, Index = 0;
  uint32_t CurrentHash[8] = {};
  uint8_t HashBuffer[64] = {};
};

class TDCP_sha512base : public TDCP_hash {
public:
  void Burn() override;
  void Update(const void* buffer, uint32_t size) override;

protected:
  void FinalBlocks();  // padding and length, shared by SHA-384 and SHA-512
  uint64_t LenHi = 0, LenLo = 0;
  uint32_t Index = 0;
  uint64_t CurrentHash[8] = {};
  uint8_t HashBuffer[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
public:
  void Init() override;
  void Final(void* digest) override;
};

class TDCP_sha512 : public TDCP_sha512base {
public:
  void Init() override;
  void Final(void* digest) override;
};

using TMD5Digest = std::array<uint8_t, 16>;

// The MD5 context, for callers that hash in pieces.
class TMD5Context {
public:
  TMD5Context() { Init(); }
  void Init();
  void Update(const void* buffer, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  TMD5Digest Final();  // wipes the message state; the context then starts afresh

private:
  void Transform(const uint8_t block[64]);
  uint32_t FState[4] = {};
  uint32_t FCount[2] = {};  // bit count, low word first
  uint8_t FBuffer[64] = {};
};

TMD5Digest MD5OfString(std::string_view bytes);
TMD5Digest MD5OfStream(TMemoryStream& stream);
std::string MD5DigestToHex(const TMD5Digest& digest);
std::string MD5DigestToBytes(const TMD5Digest& digest);

// Byte strings in, byte strings of 32, 48 or 64 bytes out.
std::string SHA256OfBytes(std::string_view bytes);
std::string SHA384OfBytes(std::string_view bytes);
std::string SHA512OfBytes(std::string_view bytes);

}  // namespace folio::pdf
