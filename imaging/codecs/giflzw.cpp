// The GIF LZW decoder.
#include "imaging/codecs/giflzw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace folio::imaging {

// ---------------------------------------------------------------------------
// TPxByteArray

TPxByteArray::TPxByteArray(int64_t InitBlockSize) : fBlockSize(std::max<int64_t>(InitBlockSize, 1)) {
  Reallocate(fBlockSize);
}

void TPxByteArray::Reallocate(int64_t Bytes) {
  auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Bytes));
  if (fData && fSize > 0) std::memcpy(block.get(), fData.get(), static_cast<size_t>(std::min(fSize, Bytes)));
  fData = std::move(block);
  fRSize = Bytes;
}

void TPxByteArray::SetSize(int64_t Value) {
  Value = std::max<int64_t>(Value, 0);
  if (Value > fRSize || Value < fRSize - fBlockSize) Reallocate(Value + fBlockSize);
  fSize = Value;
}

void TPxByteArray::AddByte(uint8_t Value) {
  SetSize(fSize + 1);
  fData[static_cast<size_t>(fSize - 1)] = Value;
}

void TPxByteArray::Clear() {
  fData.reset();
  fSize = 0;
  Reallocate(fBlockSize);
}

int64_t TPxByteArray::AppendFromStream(folio::TStream& Stream, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t old = fSize;
  SetSize(old + Count);
  const int64_t got = std::max<int64_t>(Stream.Read(fData.get() + old, Count), 0);
  SetSize(old + got);
  return got;
}

// ---------------------------------------------------------------------------
// DecodeGifLzw

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeSize = 12;

// Codes least significant bit first from the frame's data sub-blocks, read
// from the stream as the codes need them: the frame's data are read once
// and never held whole.
class TCodeReader {
public:
  explicit TCodeReader(folio::TStream& Stream) : fStream(Stream) {}

  // False when fewer than Bits bits are left.
  bool Read(int Bits, int& Code) {
    while (fHeld < Bits) {
      if (fAt == fSize && !NextBlock()) return false;
      fBits |= static_cast<uint32_t>(fBlock[static_cast<size_t>(fAt++)]) << fHeld;
      fHeld += 8;
    }
    Code = static_cast<int>(fBits & ((1u << Bits) - 1));
    fBits >>= Bits;
    fHeld -= Bits;
    return true;
  }
  // Whole bytes not yet touched: what an encoder's padding cannot explain.
  bool DataRemain() { return fAt < fSize || NextBlock(); }
  // Reads past the rest of the sub-blocks, their terminator included.
  void SkipRest() {
    while (NextBlock()) fAt = fSize;
  }

private:
  // The next sub-block's bytes; false at the terminator, or at the stream's
  // end (where a sub-block cut short ends the data after its bytes).
  bool NextBlock() {
    if (fEnded) return false;
    uint8_t size = 0;
    if (fStream.Read(&size, 1) != 1 || size == 0) {
      fEnded = true;
      return false;
    }
    const int64_t got = std::max<int64_t>(fStream.Read(fBlock.data(), size), 0);
    if (got < size) fEnded = true;
    fAt = 0;
    fSize = static_cast<int>(got);
    return got > 0;
  }

  folio::TStream& fStream;
  std::array<uint8_t, 255> fBlock{};
  int fAt = 0;
  int fSize = 0;
  bool fEnded = false;
  uint32_t fBits = 0;
  int fHeld = 0;
};

// Where the next pixel goes.
class TPixelPlacer {
public:
  TPixelPlacer(uint8_t* Buffer, int Height, int Width, bool Interlaced)
      : fBuffer(Buffer), fHeight(Height), fWidth(Width), fInterlaced(Interlaced) {}

  // Every pixel of the picture placed: what further codes give is dropped.
  bool Full() const { return fRow >= fHeight && (!fInterlaced || fPass >= 3); }

