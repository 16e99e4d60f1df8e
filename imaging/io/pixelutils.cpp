// The pixel container: creation, allocation of the storage, row addressing,
// palette and alpha channel.
#include "imaging/io/pixelutils.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

// The block is asked for kContainerBlockSlack larger, so that its start
// can be moved to a multiple of this.
constexpr uintptr_t kBlockAlignment = 64;

}  // namespace

// The block remembers which allocator made it, since memory must go back to the allocator that
// handed it out. AllocateBlock stores its own fMemoryAllocator here, while fragments always carry
// pxmaSystem.
void TPxBlockRelease::operator()(void* Block) const {
  switch (Allocator) {
    case pxmaVCL:
      HeapFree(Block);
      break;
    case pxmaSystem:
      SystemFree(Block);
      break;
    case pxmaAuto:
      AutoFree(Block);
      break;
  }
}

// The file threshold comes from MinFileSizeOverride unless that is -1. Otherwise it is derived
// from physical memory, and when the amount cannot be told (zero or less) fMinFileSize keeps its
// initial value.
TPxBitmap::TPxBitmap() : fmemmap(std::make_unique<TPxFileBuffer>()) {
  if (MinFileSizeOverride != -1) {
    fMinFileSize = MinFileSizeOverride;
  } else {
    // The machine's memory is asked once: reading the cgroup files for every
    // bitmap made creating one as costly as filling a small one.
    static const int64_t total = QueryPhysicalMemory(false);
    // Dividing by 1.3 leaves about 77 percent of the memory: 13 billion bytes give a threshold
    // near 10 billion.
    if (total > 0) fMinFileSize = static_cast<int64_t>(static_cast<long double>(total) / 1.3L);
  }
}

TPxBitmap::TPxBitmap(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) : TPxBitmap() {
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

TPxBitmap::~TPxBitmap() { FreeImage(true); }

std::unique_ptr<TPxBitmap> TPxBitmap::CreateCopyOf(TPxBitmap& Image) {
  auto copy = std::make_unique<TPxBitmap>();
  copy->Assign(Image);
  return copy;
}

// The plane is marked as alpha before anything else, so it never grows an alpha channel of its
// own. A toolkit location is replaced by memory, and filling with 255 makes every pixel opaque
// until a caller writes other weights.
std::unique_ptr<TPxBitmap> TPxBitmap::CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPxLocation ImageLocation) {
  auto alpha = std::make_unique<TPxBitmap>();
  alpha->fIsAlpha = true;
  alpha->fLocation = ImageLocation == pxTBitmap ? pxMemory : ImageLocation;
  alpha->Allocate(ImageWidth, ImageHeight, px8g);
  alpha->FillAllBytes(255);
  return alpha;
}

// ---------------------------------------------------------------------------
// Allocation

bool TPxBitmap::Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) {
  // Storage is reused only when size and format all match and no full reallocation was requested.
  // The old pixels stay in place on this path, so the caller has to overwrite them.
  if (!fFullReallocate && !IsEmpty() && ImageWidth == fWidth && ImageHeight == fHeight &&
      ImagePixelFormat == fPixelFormat) {
    // Storage kept from an earlier picture serves the one read now: it
    // holds, and is filled, as if allocated for it.
    const bool callers = fEncapsulatedFromMemory || fEncapsulatedFromTBitmap;
    // Storage lent by a caller is not charged. Own storage must be held again and its pixel count
    // paid as load work; if either is refused, the picture is freed and the call fails.
    if (callers || (fStorageHold.Rehold(int64_t{fRowLen} * fHeight) && SpendLoadWork(int64_t{fWidth} * fHeight)))
      return true;
    FreeImage(true);
    return false;
  }
  if (fEncapsulatedFromTBitmap && fBitmap) {
    // The caller's toolkit bitmap is reshaped, not given up.
    fAlphaChannel.reset();
  } else {
    FreeImage(true);
  }
  // FreeImage zeroes the sizes, so the new ones are stored after it; AllocateStorage takes its
  // input from these fields.
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  const bool allocated = AllocateStorage();
  fFullReallocate = false;
  return allocated;
}

