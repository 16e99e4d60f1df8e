/*
 * Stores a mask as one block of rows and keeps two summaries beside it, the bounding box and the
 * full flag. Pixel access goes through RowAddress, which turns a top-down y into the bottom-up
 * storage order. SetPixel updates the summaries as it writes, but bytes written through
 * GetScanline or Bits leave them as they were, until SyncRect and SyncFull work them out again
 * from the pixels.
 */
#include "imaging/io/pxmask.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/Exceptions.h"

namespace folio::imaging {

void TPxMask::AllocateBits(int width, int height, int bitsperpixel) {
  // The old bits and their hold go before new ones are asked for. When a throw follows, the mask
  // is left without bits and with zero dimensions.
  FreeBits();
  const int depth = bitsperpixel == 1 ? 1 : 8;
  // Rows are padded to 32 bits: 33 pixels at 1 bit take 8 bytes, at 8 bits 36.
  const int64_t rowlen = ComputeRowLength(std::max(width, 0), depth, 32);
  const int64_t size = rowlen * std::max(height, 0);
  if (rowlen > kMaxRowLength || size > AllocationCap()) throw std::bad_alloc();
  // The picture being read holds the mask and fills it.
  if (!fHold.Hold(size) || !SpendLoadWork(int64_t{std::max(width, 0)} * std::max(height, 0))) throw std::bad_alloc();
  fBits = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  fWidth = std::max(width, 0);
  fHeight = std::max(height, 0);
  fBitsperpixel = depth;
  fRowlen = static_cast<int>(rowlen);
  // With the start at the largest int, the first std::min against a real coordinate takes that
  // coordinate.
  fX1 = fY1 = kEmptyBoxStart;
  fX2 = fY2 = 0;
  fFull = false;
}

void TPxMask::FreeBits() {
  fBits.reset();
  fHold.Release();
  fWidth = fHeight = fBitsperpixel = fRowlen = 0;
}

void TPxMask::SetBox(int X1, int Y1, int X2, int Y2) {
  fX1 = X1;
  fY1 = Y1;
  fX2 = X2;
  fY2 = Y2;
}

const uint8_t* TPxMask::RowAddress(int y) const {
  // No range check here: callers must pass 0 to fHeight - 1. In a mask 10 rows high, y 0 lies 9
  // row lengths into the block.
  return fBits.get() + static_cast<size_t>(fRowlen) * static_cast<size_t>(fHeight - 1 - y);
}

uint8_t* TPxMask::GetScanline(int y) {
  if (!fBits || y < 0 || y >= fHeight) throw EListError("Row index out of bounds (" + std::to_string(y) + ")");
  return const_cast<uint8_t*>(RowAddress(y));
}

int TPxMask::GetPixel(int x, int y) const {
  if (!fBits || x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
  const uint8_t* row = RowAddress(y);
  return fBitsperpixel == 1 ? TestRowBit(row, x) : row[x];
}

void TPxMask::SetPixel(int x, int y, int Alpha) {
  if (!fBits || x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  if (Alpha != 0) {
    // Setting (5, 7) in an empty mask gives the box 5, 7, 5, 7. Clearing a pixel does not shrink
    // the box, so it can be larger than the set area until SyncRect.
    fX1 = std::max(std::min(fX1, x), 0);
    fY1 = std::max(std::min(fY1, y), 0);
    fX2 = std::min(std::max(fX2, x), fWidth - 1);
    fY2 = std::min(std::max(fY2, y), fHeight - 1);
  }
  // This can only drop the flag; setting the last missing pixel does not raise it, which takes
  // SyncFull.
  if (fFull) fFull = fBitsperpixel == 1 ? Alpha != 0 : Alpha == 255;
  uint8_t* row = GetScanline(y);
  if (fBitsperpixel == 1) {
    SetRowBit(row, x, Alpha != 0);
  } else {
    row[x] = static_cast<uint8_t>(Alpha);
  }
}

void TPxMask::Fill(int Alpha) {
  // Alpha goes into bytes, not pixels: in a 1-bit mask 255 sets all eight pixels of a byte, while
  // 1 would set only the last of them.
  if (fBits) std::memset(fBits.get(), static_cast<uint8_t>(Alpha), static_cast<size_t>(fRowlen) * fHeight);
  fFull = Alpha == 255;
}

void TPxMask::Empty() {
  Fill(0);
  fX1 = fY1 = kEmptyBoxStart;
  fX2 = fY2 = 0;
}

void TPxMask::SyncRect() {
  fX1 = fY1 = kEmptyBoxStart;
  fX2 = fY2 = 0;
  for (int y = 0; y < fHeight; ++y) {
    for (int x = 0; x < fWidth; ++x) {
      if (GetPixel(x, y) == 0) continue;
      fX1 = std::min(fX1, x);
      fY1 = std::min(fY1, y);
      fX2 = std::max(fX2, x);
      fY2 = std::max(fY2, y);
    }
  }
}

void TPxMask::SyncFull() {
  fFull = fBits != nullptr;
  for (int y = 0; fFull && y < fHeight; ++y) {
    const uint8_t* row = RowAddress(y);
    if (fBitsperpixel == 8) {
      fFull = std::all_of(row, row + fWidth, [](uint8_t v) { return v == 255; });
      continue;
    }
    // Whole bytes are compared at once and the rest bit by bit, so padding bits have no say. At
    // width 20 two bytes are compared, then pixels 16 to 19 are tested.
    const int wholeBytes = fWidth / 8;
    fFull = std::all_of(row, row + wholeBytes, [](uint8_t v) { return v == 255; });
    for (int x = wholeBytes * 8; fFull && x < fWidth; ++x) fFull = TestRowBit(row, x) != 0;
  }
}

void TPxMask::Assign(const TPxMask* Source) {
  if (!Source || Source == this) return;
  AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel);
  // Equal width and depth give equal row lengths, so one copy takes the whole block, padding
  // included.
  if (fBits && Source->fBits) std::memcpy(fBits.get(), Source->fBits.get(), static_cast<size_t>(fRowlen) * fHeight);
  fX1 = Source->fX1;
  fY1 = Source->fY1;
  fX2 = Source->fX2;
  fY2 = Source->fY2;
  fFull = Source->fFull;
}

void TPxMask::Resize(int NewWidth, int NewHeight) {
  // The new bits are built in a separate mask, so a throw from AllocateBits leaves this one
  // unchanged; until the move below both blocks exist at once.
  TPxMask resized;
  resized.AllocateBits(NewWidth, NewHeight, fBitsperpixel);
  const auto bytes = static_cast<size_t>(std::min(fRowlen, resized.fRowlen));
  for (int y = 0; y < std::min(fHeight, resized.fHeight) && bytes > 0; ++y) {
    std::memcpy(resized.GetScanline(y), RowAddress(y), bytes);
  }
  fBits = std::move(resized.fBits);
  fHold = std::move(resized.fHold);
  fWidth = resized.fWidth;
  fHeight = resized.fHeight;
  fBitsperpixel = resized.fBitsperpixel;
  fRowlen = resized.fRowlen;
  if (fX1 < fX2) {
    fX1 = std::min(fX1, NewWidth - 1);
    fX2 = std::min(fX2, NewWidth - 1);
    fY1 = std::min(fY1, NewHeight - 1);
    fY2 = std::min(fY2, NewHeight - 1);
  }
}

std::unique_ptr<TPxMask> TPxMask::CreateResampledMask(int NewWidth, int NewHeight) const {
  auto result = std::make_unique<TPxMask>();
  result->AllocateBits(NewWidth, NewHeight, fBitsperpixel);
  result->fFull = fFull;
  if (NewWidth <= 0 || NewHeight <= 0) return result;
  // Source pixels per new pixel: from width 100 to 40 rx is 2.5, so new column 3 reads source
  // column 7 (7.5 cut).
  const double rx = static_cast<double>(fWidth) / NewWidth;
  const double ry = static_cast<double>(fHeight) / NewHeight;
  for (int j = 0; j < result->fHeight; ++j) {
    const int sourceY = TruncToInt(ry * j);
    for (int i = 0; i < result->fWidth; ++i) {
      const int value = GetPixel(TruncToInt(rx * i), sourceY);
      uint8_t* row = result->GetScanline(j);
      if (fBitsperpixel == 1) {
        SetRowBit(row, i, value != 0);
      } else {
        row[i] = static_cast<uint8_t>(value);
      }
    }
  }
  // An empty box is not scaled, since dividing its start value would make it look like a real one;
  // the result keeps the empty box from AllocateBits.
  if (!IsEmpty() && rx > 0 && ry > 0) {
    result->SetBox(TruncToInt(fX1 / rx), TruncToInt(fY1 / ry), TruncToInt(fX2 / rx), TruncToInt(fY2 / ry));
  }
  return result;
}

}  // namespace folio::imaging
