// The pixel container: whole-image copies and moves, size, location, origin
// and alignment changes, and caller memory.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"

namespace folio::imaging {

// Copies and moves whole images between containers, and changes size, row alignment, storage place
// and row order. Most changes of shape work alike: SwitchTo hands the entire state to a temporary
// container, new storage is allocated, CopyPixelsFrom brings back the rows that fit, and a failed
// allocation moves the old state back. CopyPixelsFrom addresses rows by number through
// GetScanline, so the two sides may differ in row length, origin or location. It expects matching
// pixel formats, since it copies bytes and converts nothing. Caller memory is either wrapped in
// place or copied through such a wrapper.
void TPxBitmap::CopyPixelsFrom(TPxBitmap& Source) {
  if (IsEmpty() || Source.IsEmpty()) return;
  const TPxAccessScope readSource(Source, pxdRead);
  const TPxAccessScope writeThis(*this, pxdWrite);
  // The width is not compared: equal row length, height and origin are enough for the two files to
  // match byte for byte. With different origins the same row number lies at another offset, so
  // those copies go row by row.
  if (fLocation == pxFile && Source.fLocation == pxFile && fOrigin == Source.fOrigin && fRowLen == Source.fRowLen &&
      fHeight == Source.fHeight) {
    // Same layout on both sides: the files are copied block by block.
    Source.ReleaseMappedRows();
    ReleaseMappedRows();
    Source.fmemmap->CopyTo(*fmemmap, 0, static_cast<int64_t>(fRowLen) * fHeight);
    return;
  }
  const int rows = std::min(fHeight, Source.fHeight);
  // With rows of 300 and 200 bytes only 200 are copied, so neither buffer is overrun. Surplus rows
  // or bytes of the larger destination are not written here.
  const auto bytes = static_cast<size_t>(std::min(fRowLen, Source.fRowLen));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* from = Source.GetScanline(y);
    std::memcpy(GetScanline(y), from, bytes);
  }
}

// Takes over format, alignment, pixels, palette, alpha channel and dither method, but keeps this
// container's own location. A source that is not a TPxBitmap, or is this container itself, changes
// nothing. An empty source leaves a toolkit bitmap as it was, while the other branch ends up
// empty.
void TPxBitmap::Assign(TPxBaseBitmap& SourceBase) {
  auto* source = dynamic_cast<TPxBitmap*>(&SourceBase);
  if (!source || source == this) return;
  TPxBitmap& Source = *source;
  fFullReallocate = true;
  if (fLocation == pxTBitmap && (fBitmap || HaveToolkitBitmaps())) {
    if (Source.IsEmpty()) return;
    fAlphaChannel.reset();
    fBitAlignment = Source.fBitAlignment;
    if (ReshapeToolkitBitmapTo(Source)) fFull = fPixelFormat == Source.fPixelFormat && Source.fFull;
  } else {
    FreeImage(true);
    fWidth = Source.fWidth;
    fHeight = Source.fHeight;
    fPixelFormat = Source.fPixelFormat;
    fBitAlignment = Source.fBitAlignment;
    if (AllocateStorage()) CopyPixelsFrom(Source);
  }
  // This container's alpha channel went; the source's comes along, in memory
  // or a file by its size: an alpha channel is never a toolkit bitmap.
  if (!fIsAlpha && Source.fAlphaChannel) {
    auto alpha = std::make_unique<TPxBitmap>();
    alpha->fIsAlpha = true;
    alpha->fLocation = fLocation == pxTBitmap ? pxMemory : fLocation;
    // fIsAlpha is set before this call, so the nested Assign skips the alpha step and the
    // recursion ends after one level.
    alpha->Assign(*Source.fAlphaChannel);
    fAlphaChannel = std::move(alpha);
  }
  CopyPaletteFrom(Source);
  RefreshToolkitPalette();
  fDefaultDitherMethod = Source.fDefaultDitherMethod;
}