// Charges kept storage to the picture being read now, then does the same for the alpha channel.
// Empty images and storage lent by a caller succeed at once. A refusal returns false without
// freeing anything here.
bool TPxBitmap::HoldForCurrentPicture() {
  if (IsEmpty() || fEncapsulatedFromMemory || fEncapsulatedFromTBitmap) return true;
  if (!fStorageHold.Rehold(int64_t{fRowLen} * fHeight)) return false;
  return !fAlphaChannel || fAlphaChannel->HoldForCurrentPicture();
}

bool TPxBitmap::AllocateStorage() {
  // Every refusal below goes through this, so a failed allocation leaves zero sizes. Own storage
  // and palette are freed, but the alpha channel is left alone.
  const auto fail = [this] {
    if (fEncapsulatedFromTBitmap) {
      // A caller's toolkit bitmap stays wrapped: only the sizes go.
      fBitmapScanlines.clear();
      fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
      return false;
    }
    FreeImage(false);
    return false;
  };
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pxnull || fPixelFormat >= kPxPixelFormatCount) return fail();
  if (fPixelFormat == px8p) AllocatePalette();
  fBitCount = kPxBitsPerPixel[fPixelFormat];
  fChannelCount = kPxChannelCount[fPixelFormat];
  // 64-bit arithmetic: a row or an image too large to address is refused, not wrapped around.
  const int64_t rowLen = ComputeRowLength(fWidth, fBitCount, fBitAlignment);
  if (rowLen <= 0 || rowLen > kMaxRowLength) return fail();
  // Narrowing to int comes after the check against kMaxRowLength.
  fRowLen = static_cast<int>(rowLen);
  // The product needs 64 bits: 40,000 by 40,000 pixels at 24 bits take 120,000 bytes a row and
  // 4,800,000,000 in all, beyond a 32-bit integer.
  const int64_t size = rowLen * fHeight;
  // The picture being read holds the storage, in memory or in a file, and
  // fills every pixel of it.
  if (!fStorageHold.Hold(size) || !SpendLoadWork(int64_t{fWidth} * fHeight)) return fail();

  if (fLocation == pxTBitmap) {
    if (fBitmap || HaveToolkitBitmaps()) {
      if (!AllocateToolkitBitmap(size)) return fail();
      fFull = false;
      return true;
    }
    // Without toolkit bitmaps the location is served from memory.
    fLocation = pxMemory;
  }
  // The size may overrule the requested location: below the threshold a file becomes memory, above
  // it memory becomes a file. A size exactly equal to the threshold keeps what was asked for.
  if (fLocation == pxFile && size < fMinFileSize) {
    fLocation = pxMemory;
  } else if (fLocation == pxMemory && size > fMinFileSize) {
    fLocation = pxFile;
  }
  // The fallbacks run in a fixed order: file, one block, fragments if allowed, then a file again
  // if AllowFileFallback permits. fLocation is updated at each step because row addressing depends
  // on it.
  if (fLocation == pxFile && !AllocateFile(size)) fLocation = pxMemory;
  if (fLocation == pxMemory && !AllocateBlock(size) && !(AllowFragments && AllocateFragments())) {
    if (!AllowFileFallback) return fail();
    fLocation = pxFile;
    if (!AllocateFile(size)) return fail();
  }
  fFull = false;
  return true;
}

