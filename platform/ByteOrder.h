#pragma once
// Reading and writing fixed-width integers of either byte order at any
// address: the one place the PDF engine and every image codec take
// big- and little-endian fields from, so no file format needs its own copy.
// None of these needs alignment; callers bound the address themselves
// (ByteReader below does it for them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace folio {

inline uint16_t LoadBE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}
inline uint32_t LoadBE24(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
}
inline uint32_t LoadBE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}
inline uint64_t LoadBE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadBE32(b)) << 32 | LoadBE32(b + 4);
}
inline uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[1] << 8 | b[0]);
}
inline uint32_t LoadLE24(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[0];
}
inline uint32_t LoadLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 |
         b[0];
}
inline uint64_t LoadLE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadLE32(b + 4)) << 32 | LoadLE32(b);
}
// Either order, chosen at run time (TIFF, EXIF).
inline uint16_t Load16(const void* p, bool bigEndian) { return bigEndian ? LoadBE16(p) : LoadLE16(p); }
inline uint32_t Load32(const void* p, bool bigEndian) { return bigEndian ? LoadBE32(p) : LoadLE32(p); }
inline uint64_t Load64(const void* p, bool bigEndian) { return bigEndian ? LoadBE64(p) : LoadLE64(p); }

inline void StoreBE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}
inline void StoreBE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreBE32(b, static_cast<uint32_t>(v >> 32));
  StoreBE32(b + 4, static_cast<uint32_t>(v));
}
inline void StoreLE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreLE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreLE32(b, static_cast<uint32_t>(v));
  StoreLE32(b + 4, static_cast<uint32_t>(v >> 32));
}
inline void Store16(void* p, uint16_t v, bool bigEndian) { bigEndian ? StoreBE16(p, v) : StoreLE16(p, v); }
inline void Store32(void* p, uint32_t v, bool bigEndian) { bigEndian ? StoreBE32(p, v) : StoreLE32(p, v); }

// A bounded cursor over bytes held in memory: every read past the end
// answers 0 and sets the failed flag, so a parser checks once at the end of
// a record instead of before every field.
class ByteReader {
public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool failed() const { return failed_; }
  const uint8_t* data() const { return data_; }

  // Moves to an absolute offset; past the end fails.
  bool Seek(size_t offset) {
    if (offset > size_) return Fail();
    pos_ = offset;
    return true;
  }
  bool Skip(size_t count) {
    if (count > remaining()) return Fail();
    pos_ += count;
    return true;
  }
  // The next count bytes, or nullptr (and failed) when fewer remain.
  const uint8_t* Take(size_t count) {
    if (count > remaining()) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  bool Copy(void* out, size_t count) {
    const uint8_t* p = Take(count);
    if (!p) return false;
    if (count) std::memcpy(out, p, count);
    return true;
  }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? *p : 0;
  }
  uint16_t BE16() { return Field<uint16_t, 2>(LoadBE16); }
  uint32_t BE24() { return Field<uint32_t, 3>(LoadBE24); }
  uint32_t BE32() { return Field<uint32_t, 4>(LoadBE32); }
  uint64_t BE64() { return Field<uint64_t, 8>(LoadBE64); }
  uint16_t LE16() { return Field<uint16_t, 2>(LoadLE16); }
  uint32_t LE24() { return Field<uint32_t, 3>(LoadLE24); }
  uint32_t LE32() { return Field<uint32_t, 4>(LoadLE32); }
  uint64_t LE64() { return Field<uint64_t, 8>(LoadLE64); }
  uint16_t U16(bool bigEndian) { return bigEndian ? BE16() : LE16(); }
  uint32_t U32(bool bigEndian) { return bigEndian ? BE32() : LE32(); }

private:
  template <typename T, size_t N>
  T Field(T (*load)(const void*)) {
    const uint8_t* p = Take(N);
    return p ? load(p) : T{0};
  }
  bool Fail() {
    failed_ = true;
    pos_ = size_;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace folio