// Unlike Assign, this leaves out the source's alpha channel, bit alignment and dither method, and
// an empty source is ignored. Row lengths can therefore differ between the two sides, which
// CopyPixelsFrom allows for.
void TPxBitmap::AssignImage(TPxBitmap& Source) {
  if (&Source == this || Source.IsEmpty()) return;
  fFullReallocate = true;
  if (fLocation == pxTBitmap && (fBitmap || HaveToolkitBitmaps())) {
    ReshapeToolkitBitmapTo(Source);
  } else {
    FreeImage(false);
    fWidth = Source.fWidth;
    fHeight = Source.fHeight;
    fPixelFormat = Source.fPixelFormat;
    if (AllocateStorage()) CopyPixelsFrom(Source);
  }
  fFull = false;
  CopyPaletteFrom(Source);
  RefreshToolkitPalette();
}

// Moves the state without copying pixels: afterwards Target owns the storage and this container is
// empty, but keeps its location, alignment and allocator for the next Allocate. A new field that
// describes or owns storage must be added here too, or Rebuild and SetLocation would lose it.
void TPxBitmap::SwitchTo(TPxBitmap& Target) {
  if (&Target == this) return;
  Target.FreeImage(true);
  Target.fWidth = std::exchange(fWidth, 0);
  Target.fHeight = std::exchange(fHeight, 0);
  Target.fBitCount = std::exchange(fBitCount, 0);
  Target.fChannelCount = std::exchange(fChannelCount, 0);
  Target.fRowLen = std::exchange(fRowLen, 0);
  Target.fPixelFormat = std::exchange(fPixelFormat, pxnull);
  Target.fRGBPalette = std::move(fRGBPalette);
  Target.fRGBPaletteLen = std::exchange(fRGBPaletteLen, 0);
  Target.fAlphaChannel = std::move(fAlphaChannel);
  Target.fIsAlpha = fIsAlpha;
  Target.fMemory = std::exchange(fMemory, nullptr);
  Target.fRealMemory = std::move(fRealMemory);
  Target.fLocation = fLocation;
  Target.fFull = std::exchange(fFull, false);
  Target.fEncapsulatedFromTBitmap = std::exchange(fEncapsulatedFromTBitmap, false);
  Target.fEncapsulatedFromMemory = std::exchange(fEncapsulatedFromMemory, false);
  Target.fFragments = std::move(fFragments);
  fFragments.clear();
  Target.fFragmentsCount = std::exchange(fFragmentsCount, 0);
  Target.fRowsPerFragment = std::exchange(fRowsPerFragment, 0);
  Target.fOrigin = std::exchange(fOrigin, pxboBOTTOMLEFT);
  // This container gets a fresh file buffer instead of a null pointer, so it can be used again
  // right away.
  Target.fmemmap = std::exchange(fmemmap, std::make_unique<TPxFileBuffer>());
  Target.fWorkingMap = std::exchange(fWorkingMap, nullptr);
  Target.fScanlinesToUnMapPtr = std::exchange(fScanlinesToUnMapPtr, {});
  Target.fScanlinesToUnMapRow = std::exchange(fScanlinesToUnMapRow, {});
  Target.fDefaultDitherMethod = fDefaultDitherMethod;
  Target.fBitAlignment = fBitAlignment;
  Target.fMemoryAllocator = fMemoryAllocator;
  Target.fBitmap = std::exchange(fBitmap, nullptr);
  Target.fOwnedBitmap = std::move(fOwnedBitmap);
  Target.fBitmapScanlines = std::exchange(fBitmapScanlines, {});
  Target.fStorageHold = std::move(fStorageHold);
  fFullReallocate = true;
}

// Allocates the new size in the old format and copies the overlapping part from row 0 and column
// 0; going from 100 to 60 columns keeps columns 0..59. The alpha channel returns at its old size,
// so a caller that changes the size must resize it as well.
void TPxBitmap::Rebuild(int NewWidth, int NewHeight) {
  TPxBitmap old;
  SwitchTo(old);
  if (!Allocate(NewWidth, NewHeight, old.fPixelFormat)) {
    // A size that cannot be had keeps the picture as it was; a zero size empties it.
    if (NewWidth > 0 && NewHeight > 0) old.SwitchTo(*this);
    return;
  }
  CopyPixelsFrom(old);
  CopyPaletteFrom(old);
  fAlphaChannel = std::move(old.fAlphaChannel);
  fFull = false;
}