bool TPxBitmap::AllocateBlock(int64_t Size) {
  const int64_t request = Size + kContainerBlockSlack;
  void* block = nullptr;
  switch (fMemoryAllocator) {
    case pxmaVCL:
      block = HeapAlloc(request);
      break;
    case pxmaSystem:
      block = SystemAlloc(request);
      break;
    case pxmaAuto:
      block = AutoAlloc(request);
      break;
  }
  if (!block) return false;
  // The owner keeps the address exactly as allocated, because that is what must be freed; fMemory
  // is only a view into the block.
  fRealMemory = TMemoryBlock(block, TPxBlockRelease{fMemoryAllocator});
  const auto address = reinterpret_cast<uintptr_t>(block);
  // An address 16 bytes past a multiple of 64 moves up by 48. The outer modulo makes the shift 0,
  // not 64, when the address is already aligned.
  fMemory = static_cast<uint8_t*>(block) + ((kBlockAlignment - address % kBlockAlignment) % kBlockAlignment);
  return true;
}

// Splits the image into equal runs of rows, starting with 4 fragments and doubling the count after
// each failure. Rows per fragment round up: 1000 rows give 250, then 125, then 63 for 16
// fragments, whose last one is partly unused.
bool TPxBitmap::AllocateFragments() {
  // Each fragment alone may pass an overcommitting kernel; together they must still fit.
  if (static_cast<int64_t>(fRowLen) * fHeight > PhysicalMemoryCap()) return false;
  for (int64_t count = 4;;) {
    const int64_t rowsPerFragment = (fHeight + count - 1) / count;
    const int64_t fragmentBytes = rowsPerFragment * fRowLen;
    // The minimum size applies only from the second attempt on, so even a small image may be split
    // into four.
    if (fragmentBytes < kMinFragmentBytes && count > 4) return false;
    // The vector is local to one attempt: if a fragment cannot be had, those already obtained are
    // freed before the next attempt starts.
    std::vector<TMemoryBlock> fragments;
    bool complete = count * static_cast<int64_t>(sizeof(TMemoryBlock)) <= PhysicalMemoryCap();
    if (complete) fragments.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; complete && i < count; ++i) {
      void* fragment = SystemAlloc(fragmentBytes);
      complete = fragment != nullptr;
      if (complete) fragments.emplace_back(fragment, TPxBlockRelease{pxmaSystem});
    }
    if (complete) {
      fFragments = std::move(fragments);
      fFragmentsCount = static_cast<int>(count);
      fRowsPerFragment = static_cast<int>(rowsPerFragment);
      return true;
    }
    count *= 2;
    // Stops before fragments would shrink to a single row each.
    if (count >= fHeight) return false;
  }
}

bool TPxBitmap::AllocateFile(int64_t Size) { return fmemmap->AllocateFile(Size, "IMG", true); }

void TPxBitmap::ReleaseStorage() {
  // Lent rows are dropped unwritten: their storage goes away with them.
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  // The lists of mapped rows are already empty here, so a later FreeRow finds no pointer into the
  // file being dropped.
  fmemmap->DeAllocate();
  fRealMemory.reset();
  fMemory = nullptr;
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
  ReleaseToolkitBitmap();
  fStorageHold.Release();
}

void TPxBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  ReleaseStorage();
  fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
  fFull = fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
}

// ---------------------------------------------------------------------------
// Rows

void TPxBitmap::CheckRow(int Row) const {
  if (IsEmpty() || Row < 0 || Row >= fHeight) throw EListError("Row index out of bounds (" + std::to_string(Row) + ")");
}

// Takes a row in storage order and checks nothing, so callers run CheckRow first. With 63 rows per
// fragment, row 130 is row 4 of fragment 2. In one block of 10 rows, row 0 starts 9 row lengths
// in.
uint8_t* TPxBitmap::PhysicalRowAddress(int PhysicalRow) {
  if (fLocation == pxTBitmap && fBitmap) return fBitmapScanlines[static_cast<size_t>(PhysicalRow)];
  if (fFragmentsCount > 0) {
    return static_cast<uint8_t*>(fFragments[static_cast<size_t>(PhysicalRow / fRowsPerFragment)].get()) +
           static_cast<size_t>(PhysicalRow % fRowsPerFragment) * static_cast<size_t>(fRowLen);
  }
  // One block holds the bottom row first, like a device-independent bitmap.
  return fMemory + static_cast<size_t>(fRowLen) * static_cast<size_t>(fHeight - 1 - PhysicalRow);
}

