#pragma once
// The pixel container of the image layer. Every reader fills a TPxBitmap, the
// resampler transforms one and the JPEG writer reads one. It hides where the
// pixels live: one memory block, several memory fragments, or a temporary
// file paged one row at a time. Callers reach pixels only through row
// addresses (GetScanline) or the pixel accessors and must not assume that two
// rows are adjacent in memory.
//
// Caller row 0 is always the top row of the picture; the origin fixes only
// the physical order of the rows in storage.
//
// Rows and columns are checked: an index outside the image raises EListError
// instead of touching memory that is not the image's.
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/pixeltypes.h"
#include "imaging/io/tempfile.h"

namespace folio::imaging {

enum TPxLocation : uint8_t { pxMemory, pxFile, pxTBitmap };
enum TPxBitmapOrigin : uint8_t { pxboBOTTOMLEFT, pxboTOPLEFT };
enum TPxMemoryAllocator : uint8_t { pxmaVCL, pxmaSystem, pxmaAuto };
enum TPxDitherMethod : uint8_t { pxOrdered, pxThreshold };

// Process-wide settings of the container, set at start-up before any
// container exists. MinFileSizeOverride: when not -1, the in-memory limit of
// every new container. AllowFragments: when one block cannot be had, try
// fragments. AllowFileFallback: when fragments fail too, use a temporary file.
inline int64_t MinFileSizeOverride = -1;
inline bool AllowFragments = true;
inline bool AllowFileFallback = true;

// The in-memory limit when the physical memory is unknown.
constexpr int64_t kDefaultMinFileSize = 33554432;
// Fragments smaller than this are not worth it: a file serves better.
constexpr int64_t kMinFragmentBytes = 10485760;

// What every pixel store offers: rows, size, format and palette.
class TPxBaseBitmap {
public:
  TPxBaseBitmap() = default;
  virtual ~TPxBaseBitmap() = default;
  TPxBaseBitmap(const TPxBaseBitmap&) = delete;
  TPxBaseBitmap& operator=(const TPxBaseBitmap&) = delete;

  // Address of caller row Row (0 is the top row).
  virtual uint8_t* GetScanline(int Row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TPxPixelFormat GetPixelFormat() = 0;
  virtual int GetRowLen() = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPaletteColor(int Index) = 0;
  virtual void SetPaletteColor(int Index, TRGB Value) = 0;
  virtual int GetPaletteLength() = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) = 0;
  virtual void Assign(TPxBaseBitmap& Source) = 0;
  virtual void CopyPaletteTo(TPxBaseBitmap& Dest) = 0;

  // How rows lent from a temporary file travel: read in, written back.
  TPxDataAccess Access = pxdReadWrite;
};

// Sets a bitmap's Access for the scope and restores it, also on exceptions.
class TPxAccessScope {
public:
  TPxAccessScope(TPxBaseBitmap& Bitmap, TPxDataAccess Access) : fBitmap(Bitmap), fSaved(Bitmap.Access) {
    Bitmap.Access = Access;
  }
  ~TPxAccessScope() { fBitmap.Access = fSaved; }
  TPxAccessScope(const TPxAccessScope&) = delete;
  TPxAccessScope& operator=(const TPxAccessScope&) = delete;

private:
  TPxBaseBitmap& fBitmap;
  TPxDataAccess fSaved;
};

// Releases a pixel block through the allocator that made it.
struct TPxBlockRelease {
  TPxMemoryAllocator Allocator = pxmaAuto;
  void operator()(void* Block) const;
};

class TPxDibbitmap;
class TPxMask;

class TPxBitmap : public TPxBaseBitmap {
public:
  TPxBitmap();
  // Then Allocate; a failed allocation leaves an empty container.
  TPxBitmap(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat);
  ~TPxBitmap() override;

  // A new container holding a copy of Image (Assign).
  static std::unique_ptr<TPxBitmap> CreateCopyOf(TPxBitmap& Image);
  // An alpha channel: px8g of the given size, every pixel 255, Full.
  static std::unique_ptr<TPxBitmap> CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPxLocation ImageLocation);