// With a format and a height set, the image is rebuilt; otherwise the number is just noted for a
// later allocation.
void TPxBitmap::SetWidth(int Value) {
  SyncWithToolkit();
  if (Value == fWidth) return;
  if (fLocation == pxTBitmap && (fBitmap || HaveToolkitBitmaps()) && fPixelFormat != pxnull && fHeight > 0) {
    if (fAlphaChannel) fAlphaChannel->SetWidth(Value);
    ResizeToolkitBitmap(Value, fHeight);
    return;
  }
  if (fPixelFormat != pxnull && fHeight > 0) {
    Rebuild(Value, fHeight);
    // Rebuild has put the old picture back if the size could not be had. Returning here keeps the
    // alpha channel at the same size as the image.
    if (fWidth != Value) return;
  } else {
    fWidth = Value;
  }
  if (fAlphaChannel) fAlphaChannel->SetWidth(Value);
}

// The counterpart of SetWidth for rows, with the same order: the alpha channel follows only once
// the image has its new height.
void TPxBitmap::SetHeight(int Value) {
  SyncWithToolkit();
  if (Value == fHeight) return;
  if (fLocation == pxTBitmap && (fBitmap || HaveToolkitBitmaps()) && fPixelFormat != pxnull && fWidth > 0) {
    if (fAlphaChannel) fAlphaChannel->SetHeight(Value);
    ResizeToolkitBitmap(fWidth, Value);
    return;
  }
  if (fPixelFormat != pxnull && fWidth > 0) {
    Rebuild(fWidth, Value);
    if (fHeight != Value) return;
  } else {
    fHeight = Value;
  }
  if (fAlphaChannel) fAlphaChannel->SetHeight(Value);
}

void TPxBitmap::SetBitAlignment(int Value) {
  if (Value == fBitAlignment) return;
  fFullReallocate = true;
  // Only a memory block honours another alignment; rows of fewer than 8-bit
  // steps could end up shorter than their pixels.
  if (fLocation != pxMemory || Value <= 0 || Value % 8 != 0) return;
  fBitAlignment = Value;
  if (!IsEmpty()) Rebuild(fWidth, fHeight);
}

void TPxBitmap::SetLocation(TPxLocation Value) {
  if (Value == pxTBitmap && !HaveToolkitBitmaps()) Value = pxMemory;  // no toolkit bitmaps: memory serves
  if (Value == fLocation) return;
  fFullReallocate = true;
  TPxBitmap old;
  SwitchTo(old);
  fLocation = Value;
  // Allocate may settle on another location or pixel format than asked for, so both are compared
  // with the old ones below.
  const bool allocated = Allocate(old.fWidth, old.fHeight, old.fPixelFormat);
  if (fLocation == old.fLocation || (!allocated && !old.IsEmpty())) {
    // Nothing moves (the size decided for the old place, or the new one
    // cannot be had, as for formats a toolkit bitmap cannot hold): the image
    // goes back unchanged.
    old.SwitchTo(*this);
    return;
  }
  if (fPixelFormat != old.fPixelFormat && !IsEmpty()) {
    // A toolkit bitmap holds 16-bit gray as 8-bit gray: the pixels are
    // converted, not copied byte for byte.
    ConvertFormatFrom(old);
  } else {
    CopyPixelsFrom(old);
    // The two palettes may differ in length, and without a palette the count is 0, so nothing is
    // copied.
    const int entries = std::min(fRGBPaletteLen, old.fRGBPaletteLen);
    std::copy_n(old.fRGBPalette.get(), entries, fRGBPalette.get());
  }
  RefreshToolkitPalette();
  fAlphaChannel = std::move(old.fAlphaChannel);
  fIsAlpha = old.fIsAlpha;
}