// Returns a row as counted from the container's origin. In a file only one such row is mapped at a
// time, so the pointer is good only until the next call of GetScanline or GetRow.
uint8_t* TPxBitmap::GetScanline(int Row) {
  if (fLocation == pxTBitmap && fBitmap &&
      (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight ||
       (fHeight > 0 && (fBitmapScanlines.empty() || fBitmap->ScanLine(0) != fBitmapScanlines.front())))) {
    // The toolkit bitmap changed behind the container's back: its rows moved.
    UpdateFromTBitmap();
  }
  CheckRow(Row);
  // With 10 rows, Row 0 is physical row 0 for a bottom-left origin and physical row 9 otherwise.
  const int physical = fOrigin == pxboBOTTOMLEFT ? Row : fHeight - 1 - Row;
  if (fLocation != pxFile) return PhysicalRowAddress(physical);
  // The field is cleared before UnMap runs, so an exception there leaves no stale pointer to unmap
  // twice.
  if (fWorkingMap) fmemmap->UnMap(std::exchange(fWorkingMap, nullptr));
  fWorkingMap = fmemmap->Map(static_cast<int64_t>(physical) * fRowLen, fRowLen, Access);
  return fWorkingMap;
}

// Unlike GetScanline, this ignores fOrigin and counts in storage order. Rows mapped from a file
// stay mapped side by side until FreeRow or ReleaseMappedRows, so several can be held at once.
uint8_t* TPxBitmap::GetRow(int Row) {
  SyncWithToolkit();
  CheckRow(Row);
  if (fLocation != pxFile) return PhysicalRowAddress(Row);
  if (fWorkingMap) fmemmap->UnMap(std::exchange(fWorkingMap, nullptr));
  uint8_t* row = fmemmap->Map(static_cast<int64_t>(Row) * fRowLen, fRowLen, Access);
  // The two lists run in parallel: a pointer and its row number share one index and must be added
  // and removed together.
  fScanlinesToUnMapPtr.push_back(row);
  fScanlinesToUnMapRow.push_back(Row);
  return row;
}

// Unmaps the first entry for this row, so a row fetched twice needs two calls. Rows not in the
// list, and storage outside a file, are ignored.
void TPxBitmap::FreeRow(int Row) {
  if (fLocation != pxFile) return;
  const auto found = std::find(fScanlinesToUnMapRow.begin(), fScanlinesToUnMapRow.end(), Row);
  if (found == fScanlinesToUnMapRow.end()) return;
  const auto index = found - fScanlinesToUnMapRow.begin();
  uint8_t* row = fScanlinesToUnMapPtr[static_cast<size_t>(index)];
  fScanlinesToUnMapRow.erase(found);
  fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + index);
  fmemmap->UnMap(row);
}

void TPxBitmap::ReleaseMappedRows() {
  if (fWorkingMap) fmemmap->UnMap(std::exchange(fWorkingMap, nullptr));
  while (!fScanlinesToUnMapPtr.empty()) {
    uint8_t* row = fScanlinesToUnMapPtr.back();
    fScanlinesToUnMapPtr.pop_back();
    fScanlinesToUnMapRow.pop_back();
    fmemmap->UnMap(row);
  }
}

void TPxBitmap::FillAllBytes(uint8_t Value) {
  if (!IsEmpty()) {
    // Every byte of each row is overwritten, so write access is enough and old contents need not
    // be read.
    const TPxAccessScope writeOnly(*this, pxdWrite);
    for (int y = 0; y < fHeight; ++y) std::memset(GetScanline(y), Value, static_cast<size_t>(fRowLen));
  }
  fFull = Value == 255;
}

// ---------------------------------------------------------------------------
// Palette

