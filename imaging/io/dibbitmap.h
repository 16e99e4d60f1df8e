#pragma once
// Two small pixel stores beside the pixel container. TPxDibbitmap is a
// bottom-up 1-, 8- or 24-bit surface with 32-bit aligned rows; drawing code
// paints into its bits and the container copies them
// (TPxBitmap::CopyFromTDibBitmap). Without a window system it is plain
// memory: there is no device context and no section handle.
// TPxWorkBitmap is a bottom-up pixel buffer without any storage logic for
// the resamplers' intermediate rows.
#include <cstdint>

#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Copies Count bits of 1-bit rows (most significant bit first) from bit
// SourceBit of Source to bit DestBit of Dest. Destination bits outside the
// copied range keep their values, and no source byte past the last copied
// bit is read. Nothing is written when Count < 1 or an offset is negative.
void CopyBitsExact(uint8_t* Dest, int64_t DestBit, const uint8_t* Source, int64_t SourceBit, int64_t Count);

// The bits both stores keep: bottom-up rows of 32-bit aligned length in one
// AutoAlloc block.
class TBottomUpBits {
public:
  TBottomUpBits() = default;
  ~TBottomUpBits() { Free(); }
  TBottomUpBits(const TBottomUpBits&) = delete;
  TBottomUpBits& operator=(const TBottomUpBits&) = delete;

  // Frees the bits, then takes uninitialised rows for the size: false, and
  // empty, when the size does not fit, the memory cannot be had or the
  // allowance of the picture being read refuses it (loadallowance.h).
  bool Allocate(int NewWidth, int NewHeight, int NewBitCount);
  void Free();
  // Row Index (0 is the top row, the last one in memory); EListError outside.
  uint8_t* Row(int Index);

  int Width = 0;
  int Height = 0;
  int BitCount = 0;
  int RowLen = 0;
  uint8_t* Bits = nullptr;

private:
  TAllowanceHold fHold;  // the bits' bytes
};

class TPxDibbitmap : public TPxBaseBitmap {
public:
  TPxDibbitmap() = default;

  // Zeroed bits of the given size; bit counts 1, 8 and 24. False (and
  // nothing changed) for a zero or negative size or another bit count;
  // false (and an empty surface) when the memory cannot be had.
  bool AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount);
  void FreeBits();

  int Width() const { return fStore.Width; }
  int Height() const { return fStore.Height; }
  int BitCount() const { return fStore.BitCount; }
  int Rowlen() const { return fStore.RowLen; }
  uint8_t* Bits() { return fStore.Bits; }

  // TPxBaseBitmap. Row 0 is the top row, which is the last one in memory;
  // EListError for a row outside the surface.
  uint8_t* GetScanline(int Row) override;
  int GetBitCount() override { return fStore.BitCount; }
  int GetHeight() override { return fStore.Height; }
  int GetWidth() override { return fStore.Width; }
  // px1g for 1 bit, px24RGB for 24 bits, pxnull otherwise.
  TPxPixelFormat GetPixelFormat() override;
  int GetRowLen() override { return fStore.RowLen; }
  // The surface keeps no palette: black for every entry, nothing stored.
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPaletteColor(int) override { return TRGB{}; }
  void SetPaletteColor(int, TRGB) override {}
  int GetPaletteLength() override { return 0; }
  // px1g and px24RGB only; AllocateBits' result, false for other formats.
  bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Copies another TPxDibbitmap; other classes are ignored.
  void Assign(TPxBaseBitmap& Source) override;
  void CopyPaletteTo(TPxBaseBitmap&) override {}

  // Dest becomes a copy of the surface: 1-bit (0 black, 1 white), 8-bit
  // gray or 24-bit of the same size, every row copied. Nothing for an empty
  // surface or a toolkit that cannot hold the bit count.
  void CopyToTBitmap(TPxToolkitBitmap& Dest);

private:
  TBottomUpBits fStore;
};

class TPxWorkBitmap {
public:
  TPxWorkBitmap() = default;
  // AllocateBits when width and height are both positive.
  TPxWorkBitmap(int BmpWidth, int BmpHeight, int BmpBitCount);
  TPxWorkBitmap(const TPxWorkBitmap&) = delete;
  TPxWorkBitmap& operator=(const TPxWorkBitmap&) = delete;

  // Keeps the bits when the three values are the current ones. Otherwise
  // rows of 32-bit aligned length, not initialised. A size or bit count out
  // of range, or memory that cannot be had, leaves an empty buffer (Bits()
  // nullptr) and gives false: callers must check.
  bool AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount);
  void FreeBits();

  int Width() const { return fStore.Width; }
  int Height() const { return fStore.Height; }
  int BitCount() const { return fStore.BitCount; }
  int Rowlen() const { return fStore.RowLen; }
  uint8_t* Bits() { return fStore.Bits; }

  // Row Row (0 is the top row, the last one in memory); EListError outside.
  uint8_t* GetRowAddress(int Row);
  // The row's address plus Col times 1, 3, 8, 4 and 4 bytes; EListError
  // when the item does not lie inside the row.
  uint8_t* GetPByte(int Row, int Col);
  TRGB* GetPRGB(int Row, int Col);
  double* GetPDouble(int Row, int Col);
  float* GetPSingle(int Row, int Col);
  int32_t* GetPInteger(int Row, int Col);
  // Sets (Value != 0) or clears bit Col of the row, most significant first.
  void SetBit(int Row, int Col, int Value);

private:
  uint8_t* ItemAddress(int Row, int Col, int ItemBytes);

  TBottomUpBits fStore;
};

}  // namespace folio::imaging