  void Put(uint8_t Index) {
    if (fRow < fHeight) fBuffer[static_cast<size_t>(fRow) * static_cast<size_t>(fWidth) + fColumn] = Index;
    if (++fColumn < fWidth) return;
    fColumn = 0;
    if (!fInterlaced) {
      ++fRow;
      return;
    }
    fRow += fStep;
    // Passes fill rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3, 5 ...; after
    // the last one further pixels are dropped.
    while (fRow >= fHeight && fPass < 3) {
      if (fPass > 0) fStep /= 2;
      ++fPass;
      fRow = fStep / 2;
    }
  }

private:
  uint8_t* fBuffer;
  int fHeight;
  int fWidth;
  bool fInterlaced;
  int fRow = 0;
  int fColumn = 0;
  int fPass = 0;
  int fStep = 8;
};

// Decodes the codes of a frame whose minimum code size is M into Placer's
// picture; false when the codes are invalid. Codes after the picture's last
// pixel are still checked, the table kept as they make it, but their
// strings are not built: each costs the same whatever string it stands for.
bool DecodeCodes(TCodeReader& Reader, int M, TPixelPlacer Placer) {
  const int clear = 1 << M;
  const int end = clear + 1;
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint8_t, kMaxCodes> first{};  // each code's string's first byte
  std::array<uint8_t, kMaxCodes + 1> stack{};
  for (int code = 0; code < clear && code < kMaxCodes; ++code) {
    suffix[static_cast<size_t>(code)] = static_cast<uint8_t>(code);
    first[static_cast<size_t>(code)] = static_cast<uint8_t>(code);
  }

  int codeSize = M + 1;
  int next = end + 1;
  int limit = 1 << codeSize;
  int previous = -1;
  size_t depth = 0;

  // Pushes the string of Code back to front, while pixels are wanted.
  const auto pushString = [&](int Code) {
    if (Placer.Full()) return;
    while (Code >= clear && depth < kMaxCodes) {
      stack[depth++] = suffix[static_cast<size_t>(Code)];
      Code = prefix[static_cast<size_t>(Code)];
    }
    stack[depth++] = static_cast<uint8_t>(Code);
  };
  // A full table takes no more entries: the codes go on at 12 bits, each
  // one already in the table, until a clear code comes (a deferred clear,
  // as gifsicle writes compressible pictures).
  const auto addEntry = [&](int Prefix, uint8_t Suffix) {
    if (next >= kMaxCodes) return;
    prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(Prefix);
    suffix[static_cast<size_t>(next)] = Suffix;
    first[static_cast<size_t>(next)] = first[static_cast<size_t>(Prefix)];
    if (++next >= limit && codeSize < kMaxCodeSize) {
      ++codeSize;
      limit <<= 1;
    }
  };

  int code = 0;
  if (!Reader.Read(codeSize, code)) return true;
  while (code != end) {
    if (code == clear) {
      codeSize = M + 1;
      next = end + 1;
      limit = 1 << codeSize;
      do {
        if (!Reader.Read(codeSize, code)) return true;
      } while (code == clear);
      // The end code right after a clear code ends the data.
      if (code == end) return !Reader.DataRemain();
      if (code >= next) code = 0;
      pushString(code);
      previous = code;
    } else if (code < next) {
      pushString(code);
      if (previous >= 0) addEntry(previous, first[static_cast<size_t>(code)]);
      previous = code;
    } else if (code == next && previous >= 0) {
      addEntry(previous, first[static_cast<size_t>(previous)]);
      pushString(code);
      previous = code;
    } else {
      return false;  // a code past the table
    }
    while (depth > 0) Placer.Put(stack[--depth]);
    if (!Reader.Read(codeSize, code)) return true;
  }
  return true;
}

}  // namespace

void DecodeGifLzw(folio::TStream& Stream, int Height, int Width, bool Interlaced, uint8_t* Buffer) {
  const int64_t start = Stream.GetPosition();
  const auto invalid = [&] { Stream.Seek(start, folio::TSeekOrigin::soBeginning); };
  uint8_t minimum = 0;
  if (Stream.Read(&minimum, 1) != 1 || minimum < 2 || minimum > 9) {
    invalid();
    return;
  }
  TCodeReader reader(Stream);
  // No data: nothing to decode (the stream is past the terminator).
  if (!reader.DataRemain()) return;
  if (Width <= 0 || Height <= 0 || Buffer == nullptr) {
    reader.SkipRest();
    return;
  }
  if (!DecodeCodes(reader, minimum, TPixelPlacer(Buffer, Height, Width, Interlaced)))
    invalid();
  else
    reader.SkipRest();
}

}  // namespace folio::imaging