void TPxBitmap::AllocatePalette() {
  // The entries are value-initialised, so a new palette is 256 times black.
  fRGBPalette = std::make_unique<TRGB[]>(256);
  fRGBPaletteLen = 256;
}

TRGB TPxBitmap::GetPaletteColor(int Index) {
  return Index >= 0 && Index < fRGBPaletteLen ? fRGBPalette[static_cast<size_t>(Index)] : TRGB{};
}

void TPxBitmap::SetPaletteColor(int Index, TRGB Value) {
  if (Index >= 0 && Index < fRGBPaletteLen) fRGBPalette[static_cast<size_t>(Index)] = Value;
  RefreshToolkitPalette();
}

void TPxBitmap::CopyPaletteTo(TPxBaseBitmap& Dest) {
  auto* target = dynamic_cast<TPxBitmap*>(&Dest);
  // Copying onto itself must stop here, because CopyPaletteFrom drops the target's palette before
  // reading the source.
  if (!target || target == this) return;
  target->CopyPaletteFrom(*this);
  target->RefreshToolkitPalette();
}

void TPxBitmap::CopyPaletteFrom(const TPxBitmap& Source) {
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  fPaletteUsed = 256;
  if (!Source.fRGBPalette) return;
  fRGBPalette = std::make_unique<TRGB[]>(static_cast<size_t>(Source.fRGBPaletteLen));
  std::copy_n(Source.fRGBPalette.get(), Source.fRGBPaletteLen, fRGBPalette.get());
  fRGBPaletteLen = Source.fRGBPaletteLen;
  fPaletteUsed = Source.fPaletteUsed;
}

// ---------------------------------------------------------------------------
// Alpha channel

TPxBitmap* TPxBitmap::GetAlphaChannel() {
  // The channel is created on first request, at the image's current size and fully opaque. An
  // alpha plane itself gets null.
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  return fAlphaChannel.get();
}

// Takes ownership and replaces any earlier channel; null simply removes it. The sizes are not
// compared here, which is why RemoveAlphaChannel works on the overlap.
void TPxBitmap::SetAlphaChannel(std::unique_ptr<TPxBitmap> Value) {
  if (Value) Value->fIsAlpha = true;
  fAlphaChannel = std::move(Value);
}

TPxBitmap* TPxBitmap::AlphaTarget() { return fIsAlpha ? this : GetAlphaChannel(); }

// Blending happens only for px24RGB with both images filled; in other cases the channel is dropped
// and the pixels stay unchanged. Pixels beyond the alpha plane's edges also keep their colour.
void TPxBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  if (Merge && fPixelFormat == px24RGB && !IsEmpty() && !fAlphaChannel->IsEmpty()) {
    const TRGB background = ColorToTRGB(BackgroundColor);
    const uint8_t backgroundBytes[3] = {background.b, background.g, background.r};
    TPxBitmap& alpha = *fAlphaChannel;
    const TPxAccessScope readWrite(*this, pxdReadWrite);
    const TPxAccessScope readAlpha(alpha, pxdRead);
    const int width = std::min(fWidth, alpha.fWidth);
    for (int y = 0; y < std::min(fHeight, alpha.fHeight); ++y) {
      uint8_t* pixel = GetScanline(y);
      const uint8_t* weights = alpha.GetScanline(y);
      for (int x = 0; x < width; ++x, pixel += 3) {
        for (int c = 0; c < 3; ++c) {
          // b + floor((c - b) * a / 256): the shift floors negative products too.
          const int difference = (pixel[c] - backgroundBytes[c]) * weights[x];
          // Colour 200 over background 100 at weight 64 gives 6400 >> 8 = 25, so 125. The result
          // lies between the two values and fits a byte.
          pixel[c] = static_cast<uint8_t>(backgroundBytes[c] + (difference >> 8));
        }
      }
    }
  }
  // The channel goes only after the block above has ended, because the access scope on it must
  // close first.
  fAlphaChannel.reset();
}

}  // namespace folio::imaging