// Reverses the stored rows and then changes the origin, so each row number still gives the same
// pixels.
void TPxBitmap::SetOrigin(TPxBitmapOrigin Value) {
  if (Value == fOrigin) return;
  if (!IsEmpty()) {
    const TPxAccessScope readWrite(*this, pxdReadWrite);
    const auto bytes = static_cast<size_t>(fRowLen);
    std::vector<uint8_t> upper(bytes);
    std::vector<uint8_t> lower(bytes);
    // Rows are swapped in pairs: with 5 rows, 0 trades with 4 and 1 with 3, and row 2 stays. Both
    // rows go through buffers, and row y is fetched again before it is written, because a
    // file-held image may not keep two rows mapped at once.
    for (int y = 0; y < fHeight / 2; ++y) {
      std::memcpy(upper.data(), GetScanline(y), bytes);
      uint8_t* mirror = GetScanline(fHeight - 1 - y);
      std::memcpy(lower.data(), mirror, bytes);
      std::memcpy(mirror, upper.data(), bytes);
      std::memcpy(GetScanline(y), lower.data(), bytes);
    }
  }
  fOrigin = Value;
  AdjustCanvasOrientation();
}

// Wraps the caller's block without copying it. The block must hold bmpHeight rows of the length
// worked out from this container's fBitAlignment, and must outlive its use here.
void TPxBitmap::EncapsulateMemory(void* mem, int bmpWidth, int bmpHeight, TPxPixelFormat bmpPixelFormat,
                                  bool DoFreeImage, TPxBitmapOrigin Origin) {
  if (DoFreeImage) FreeImage(true);
  if (!mem) return;
  // The container's own storage would be lost behind the caller's block.
  ReleaseStorage();
  fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
  const bool knownFormat = bmpPixelFormat != pxnull && bmpPixelFormat < kPxPixelFormatCount;
  const int64_t rowLen = knownFormat ? ComputeRowLength(bmpWidth, kPxBitsPerPixel[bmpPixelFormat], fBitAlignment) : -1;
  // By now the old storage is released, so an unusable size or format leaves a container of size
  // zero. The format was checked first because it indexes the bit and channel tables.
  if (bmpWidth <= 0 || bmpHeight <= 0 || rowLen <= 0 || rowLen > kMaxRowLength) return;
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  fPixelFormat = bmpPixelFormat;
  fBitCount = kPxBitsPerPixel[bmpPixelFormat];
  fChannelCount = kPxChannelCount[bmpPixelFormat];
  fRowLen = static_cast<int>(rowLen);
  fLocation = pxMemory;
  fEncapsulatedFromMemory = true;
  fMemory = static_cast<uint8_t*>(mem);
  fOrigin = Origin;
  if (bmpPixelFormat == px8p && !fRGBPalette) AllocatePalette();
}

void TPxBitmap::CopyFromMemory(const void* SrcBuffer, int SrcWidth, int SrcHeight, TPxPixelFormat SrcPixelFormat,
                               TPxBitmapOrigin SrcOrigin, int SrcRowLen) {
  if (!SrcBuffer) return;
  TPxBitmap source;
  // Only read through: the wrapped buffer is never written.
  source.EncapsulateMemory(const_cast<void*>(SrcBuffer), SrcWidth, SrcHeight, SrcPixelFormat, false, SrcOrigin);
  // Replaces the row length worked out from the alignment with the caller's. A 3-pixel px24RGB row
  // has 9 bytes of pixels, but the caller's rows may be 12 bytes apart.
  source.fRowLen = std::max(SrcRowLen, 0);
  if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;
  // Never more than a row of this container holds, whatever the caller's row length.
  CopyPixelsFrom(source);
  fFull = false;
}

// A null mask stands for everything selected: the bytes already allocated are set to 255 and the
// size stays. A mask of other than 1 or 8 bits, or without bits, changes nothing.
void TPxBitmap::CopyFromTPxMask(TPxMask* Source) {
  if (Source == nullptr) {
    FillAllBytes(255);
    return;
  }
  const int bits = Source->BitsPerPixel();
  if ((bits != 1 && bits != 8) || Source->Bits() == nullptr) return;
  if (!Allocate(Source->Width(), Source->Height(), bits == 1 ? px1g : px8g)) return;
  const TPxAccessScope writeOnly(*this, pxdWrite);
  const auto bytes = static_cast<size_t>(std::min(fRowLen, Source->Rowlen()));
  for (int y = 0; y < fHeight; ++y) std::memcpy(GetScanline(y), Source->GetScanline(y), bytes);
  fFull = Source->Full();
}

}  // namespace folio::imaging