  // TPxBaseBitmap
  uint8_t* GetScanline(int Row) override;
  int GetBitCount() override { return fBitCount; }
  int GetHeight() override { return fHeight; }
  int GetWidth() override { return fWidth; }
  TPxPixelFormat GetPixelFormat() override { return fPixelFormat; }
  int GetRowLen() override { return fRowLen; }
  TRGB* GetPaletteBuffer() override { return fRGBPalette.get(); }
  // Entry Index; black for an index outside the palette.
  TRGB GetPaletteColor(int Index) override;
  // Stores entry Index when it is inside the palette.
  void SetPaletteColor(int Index, TRGB Value) override;
  int GetPaletteLength() override { return fRGBPaletteLen; }
  // (Re)allocates the image; keeps the pixels when nothing changed and no full
  // reallocation is due. False (and an empty container) when the size cannot
  // be had or a row or the image would be too large to address.
  bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Copies another TPxBitmap with its alpha channel and palette; other
  // classes are ignored.
  void Assign(TPxBaseBitmap& Source) override;
  void CopyPaletteTo(TPxBaseBitmap& Dest) override;

  // Releases the pixels, palette, mapped rows, temporary file, fragments and,
  // when freeAlpha, the alpha channel. Format, location, origin and settings stay.
  void FreeImage(bool freeAlpha);
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

  // Size changes keep the top-left part of the picture (new pixels are not
  // initialised); the alpha channel follows.
  void SetWidth(int Value);
  void SetHeight(int Value);
  int GetChannelCount() const { return fChannelCount; }

  TPxLocation GetLocation() const { return fLocation; }
  // Moves the image between memory and a temporary file (by size, as every
  // allocation decides). There is no toolkit bitmap here: pxTBitmap means memory.
  void SetLocation(TPxLocation Value);
  TPxBitmapOrigin GetOrigin() const { return fOrigin; }
  // Reverses the stored rows, so the picture seen through GetScanline stays.
  void SetOrigin(TPxBitmapOrigin Value);
  int GetBitAlignment() const { return fBitAlignment; }
  // Row alignment in bits (a positive multiple of 8); takes effect, with a
  // reallocation, only for a memory-held image.
  void SetBitAlignment(int Value);

