// The DIB surface, the work bitmap, the bit-exact row copy and the
// container's copies to and from a DIB surface.
#include "imaging/io/dibbitmap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

// Rows of Width pixels, 32-bit aligned, and the bytes of Height such rows;
// false when they cannot be addressed.
bool SurfaceSize(int Width, int Height, int BitCount, int& RowLen, int64_t& Bytes) {
  // Zero and negative sizes stop here, so the row computation below gets positive values.
  if (Width <= 0 || Height <= 0 || BitCount <= 0) return false;
  // Rows are padded to a multiple of 32 bits: 10 pixels of 24 bits are 240 bits, rounded up to
  // 256, so RowLen is 32 bytes.
  const int64_t rowLen = ComputeRowLength(Width, BitCount, 32);
  // The limit is tested on the 64-bit value, before it is narrowed to int.
  if (rowLen <= 0 || rowLen > kMaxRowLength) return false;
  RowLen = static_cast<int>(rowLen);
  // rowLen is still 64 bits wide here, so the product does not overflow as an int product could.
  Bytes = rowLen * Height;
  return true;
}

[[noreturn]] void RowOutOfBounds(int Row) {
  throw EListError(std::string("Row index out of bounds (") + std::to_string(Row) + ")");
}

// One axis of a rectangle copy clipped to both images: Length items from
// SourcePos of a line of SourceLen to DestPos of a line of DestLen. The
// result's Length is 0 or less when nothing overlaps.
struct TSpan {
  int64_t Source;
  int64_t Dest;
  int64_t Length;
};

// A negative start on one side moves the start on the other side by the same amount and shortens
// the copy. For SourcePos -3, SourceLen 20, DestPos 0, DestLen 5 and Length 10, the first step
// gives source 0, dest 3, length 7; the final minimum of 7, 20 and 2 leaves 2 items.
TSpan ClipSpan(int64_t SourcePos, int64_t SourceLen, int64_t DestPos, int64_t DestLen, int64_t Length) {
  if (SourcePos < 0) {
    DestPos -= SourcePos;
    Length += SourcePos;
    SourcePos = 0;
  }
  // This step can only raise SourcePos, so the source start made non-negative above stays so.
  if (DestPos < 0) {
    SourcePos -= DestPos;
    Length += DestPos;
    DestPos = 0;
  }
  // A start beyond the end of its line makes one of these differences negative, which callers must
  // read as nothing to copy.
  Length = std::min({Length, SourceLen - SourcePos, DestLen - DestPos});
  return TSpan{SourcePos, DestPos, Length};
}

// Copies the clipped rectangle between a DIB surface and a container of the
// matching format (1 bit with px1g, 24 bits with px24RGB); nothing for other
// pairs.
void CopyRectangle(TPxBaseBitmap& Source, int64_t SourceX, int64_t SourceY, TPxBaseBitmap& Dest, int64_t DestX,
                   int64_t DestY, int64_t Width, int64_t Height) {
  // The bit depth of the source picks the format, and both sides must then report it. An 8-bit
  // pair ends up as pxnull and is left alone.
  const int bits = Source.GetBitCount();
  const TPxPixelFormat format = bits == 1 ? px1g : bits == 24 ? px24RGB : pxnull;
  if (format == pxnull || Dest.GetPixelFormat() != format || Source.GetPixelFormat() != format) return;
  const TSpan columns = ClipSpan(SourceX, Source.GetWidth(), DestX, Dest.GetWidth(), Width);
  const TSpan rows = ClipSpan(SourceY, Source.GetHeight(), DestY, Dest.GetHeight(), Height);
  // Leaving before the access scopes means that a rectangle without overlap never opens either
  // image.
  if (columns.Length <= 0 || rows.Length <= 0) return;
  const TPxAccessScope readSource(Source, pxdRead);
  // Bits around the copied ones stay: the destination rows are read too.
  const TPxAccessScope updateDest(Dest, bits == 1 ? pxdReadWrite : pxdWrite);
  // One buffer of a full source row serves all rows, so the column offsets below apply to it
  // unchanged.
  std::vector<uint8_t> row(static_cast<size_t>(Source.GetRowLen()));
  for (int64_t i = 0; i < rows.Length; ++i) {
    // A file-held container lends one row at a time: take a copy first.
    std::memcpy(row.data(), Source.GetScanline(static_cast<int>(rows.Source + i)), row.size());
    uint8_t* target = Dest.GetScanline(static_cast<int>(rows.Dest + i));
    if (bits == 1) {
      // In a 1-bit row a column number is also a bit number, so the spans pass through unscaled.
      CopyBitsExact(target, columns.Dest, row.data(), columns.Source, columns.Length);
    } else {
      std::memcpy(target + columns.Dest * 3, row.data() + columns.Source * 3, static_cast<size_t>(columns.Length * 3));
    }
  }
}

}  // namespace

