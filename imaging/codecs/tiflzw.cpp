#include "imaging/codecs/tiflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/io/bitops.h"

namespace folio::imaging {
namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kTableSize = 4097;  // codes 0 to 4096
constexpr int kMaxFreeCode = 4096;

// The decoder of one strip. Every table string is its prefix's string plus
// one byte, so a string is written back to front along its prefix chain.
struct TTiffLzwState {
  const uint8_t* Data = nullptr;
  int64_t DataBits = 0;  // the strip's length in bits: no code is read past it
  int64_t BitPosition = 0;
  bool Reversed = false;  // fill order 2
  int RowBytes = 0;

  std::vector<uint8_t> Buffer;  // decoded bytes; those past RowBytes belong to the next row
  size_t Held = 0;

  int Width = 9;
  int NextFree = kFirstFreeCode;
  int Previous = -1;

  uint16_t Prefix[kTableSize];
  uint8_t Suffix[kTableSize];
  uint8_t First[kTableSize];
  uint16_t Length[kTableSize];

  TTiffLzwState(const uint8_t* data, int64_t length, int rowBytes, int fillOrder)
      : Data(data), DataBits(length * 8), Reversed(fillOrder == 2), RowBytes(rowBytes) {
    for (int c = 0; c < 256; ++c) {
      Prefix[c] = 0;
      Suffix[c] = static_cast<uint8_t>(c);
      First[c] = static_cast<uint8_t>(c);
      Length[c] = 1;
    }
    // Room for a row and the longest string past it, so that the buffer
    // never moves (a vector that grows doubles, and holds its old block
    // beside the new one while it moves); only what is used is cleared.
    Buffer.reserve(static_cast<size_t>(rowBytes) + 1 + kTableSize);
    Buffer.resize(static_cast<size_t>(rowBytes) + 1);
  }

  uint8_t ByteAt(int64_t index) const {
    uint8_t b = Data[index];
    if (Reversed) ReverseByteBits(b);
    return b;
  }

  // The next code, or -1 when it would reach past the strip's bytes.
  int ReadCode() {
    if (BitPosition + Width > DataBits) return -1;
    const int64_t byte = BitPosition >> 3;
    const int64_t bytes = std::min<int64_t>(4, (DataBits >> 3) - byte);
    uint32_t window = 0;
    for (int64_t i = 0; i < 4; ++i) window = window << 8 | (i < bytes ? ByteAt(byte + i) : 0u);
    window <<= BitPosition & 7;
    BitPosition += Width;
    return static_cast<int>(window >> (32 - Width));
  }

  bool IsString(int code) const { return code >= 0 && code != kClearCode && code != kEndCode && code < NextFree; }

  void Append(int code) {
    const size_t length = Length[code];
    if (Held + length > Buffer.size()) {
      // Grown in steps of 1024 bytes until the string fits.
      size_t capacity = Buffer.size();
      while (Held + length > capacity) capacity += 1024;
      Buffer.resize(capacity);
    }
    uint8_t* out = Buffer.data() + Held + length;
    for (int c = code;; c = Prefix[c]) {
      *--out = Suffix[c];
      if (c < 256) break;
    }
    Held += length;
  }

  // A new string: Prefix's string followed by Byte. False when the table
  // grows past its last code.
  bool AddString(int prefix, uint8_t byte) {
    const int code = NextFree;
    Prefix[code] = static_cast<uint16_t>(prefix);
    Suffix[code] = byte;
    First[code] = First[prefix];
    Length[code] = static_cast<uint16_t>(Length[prefix] + 1);
    ++NextFree;
    if (NextFree == 511) {
      Width = 10;
    } else if (NextFree == 1023) {
      Width = 11;
    } else if (NextFree == 2047) {
      Width = 12;
    }
    return NextFree <= kMaxFreeCode;
  }

  // Decodes until RowBytes bytes are held; false for a corrupt stream.
  bool DecodeRow() {
    const size_t row = static_cast<size_t>(RowBytes);
    if (Held > row) {
      std::memmove(Buffer.data(), Buffer.data() + row, Held - row);
      Held -= row;
    } else {
      Held = 0;
    }
    while (Held < row) {
      const int code = ReadCode();
      if (code < 0) break;
      // The first code of a stream that does not start with a clear code
      // adds no string: it has no predecessor.
      const bool first = Previous < 0;
      if (code == kClearCode) {
        NextFree = kFirstFreeCode;
        Width = 9;
        int next = ReadCode();
        while (next == kClearCode) next = ReadCode();  // clear codes in a row clear once
        if (next < 0 || next == kEndCode) {
          Previous = -1;
          break;
        }
        if (next >= kFirstFreeCode) return false;
        Append(next);
        Previous = next;
        continue;
      }
      if (code == kEndCode) break;
      if (code == NextFree) {
        // The string of the previous code followed by its own first byte.
        if (!IsString(Previous)) return false;
        if (!AddString(Previous, First[Previous])) return false;
        Append(code);
        Previous = code;
        continue;
      }
      if (code > NextFree) break;
      Append(code);
      if (!first && IsString(Previous) && !AddString(Previous, First[code])) return false;
      Previous = code;
    }
    if (Held < row) std::memset(Buffer.data() + Held, 0, row - Held);
    return true;
  }
};

}  // namespace

int64_t TiffLzwStateBytes(int64_t RowBytes) {
  // The buffer holds a row and the longest string past it.
  return static_cast<int64_t>(sizeof(TTiffLzwState)) + RowBytes + 1 + kTableSize;
}

uint8_t* DecodeTiffLzw(const uint8_t* Data, int64_t DataLength, int RowBytes, void*& State, int FillOrder) {
  if (Data == nullptr) {
    // The caller's handle owns the state until this call.
    std::unique_ptr<TTiffLzwState> owned(static_cast<TTiffLzwState*>(State));
    State = nullptr;
    return nullptr;
  }
  try {
    if (State == nullptr) {
      if (RowBytes < 0 || DataLength < 0) return nullptr;
      State = std::make_unique<TTiffLzwState>(Data, DataLength, RowBytes, FillOrder).release();
    }
    auto& state = *static_cast<TTiffLzwState*>(State);
    if (!state.DecodeRow()) return nullptr;
    return state.Buffer.data();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace folio::imaging