  int64_t GetMinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TPxMemoryAllocator GetMemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPxMemoryAllocator Value) { fMemoryAllocator = Value; }
  TPxDitherMethod GetDefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod Value) { fDefaultDitherMethod = Value; }
  int GetPaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int Value) { fPaletteUsed = Value; }
  double GetBlackValue() const { return fBlackValue; }
  void SetBlackValue(double Value) { fBlackValue = Value; }
  double GetWhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double Value) { fWhiteValue = Value; }
  int GetContrast() const { return fContrast; }
  void SetContrast(int Value) { fContrast = Value; }
  const int32_t* GetChannelOffset() const { return fChannelOffset; }
  void SetChannelOffset(int Channel, int32_t Value) { fChannelOffset[Channel & 3] = Value; }
  bool GetEnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool Value) { fEnableChannelOffset = Value; }
  // Every pixel is known to be at its maximum (an alpha channel: fully opaque).
  bool GetFull() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  void* GetUndoInfo() const { return fUndoInfo; }
  void SetUndoInfo(void* Value) { fUndoInfo = Value; }
  bool GetEncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  void SetEncapsulatedFromTBitmap(bool Value) { fEncapsulatedFromTBitmap = Value; }
  bool GetEncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  void SetEncapsulatedFromMemory(bool Value) { fEncapsulatedFromMemory = Value; }
  bool GetFullReallocate() const { return fFullReallocate; }
  void SetFullReallocate(bool Value) { fFullReallocate = Value; }
  int GetFragmentsCount() const { return fFragmentsCount; }
  bool IsAlpha() const { return fIsAlpha; }
  // The temporary-file buffer behind location pxFile.
  const TPxFileBuffer& FileBuffer() const { return *fmemmap; }

  // Rows that stay valid together: physical row Row (the origin is not
  // applied). From a temporary file each call lends a separate buffer;
  // FreeRow releases (and with pxdWrite writes back) the earliest one of Row.
  uint8_t* GetRow(int Row);
  void FreeRow(int Row);

  // The alpha channel, created fully opaque on first use; nullptr for a
  // container that is itself an alpha channel.
  TPxBitmap* GetAlphaChannel();
  // Replaces (and frees) the alpha channel.
  void SetAlphaChannel(std::unique_ptr<TPxBitmap> Value);
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  // Frees the alpha channel; with Merge a px24RGB image is first blended onto
  // BackgroundColor.
  void RemoveAlphaChannel(bool Merge, TColor BackgroundColor);

  // Copies Source's pixels and palette, keeping this container's alpha channel
  // and alignment; nothing for an empty Source.
  void AssignImage(TPxBitmap& Source);
  // Moves the image (pixels, palette, alpha channel, storage, origin) to
  // Target without copying; this container is left empty.
  void SwitchTo(TPxBitmap& Target);

  // Takes a selection mask's pixels: nullptr fills the image with 255; a
  // 1-bit mask makes it px1g, an 8-bit one px8g, of the mask's size, each row
  // copied; Full := the mask's Full. Other masks change nothing. (The load
  // path turns a reader's transparency mask into the alpha channel so.)
  void CopyFromTPxMask(TPxMask* Source);

  // Describes the caller's memory as the pixel block, without copying; mem
  // stays the caller's and must outlive the container's use of it.
  void EncapsulateMemory(void* mem, int bmpWidth, int bmpHeight, TPxPixelFormat bmpPixelFormat, bool DoFreeImage,
                         TPxBitmapOrigin Origin);
  // Allocates and fills the image from a caller's buffer with rows of SrcRowLen bytes.
  void CopyFromMemory(const void* SrcBuffer, int SrcWidth, int SrcHeight, TPxPixelFormat SrcPixelFormat,
                      TPxBitmapOrigin SrcOrigin, int SrcRowLen);

  // Copies with a DIB surface (dibbitmap.cpp). CopyFromTDibBitmap makes the
  // container a px1g, px8g or px24RGB copy of a 1-, 8- or 24-bit surface
  // (nothing for other bit counts or nullptr). MergeFromTDibBitmap copies the
  // surface with its top-left corner at column x, row y; CopyToTDibBitmap
  // copies the rectangle at (source_x, source_y) into the surface's top-left
  // corner. Both copy only between px1g and 1-bit or px24RGB and 24-bit
  // surfaces, clipped to both images; 1-bit rows bit-exactly.
  void CopyFromTDibBitmap(TPxDibbitmap* Source);
  void MergeFromTDibBitmap(TPxDibbitmap* Source, int x, int y);
  void CopyToTDibBitmap(TPxDibbitmap& Dest, int source_x, int source_y, int sourceWidth, int sourceHeight);

  // Pixel-format conversion (pixelconvert.cpp).
  // Converts the image in place to Value; the picture stays, the origin
  // becomes pxboBOTTOMLEFT. A failed allocation leaves an empty container.
  void SetPixelFormat(TPxPixelFormat Value);
  // Fills this container (allocated with Source's size and the wanted
  // format) from Source, converting every pixel, and copies Source's alpha
  // channel. Nothing when the sizes differ. Conversions that go through
  // px24RGB leave Source converted to px24RGB.
  void CopyAndConvertFormat(TPxBitmap& Source);
  // False when a palette entry or pixel has unequal colour components
  // (px8p, px24RGB, px48RGB, px32RGB); true for every other format.
  bool IsGrayScale();
  // Every byte the pixels occupy (padding not counted) is 0.
  bool IsAllBlack();
  // Full := every byte the pixels occupy is 255.
  void SyncFull();
  // BlackValue and WhiteValue := the smallest and largest sample (px8g,
  // px24RGB, px16g, px32f); other formats leave them.
  void AutoCalcBWValues();

  // Pixel accessors, each for the format named (x is the column, y the row).
  // Writers keep Full honest: a value below the maximum clears it.
  bool GetPixelBit(int x, int y);  // px1g
  void SetPixelBit(int x, int y, bool Value);
  uint8_t GetPixelByte(int x, int y);  // px8g, px8p
  void SetPixelByte(int x, int y, uint8_t Value);
  uint16_t GetPixelWord(int x, int y);  // px16g
  void SetPixelWord(int x, int y, uint16_t Value);
  float GetPixelFloat(int x, int y);  // px32f
  void SetPixelFloat(int x, int y, float Value);
  uint32_t GetPixelCMYK(int x, int y);  // pxCMYK
  void SetPixelCMYK(int x, int y, uint32_t Value);
  TRGB GetPixelRGB(int x, int y);              // px24RGB
  void SetPixelRGB(int x, int y, TRGB Value);  // clears Full unless white
  void SetPixelRGBKeepingFull(int x, int y, TRGB Value);
  TRGB* GetPixelRGBAddress(int x, int y);
  TRGB48 GetPixelRGB48(int x, int y);  // px48RGB
  void SetPixelRGB48(int x, int y, TRGB48 Value);
  TRGB48* GetPixelRGB48Address(int x, int y);
  // The alpha channel's byte (this container's own when it is an alpha channel).
  uint8_t GetPixelAlpha(int x, int y);
  void SetPixelAlpha(int x, int y, uint8_t Value);
  // Any format as a colour.
  TRGB PixelAsRGB(int x, int y);