// Walks the destination byte by byte, fetches the eight source bits that line up with each and
// merges them under a mask. With DestBit 3, SourceBit 0 and Count 7, byte 0 takes source bits 0 to
// 4 under mask 0x1F and byte 1 takes bits 5 and 6 under 0xC0.
void CopyBitsExact(uint8_t* Dest, int64_t DestBit, const uint8_t* Source, int64_t SourceBit, int64_t Count) {
  if (Count < 1 || DestBit < 0 || SourceBit < 0) return;
  const int64_t lastSourceByte = (SourceBit + Count - 1) >> 3;
  // Eight source bits from bit Position on, the first one in the top bit.
  const auto fetch = [&](int64_t Position) {
    const int64_t index = Position >> 3;
    const int shift = static_cast<int>(Position & 7);
    unsigned window = static_cast<unsigned>(Source[index]) << 8;
    // The second byte is needed only when the eight bits straddle a byte boundary. Past the last
    // copied byte zeros stand in, and the mask keeps them out of the destination.
    if (shift != 0 && index < lastSourceByte) window |= Source[index + 1];
    // The cast drops what was shifted above the low byte: for bytes 0xAB 0xCD and shift 5 the
    // window 0xABCD gives 0x79.
    return static_cast<uint8_t>((window << shift) >> 8);
  };
  const int64_t end = DestBit + Count;
  for (int64_t byte = DestBit >> 3; byte <= (end - 1) >> 3; ++byte) {
    const int64_t first = std::max(DestBit, byte * 8);
    const int64_t stop = std::min(end, byte * 8 + 8);
    const int offset = static_cast<int>(first - byte * 8);
    const int count = static_cast<int>(stop - first);
    // count ones at the top of a byte, moved right by offset: count 5 and offset 3 give 0xF8, then
    // 0x1F.
    const auto mask = static_cast<uint8_t>(((0xFF00u >> count) & 0xFFu) >> offset);
    const auto value = static_cast<uint8_t>(fetch(SourceBit + (first - DestBit)) >> offset);
    Dest[byte] = static_cast<uint8_t>((Dest[byte] & ~mask) | (value & mask));
  }
}

// ---------------------------------------------------------------------------
// TBottomUpBits

bool TBottomUpBits::Allocate(int NewWidth, int NewHeight, int NewBitCount) {
  // The old block and its allowance go first, so the new request is not measured on top of them.
  // The price is that a refused size also loses the old bits.
  Free();
  int rowLen = 0;
  int64_t bytes = 0;
  if (!SurfaceSize(NewWidth, NewHeight, NewBitCount, rowLen, bytes)) return false;
  // Memory is charged in bytes, work in pixels; the pixel product is formed in 64 bits.
  if (!fHold.Hold(bytes) || !SpendLoadWork(int64_t{NewWidth} * NewHeight)) return false;
  auto* bits = static_cast<uint8_t*>(AutoAlloc(bytes));
  if (!bits) {
    fHold.Release();
    return false;
  }
  // The fields are filled in after the last step that can fail, so a failure leaves the zeros set
  // by Free.
  Bits = bits;
  Width = NewWidth;
  Height = NewHeight;
  BitCount = NewBitCount;
  RowLen = rowLen;
  return true;
}

// Runs at the start of each Allocate and in the destructor, so it also has to work on a store that
// is already empty.
void TBottomUpBits::Free() {
  void* bits = Bits;
  AutoFree(bits);
  fHold.Release();
  Bits = nullptr;
  Width = Height = BitCount = RowLen = 0;
}

uint8_t* TBottomUpBits::Row(int Index) {
  if (!Bits || Index < 0 || Index >= Height) RowOutOfBounds(Index);
  // With Height 4 and RowLen 32, row 0 starts at byte 96 and row 3 at byte 0. The product is taken
  // in size_t because a large surface can exceed int.
  return Bits + static_cast<size_t>(RowLen) * static_cast<size_t>(Height - 1 - Index);
}

