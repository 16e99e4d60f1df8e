#pragma once
// A selection or transparency mask of 1 or 8 bits per pixel, with the bounding
// box of its non-zero pixels and a flag telling that every pixel is fully set.
// Readers return transparency as an 8-bit mask (255 opaque, 0 transparent);
// the kernel resamplers use one as work buffer.
//
// Rows are stored bottom-up and padded to 4 bytes; in a 1-bit row pixel x is
// bit 7 - (x mod 8) of byte x div 8.
#include <cstdint>
#include <memory>

#include "imaging/io/loadallowance.h"

namespace folio::imaging {

class TPxMask {
public:
  // The empty box.
  static constexpr int kEmptyBoxStart = 2147483647;

  TPxMask() = default;
  TPxMask(const TPxMask&) = delete;
  TPxMask& operator=(const TPxMask&) = delete;

  // Zeroed bits of the given size and depth (1 or 8; anything else counts as
  // 8), an empty box and Full false. std::bad_alloc when the bits cannot be
  // had or the allowance of the picture being read refuses them
  // (loadallowance.h).
  void AllocateBits(int width, int height, int bitsperpixel);
  // Frees the bits; the box and Full keep their values.
  void FreeBits();

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitsPerPixel() const { return fBitsperpixel; }
  int Rowlen() const { return fRowlen; }
  uint8_t* Bits() { return fBits.get(); }
  int X1() const { return fX1; }
  int Y1() const { return fY1; }
  int X2() const { return fX2; }
  int Y2() const { return fY2; }
  void SetBox(int X1, int Y1, int X2, int Y2);
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }

  // Address of row y (0 is the top row); EListError outside the mask.
  uint8_t* GetScanline(int y);
  // 0 outside; a 1-bit mask gives the pixel's bit value (1..128), an 8-bit mask the byte.
  int GetPixel(int x, int y) const;
  bool IsPointInside(int x, int y) const { return GetPixel(x, y) != 0; }
  // Ignored outside. A non-zero Alpha extends the box; Full stays only when the pixel becomes fully set.
  void SetPixel(int x, int y, int Alpha);
  // Every byte, padding included, becomes Alpha; Full := Alpha == 255. The box stays.
  void Fill(int Alpha);
  // Fill (0) and an empty box.
  void Empty();
  bool IsEmpty() const { return fX1 == kEmptyBoxStart; }
  // Recomputes the box from the non-zero pixels.
  void SyncRect();
  // Full := every pixel fully set (padding not examined).
  void SyncFull();
  // A copy of Source's bits, box and Full; nothing for nullptr.
  void Assign(const TPxMask* Source);
  // New zeroed bits of the new size and the same depth, keeping the top-left
  // part; the box is limited to the new size.
  void Resize(int NewWidth, int NewHeight);
  // A new mask of the new size, filled by nearest neighbour; the caller owns it.
  std::unique_ptr<TPxMask> CreateResampledMask(int NewWidth, int NewHeight) const;

private:
  const uint8_t* RowAddress(int y) const;

  int fWidth = 0;
  int fHeight = 0;
  int fBitsperpixel = 0;
  int fRowlen = 0;
  std::unique_ptr<uint8_t[]> fBits;
  TAllowanceHold fHold;  // the bits' bytes
  int fX1 = kEmptyBoxStart;
  int fY1 = kEmptyBoxStart;
  int fX2 = 0;
  int fY2 = 0;
  bool fFull = false;
};

}  // namespace folio::imaging