private:
  using TMemoryBlock = std::unique_ptr<void, TPxBlockRelease>;

  // Allocation of the storage for the stored width, height and format.
  bool AllocateStorage();
  bool AllocateBlock(int64_t Size);
  bool AllocateFragments();
  bool AllocateFile(int64_t Size);
  // Frees the pixel storage (not palette or alpha); lent rows are dropped.
  void ReleaseStorage();
  // Unmaps the working row and the rows lent by GetRow (writing back).
  void ReleaseMappedRows();
  uint8_t* PhysicalRowAddress(int PhysicalRow);
  void CheckRow(int Row) const;
  uint8_t* PixelAddress(int x, int y, int BytesPerPixel);
  void AllocatePalette();
  void CopyPaletteFrom(const TPxBitmap& Source);
  // Copies Source's pixels row by row (or file to file) into this allocated image.
  void CopyPixelsFrom(TPxBitmap& Source);
  // Every byte of every row (padding included) becomes Value; Full := Value == 255.
  void FillAllBytes(uint8_t Value);
  // Reallocates at the new size with the current settings and copies the old
  // rows over; keeps the old image when the new one cannot be had.
  void Rebuild(int NewWidth, int NewHeight);
  TPxBitmap* AlphaTarget();

  std::unique_ptr<TPxFileBuffer> fmemmap;
  uint8_t* fWorkingMap = nullptr;
  std::unique_ptr<TRGB[]> fRGBPalette;
  int fRGBPaletteLen = 0;
  std::unique_ptr<TPxBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;  // 64-byte aligned start of the pixel block
  TMemoryBlock fRealMemory;    // the block as allocated; empty for caller memory
  std::vector<uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int> fScanlinesToUnMapRow;
  TPxBitmapOrigin fOrigin = pxboBOTTOMLEFT;
  int fWidth = 0;
  int fHeight = 0;
  int fBitCount = 0;
  int fChannelCount = 0;
  int fRowLen = 0;
  TPxPixelFormat fPixelFormat = pxnull;
  bool fIsAlpha = false;
  TPxLocation fLocation = pxFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = kDefaultMinFileSize;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  int fPaletteUsed = 256;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  int fContrast = 0;
  int fBitAlignment = 32;
  TPxMemoryAllocator fMemoryAllocator = pxmaAuto;
  bool fFullReallocate = true;
  void* fUndoInfo = nullptr;
  int fFragmentsCount = 0;
  int fRowsPerFragment = 0;
  std::vector<TMemoryBlock> fFragments;
};

}  // namespace folio::imaging