// ---------------------------------------------------------------------------
// TPxDibbitmap

bool TPxDibbitmap::AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount) {
  int rowLen = 0;
  int64_t bytes = 0;
  // A size or bit count that is refused changes nothing.
  if (BmpBitCount != 1 && BmpBitCount != 8 && BmpBitCount != 24) return false;
  // fStore.Allocate makes the same test, but only after freeing its bits. Testing here first is
  // what preserves the current surface when the size is refused; it also yields the byte count for
  // the clearing below.
  if (!SurfaceSize(BmpWidth, BmpHeight, BmpBitCount, rowLen, bytes)) return false;
  // From this call on a failure leaves the surface empty.
  if (!fStore.Allocate(BmpWidth, BmpHeight, BmpBitCount)) return false;
  // A fresh surface is black, as the system's sections are.
  std::memset(fStore.Bits, 0, static_cast<size_t>(bytes));
  return true;
}

void TPxDibbitmap::FreeBits() { fStore.Free(); }

uint8_t* TPxDibbitmap::GetScanline(int Row) { return fStore.Row(Row); }

// An 8-bit surface reports pxnull, as an empty one does. CopyRectangle therefore skips it, while
// CopyFromTDibBitmap goes by the bit count and accepts it.
TPxPixelFormat TPxDibbitmap::GetPixelFormat() {
  switch (fStore.BitCount) {
    case 1:
      return px1g;
    case 24:
      return px24RGB;
    default:
      return pxnull;
  }
}

// An 8-bit surface cannot be had through this method; it takes a direct call of AllocateBits.
bool TPxDibbitmap::Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) {
  if (ImagePixelFormat == px1g) return AllocateBits(ImageWidth, ImageHeight, 1);
  if (ImagePixelFormat == px24RGB) return AllocateBits(ImageWidth, ImageHeight, 24);
  return false;
}

void TPxDibbitmap::Assign(TPxBaseBitmap& Source) {
  auto* source = dynamic_cast<TPxDibbitmap*>(&Source);
  // Assigning a surface to itself must stop here, because AllocateBits would free the very bits to
  // be copied.
  if (!source || source == this || !source->fStore.Bits) return;
  if (!AllocateBits(source->Width(), source->Height(), source->BitCount())) return;
  // Both row lengths follow from the same width and bit count, so the two blocks have the same
  // layout and one copy does for all rows.
  std::memcpy(fStore.Bits, source->fStore.Bits,
              static_cast<size_t>(fStore.RowLen) * static_cast<size_t>(fStore.Height));
}

void TPxDibbitmap::CopyToTBitmap(TPxToolkitBitmap& Dest) {
  if (!fStore.Bits) return;
  const TPixelFormat format = fStore.BitCount == 1 ? pf1bit : fStore.BitCount == 8 ? pf8bit : pf24bit;
  // Format and palette are set while the bitmap is a single pixel; the full size is requested once
  // they are in place.
  Dest.SetSize(1, 1);
  if (!Dest.SetPixelFormat(format)) return;
  // The colours the surface's bits stand for.
  if (fStore.BitCount != 24) {
    std::vector<TRGB> levels;
    // A step of 255 yields the two entries 0 and 255, a step of 1 yields all 256 grays.
    const int step = fStore.BitCount == 1 ? 255 : 1;
    for (int level = 0; level <= 255; level += step)
      levels.push_back(TRGB{static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level)});
    Dest.SetPalette(levels.data(), static_cast<int>(levels.size()));
  }
  Dest.SetSize(fStore.Width, fStore.Height);
  // SetSize's outcome is read from the resulting dimensions; rows are written only if the bitmap
  // really has the surface's size.
  if (Dest.Width() != fStore.Width || Dest.Height() != fStore.Height) return;
  for (int y = 0; y < fStore.Height; ++y)
    std::memcpy(Dest.ScanLine(y), fStore.Row(y), static_cast<size_t>(fStore.RowLen));
}

// ---------------------------------------------------------------------------
// TPxWorkBitmap

TPxWorkBitmap::TPxWorkBitmap(int BmpWidth, int BmpHeight, int BmpBitCount) {
  // The result is dropped here, so a caller learns of a failure from Bits() being nullptr.
  if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

bool TPxWorkBitmap::AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount) {
  // Reuse leaves the previous pixels in place, so callers must not count on cleared rows.
  if (fStore.Bits && BmpWidth == fStore.Width && BmpHeight == fStore.Height && BmpBitCount == fStore.BitCount)
    return true;
  // The bits are freed here so that this refusal leaves the same empty buffer as one from
  // fStore.Allocate.
  if (BmpBitCount > 64) {
    fStore.Free();
    return false;
  }
  return fStore.Allocate(BmpWidth, BmpHeight, BmpBitCount);
}

void TPxWorkBitmap::FreeBits() { fStore.Free(); }

uint8_t* TPxWorkBitmap::GetRowAddress(int Row) { return fStore.Row(Row); }

uint8_t* TPxWorkBitmap::ItemAddress(int Row, int Col, int ItemBytes) {
  // The limit is the padded row length, not the width. With RowLen 32 and 3-byte items, column 9
  // ends at byte 30 and passes, column 10 would end at 33 and raises. An empty buffer has RowLen 0
  // and refuses every column.
  if (Col < 0 || (static_cast<int64_t>(Col) + 1) * ItemBytes > fStore.RowLen) {
    throw EListError(std::string("Column index out of bounds (") + std::to_string(Col) + ")");
  }
  return GetRowAddress(Row) + static_cast<size_t>(Col) * static_cast<size_t>(ItemBytes);
}

uint8_t* TPxWorkBitmap::GetPByte(int Row, int Col) { return ItemAddress(Row, Col, 1); }
TRGB* TPxWorkBitmap::GetPRGB(int Row, int Col) { return reinterpret_cast<TRGB*>(ItemAddress(Row, Col, 3)); }
double* TPxWorkBitmap::GetPDouble(int Row, int Col) { return reinterpret_cast<double*>(ItemAddress(Row, Col, 8)); }
float* TPxWorkBitmap::GetPSingle(int Row, int Col) { return reinterpret_cast<float*>(ItemAddress(Row, Col, 4)); }
int32_t* TPxWorkBitmap::GetPInteger(int Row, int Col) { return reinterpret_cast<int32_t*>(ItemAddress(Row, Col, 4)); }

void TPxWorkBitmap::SetBit(int Row, int Col, int Value) {
  if (Col < 0 || Col / 8 >= fStore.RowLen)
    throw EListError(std::string("Column index out of bounds (") + std::to_string(Col) + ")");
  uint8_t& byte = GetRowAddress(Row)[Col / 8];
  // Column 10 lies in byte 1 with the mask 0x80 >> 2, which is 0x20.
  const auto bit = static_cast<uint8_t>(0x80u >> (Col % 8));
  byte = static_cast<uint8_t>(Value != 0 ? (byte | bit) : (byte & ~bit));
}

// ---------------------------------------------------------------------------
// TPxBitmap with DIB surfaces

void TPxBitmap::CopyFromTDibBitmap(TPxDibbitmap* Source) {
  if (!Source) return;
  TPxPixelFormat format = pxnull;
  switch (Source->BitCount()) {
    case 1:
      format = px1g;
      break;
    case 8:
      format = px8g;
      break;
    case 24:
      format = px24RGB;
      break;
    default:
      return;
  }
  // The container takes on the surface's size and format here; what it held before is replaced.
  if (!Allocate(Source->Width(), Source->Height(), format)) return;
  const TPxAccessScope writeOnly(*this, pxdWrite);
  // The two row lengths may be padded differently, so the shorter one bounds the copy on both
  // sides.
  const auto bytes = static_cast<size_t>(std::min(fRowLen, Source->Rowlen()));
  for (int y = 0; y < fHeight; ++y) std::memcpy(GetScanline(y), Source->GetScanline(y), bytes);
}

// x and y may be negative or reach past the container's edge; the clipping then keeps just the
// part that overlaps.
void TPxBitmap::MergeFromTDibBitmap(TPxDibbitmap* Source, int x, int y) {
  if (!Source) return;
  CopyRectangle(*Source, 0, 0, *this, x, y, Source->Width(), Source->Height());
}

// Dest keeps its size, and the source rectangle's corner lands on its top left pixel. A negative
// source_x shifts the copy right instead: with -2, source column 0 goes to column 2 of Dest.
void TPxBitmap::CopyToTDibBitmap(TPxDibbitmap& Dest, int source_x, int source_y, int sourceWidth, int sourceHeight) {
  CopyRectangle(*this, source_x, source_y, Dest, 0, 0, std::min(Dest.Width(), sourceWidth),
                std::min(Dest.Height(), sourceHeight));
}

}  // namespace folio::imaging
