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
#include <span>
#include <string>
#include <vector>

#include "imaging/io/loadallowance.h"
#include "imaging/io/pixeltypes.h"
#include "imaging/io/rendertypes.h"
#include "imaging/io/tempfile.h"
#include "imaging/io/toolkitbitmap.h"

namespace folio {
class TStream;
}

namespace folio::imaging {

// Defined with the resamplers (resample.h).
enum TResampleFilter : uint8_t;
class TPxMask;
class TIOParamsVals;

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
class TPxBitmap;

// What a row renderer gets: the destination and its rows, the drawn area
// (x1..x2, y1..y2, inclusive) with its lookup tables (index x - x1, y - y1),
// the operation and the alpha settings.
struct TPxRenderRows {
  TPxBitmap* Dest = nullptr;
  // Destination row addresses by row; empty for a destination whose rows are
  // lent one at a time (a temporary file).
  uint8_t* const* DestRows = nullptr;
  TPxRenderOperation Operation = pxlNormal;
  bool SolidBackground = false;
  int x1 = 0;
  int y1 = 0;
  int x2 = -1;
  int y2 = -1;
  const int* XLUT = nullptr;
  const int* YLUT = nullptr;
  // The source alpha channel decides the weights (it is not Full).
  bool AlphaBlend = false;
  int Transparency = 255;
};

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

  // TPxBaseBitmap. In location pxTBitmap every read of the size, format, bit
  // count, channel count (GetChannelCount) and row length first re-reads the
  // toolkit bitmap (UpdateFromTBitmap).
  uint8_t* GetScanline(int Row) override;
  int GetBitCount() override {
    SyncWithToolkit();
    return fBitCount;
  }
  int GetHeight() override {
    SyncWithToolkit();
    return fHeight;
  }
  int GetWidth() override {
    SyncWithToolkit();
    return fWidth;
  }
  TPxPixelFormat GetPixelFormat() override {
    SyncWithToolkit();
    return fPixelFormat;
  }
  int GetRowLen() override {
    SyncWithToolkit();
    return fRowLen;
  }
  TRGB* GetPaletteBuffer() override { return fRGBPalette.get(); }
  // Entry Index; black for an index outside the palette.
  TRGB GetPaletteColor(int Index) override;
  // Stores entry Index when it is inside the palette.
  void SetPaletteColor(int Index, TRGB Value) override;
  int GetPaletteLength() override { return fRGBPaletteLen; }
  // (Re)allocates the image; keeps the pixels when nothing changed and no full
  // reallocation is due. False (and an empty container) when the size cannot
  // be had, a row or the image would be too large to address, or the
  // allowance of the picture the calling thread reads refuses its bytes (in
  // memory or in a temporary file alike) or the work of filling it
  // (loadallowance.h).
  bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Storage kept from an earlier picture's read serves the picture the
  // calling thread reads now: its bytes, the alpha channel's too, are held
  // from this picture's allowance; false where it refuses them.
  bool HoldForCurrentPicture();
  // Copies another TPxBitmap with its alpha channel and palette; other
  // classes are ignored. Into location pxTBitmap as AssignImage; the alpha
  // channel made here lives in memory or a file, never in a toolkit bitmap.
  void Assign(TPxBaseBitmap& Source) override;
  void CopyPaletteTo(TPxBaseBitmap& Dest) override;

  // Releases the pixels, palette, mapped rows, temporary file, fragments, an
  // own toolkit bitmap and, when freeAlpha, the alpha channel. Format,
  // location, origin and settings stay.
  void FreeImage(bool freeAlpha);
  // No pixels (after a re-read of a toolkit bitmap, for the non-const form).
  bool IsEmpty() {
    SyncWithToolkit();
    return static_cast<const TPxBitmap&>(*this).IsEmpty();
  }
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

  // Size changes keep the top-left part of the picture (new pixels are not
  // initialised); the alpha channel follows.
  void SetWidth(int Value);
  void SetHeight(int Value);
  int GetChannelCount() {
    SyncWithToolkit();
    return fChannelCount;
  }

  TPxLocation GetLocation() const { return fLocation; }
  // Moves the image between memory, a temporary file (by size, as every
  // allocation decides) and a toolkit bitmap. Without toolkit bitmaps
  // (no factory installed) pxTBitmap means memory. Formats a toolkit bitmap
  // cannot hold stay where they are; px16g becomes px8g there.
  void SetLocation(TPxLocation Value);
  TPxBitmapOrigin GetOrigin() const { return fOrigin; }
  // Reverses the stored rows, so the picture seen through GetScanline stays;
  // a toolkit bitmap's canvas follows.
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
  // and alignment; nothing for an empty Source. In location pxTBitmap the
  // toolkit bitmap (a caller's wrapped one too) is reshaped, not replaced;
  // a format it cannot hold is converted to the nearest one it holds (8-bit
  // gray for px16g and px32f, px24RGB for pxCMYK, px48RGB and pxCIELab).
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

  // ---- Files (pixelfiles.cpp), through a temporary image I/O component on
  // this container. IOParams, when given, is copied in; loads copy it back.

  // A container loaded from FileName (Read); an empty one when that fails.
  TPxBitmap(const std::u16string& FileName, TIOParamsVals* IOParams);
  // True when the load failed or was aborted.
  bool Read(const std::u16string& FileName, TIOParamsVals* IOParams);
  bool Read(folio::TStream& Stream, TIOParamsVals* IOParams);
  // True when the save failed or was aborted; the component's exceptions pass.
  bool Write(const std::u16string& FileName, TIOParamsVals* IOParams);
  bool Write(folio::TStream& Stream, int FileType, TIOParamsVals* IOParams);

  // ---- Region copies, fills, alpha and masks (pixelregion.cpp)

  // Copies the RectWidth x RectHeight rectangle at (SrcX, SrcY) to (DstX,
  // DstY) of Dest, clipped to both images. Pairs: px1g to px1g (bit-exact),
  // px1g to px24RGB (0 or 255), and equal formats. Others copy nothing.
  void CopyRectTo(TPxBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight);
  // With the same clipping, every alpha byte of Dest's rectangle becomes the
  // larger of itself and this container's (alpha channels made on first use).
  void MergeAlphaRectTo(TPxBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight);
  // Moves the rectangle (x1, y1)-(x2, y2) to (DstX, DstY) through a
  // temporary copy (overlaps are safe); FillSource first fills the old place
  // with BackgroundValue.
  void MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue, bool FillSource);
  // New canvas size; the old picture placed by the alignments, new area
  // BackgroundValue (the alpha channel's AlphaValue).
  void Resize(int NewWidth, int NewHeight, double BackgroundValue, double AlphaValue, TPxHAlign HorizAlign,
              TPxVAlign VertAlign);
  // Every pixel becomes Value: for colour formats the toolkit colour
  // trunc(Value) (red in the low byte), for px32f Value itself. Sets Full.
  void Fill(double Value);
  // The same for the pixels of (x1, y1)-(x2, y2), clipped; Full stays.
  void FillRect(int x1, int y1, int x2, int y2, double Value);
  // Composites Bitmap (px24RGB with its alpha channel) over this px24RGB
  // image and its alpha channel at (DstX, DstY), resampled first with
  // ResampleFilter when DstWidth x DstHeight (-1: Bitmap's) is another size.
  void MergeWithAlpha(TPxBitmap& Bitmap, int DstX, int DstY, int DstWidth, int DstHeight, int Transparency,
                      TResampleFilter ResampleFilter, TPxRenderOperation Operation);
  // px32RGB: the fourth bytes into the alpha channel (RGBAtoAlpha), or back.
  void SynchronizeRGBA(bool RGBAtoAlpha);
  // Selection masks (CopyFromTPxMask above): the image into a mask, and
  // copies of the pixels a mask selects.
  void CopyToTPxMask(TPxMask& Dest);
  // Dest becomes the mask's box of this image: filled with Background (or
  // with the box's pixels), then the selected pixels (and alpha) copied in.
  void CopyWithMask1(TPxBitmap& Dest, TPxMask& SourceMask, double Background);
  void CopyWithMask1(TPxBitmap& Dest, TPxMask& SourceMask);
  // The reverse: this box-sized image goes into Dest where DestMask selects.
  void CopyWithMask2(TPxBitmap& Dest, TPxMask& DestMask);

  // ---- Snapshots and digest (pixelsnapshot.cpp)

  // Bytes of the snapshot: 76 + 3 x palette entries + RowLen x Height, and
  // alpha RowLen x Height + 1 with an alpha channel.
  int64_t CalcRAWSize();
  // Writes the snapshot to Buffer (CalcRAWSize bytes) when given, else to Stream.
  void SaveRAWToBufferOrStream(uint8_t* Buffer, folio::TStream* Stream);
  // Reads a snapshot from the BufferSize bytes of Buffer when given, else
  // from Stream. False, and nothing changed, for a wrong signature, a
  // negative version, implausible fields or too few bytes.
  bool LoadRAWFromBufferOrStream(const uint8_t* Buffer, int64_t BufferSize, folio::TStream* Stream);
  // Lower-case hexadecimal digest of the physical rows (last first) and, for
  // px8p, the palette. AlgorithmId: 0x8001 MD2, 0x8002 MD4, 0x8003 MD5,
  // 0x8004 SHA-1, 0x800C SHA-256, 0x800D SHA-384, 0x800E SHA-512; another
  // raises Exception ("Unable to create Crypto Hash").
  std::string GetHash(int AlgorithmId);

  // ---- Rendering (render.cpp, renderrows.cpp)

  // Draws the dxSrc x dySrc rectangle at (xSrc, ySrc) into the dxDst x dyDst
  // rectangle at (xDst, yDst) of ABitmap (px24RGB): stretched by tables or
  // resampled with Filter, converted to blue, green, red, adjusted, blended
  // by the alpha channel (EnableAlpha) and Transparency, and combined with
  // the destination by RenderOperation. Nothing outside UpdRect (when given).
  // Tables (may be nullptr): supplied tables are used; built ones are kept
  // there unless FreeTables. SolidBackground lets a row repeat the one above
  // when both come from the same source row.
  void RenderToTPxBitmap(TPxBitmap& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect, int xDst, int yDst,
                         int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc, bool EnableAlpha,
                         bool SolidBackground, int Transparency, TResampleFilter Filter, bool FreeTables,
                         TPxRenderOperation RenderOperation);
  // The same with local tables, no update rectangle, alpha on, no solid background.
  void RenderToTPxBitmapEx(TPxBitmap& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
                           int dySrc, int Transparency, TResampleFilter Filter, TPxRenderOperation RenderOperation);
  // Copies a rectangle into a rectangle of Dest (px24RGB), writing Dest's
  // alpha channel: the source's alpha lowered to Transparency, or Transparency.
  void StretchRectTo(TPxBitmap& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
                     int dySrc, TResampleFilter Filter, int Transparency);

  // The row renderers, one opaque and one blending per source format.
  virtual void RenderRows24RGB(const TPxRenderRows& Rows);
  virtual void RenderRows24RGBAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows32RGB(const TPxRenderRows& Rows);
  virtual void RenderRows32RGBAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows1g(const TPxRenderRows& Rows);
  virtual void RenderRows1gAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows8g(const TPxRenderRows& Rows);
  virtual void RenderRows8gAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows8p(const TPxRenderRows& Rows);
  virtual void RenderRows8pAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows16g(const TPxRenderRows& Rows);
  virtual void RenderRows16gAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows32f(const TPxRenderRows& Rows);
  virtual void RenderRows32fAlpha(const TPxRenderRows& Rows);
  virtual void RenderRowsCMYK(const TPxRenderRows& Rows);
  virtual void RenderRowsCMYKAlpha(const TPxRenderRows& Rows);
  virtual void RenderRowsCIELab(const TPxRenderRows& Rows);
  virtual void RenderRowsCIELabAlpha(const TPxRenderRows& Rows);
  virtual void RenderRows48RGB(const TPxRenderRows& Rows);
  virtual void RenderRows48RGBAlpha(const TPxRenderRows& Rows);

  // ---- Toolkit bitmaps (pixeltoolkit.cpp)

  // Wraps the caller's toolkit bitmap without copying (location pxTBitmap);
  // it stays the caller's and must outlive the container's use of it. The
  // second form takes a wrapper object that refers to the caller's pixels
  // (the container owns the wrapper, not the pixels). With
  // DoFreeImage the former image is freed first. Nothing for nullptr, or
  // when obj is already wrapped and unchanged. A bitmap of a format the
  // container cannot address row by row (15- or 16-bit, custom) is turned
  // into a 24-bit one first.
  void EncapsulateTBitmap(TPxToolkitBitmap* obj, bool DoFreeImage);
  void EncapsulateTBitmap(std::unique_ptr<TPxToolkitBitmap> Wrapper, bool DoFreeImage);
  // Takes the size, format, row addresses and (px8p) palette from the
  // toolkit bitmap again, after changes made directly on it.
  void UpdateFromTBitmap();
  // The toolkit bitmap, after moving the image into one (location pxTBitmap)
  // and turning its canvas to the origin; nullptr without toolkit bitmaps.
  TPxToolkitBitmap* VclBitmap();
  // Stores a reference to a caller's toolkit bitmap (nothing else changes).
  void SetVclBitmap(TPxToolkitBitmap* Value);
  // The toolkit bitmap as it stands (no move); nullptr outside pxTBitmap.
  TPxToolkitBitmap* ToolkitBitmap() const { return fBitmap; }
  // Turns the canvas so that drawing lands right way up in caller rows.
  void AdjustCanvasOrientation();
  int GetCanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  // The first write moves the image into an 8-bit gray toolkit bitmap; a
  // value other than -1 makes the canvas's pen and brush that gray level.
  void SetCanvasCurrentAlpha(int Value);
  // This container becomes a copy of Source: in memory or a file by Source's
  // format (1-bit, 4- and 8-bit palettes, 15-, 16-, 24- and 32-bit), in
  // location pxTBitmap as a copy of the toolkit bitmap (Source is turned
  // into 24 bits first when it is none of 1, 24 and 32 bits).
  void CopyFromTBitmap(TPxToolkitBitmap& Source);
  // Dest becomes a copy of the image. pxCMYK, px48RGB and pxCIELab raise
  // Exception ("CMYK to TBitmap not supported" and the like).
  void CopyToTBitmap(TPxToolkitBitmap& Dest);
  // Cached row addresses of the toolkit bitmap, one per physical row.
  const std::vector<uint8_t*>& TBitmapScanlines() const { return fBitmapScanlines; }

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

  // Packed device-independent bitmaps (packeddib.cpp, PackDib): the whole
  // image, or the rectangle from (x1, y1) up to (not including) (x2, y2),
  // packed with the process-wide default resolution; the caller owns the
  // bytes, which are empty when nothing could be packed.
  std::vector<uint8_t> CreateDIB();
  std::vector<uint8_t> CreateDIB(int x1, int y1, int x2, int y2);
  // The reverse, from a packed bitmap or from its header (with colour table)
  // and its pixels apart: 1 bit per pixel gives px1g, other depths px24RGB.
  // False, and the container unchanged, for bytes that hold no bitmap the
  // BMP reader decodes.
  bool CopyFromDIB(std::span<const uint8_t> Source);
  bool CopyFromDIB(std::span<const uint8_t> BitmapInfo, std::span<const uint8_t> Pixels);

  // Pixel-format conversion (pixelconvert.cpp).
  // Converts the image in place to Value; the picture stays, the origin
  // becomes pxboBOTTOMLEFT. A failed allocation leaves an empty container.
  // In location pxTBitmap only the toolkit bitmap's own conversions run (1
  // bit to px24RGB, 24 bits to px1g or px8g), into the same toolkit bitmap
  // (a caller's wrapped one too), and the origin stays; without pixels only
  // the toolkit format is set (px1g, px24RGB). Any other change there leaves
  // the picture as it is: check the format afterwards.
  void SetPixelFormat(TPxPixelFormat Value);
  // Fills this container (allocated with Source's size and the wanted
  // format) from Source, converting every pixel, and copies Source's alpha
  // channel. Nothing when the sizes differ or this container is in location
  // pxTBitmap (SetPixelFormat converts a toolkit bitmap). Conversions that
  // go through px24RGB leave Source converted to px24RGB.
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
  // The storage in a toolkit bitmap (created when missing).
  bool AllocateToolkitBitmap(int64_t Size);
  // Location pxTBitmap: the toolkit bitmap (created when missing) takes
  // Source's size and pixels, converted where it cannot hold Source's
  // format; no alpha channel changes. False when it cannot be had.
  bool ReshapeToolkitBitmapTo(TPxBitmap& Source);
  void RebuildScanlineCache();
  // Writes the palette into the toolkit bitmap (location pxTBitmap only).
  void RefreshToolkitPalette();
  // Re-reads the toolkit bitmap when it changed behind the container's back.
  void SyncWithToolkit() {
    if (fLocation == pxTBitmap && fBitmap) UpdateFromTBitmap();
  }
  // Width or height change in location pxTBitmap.
  void ResizeToolkitBitmap(int NewWidth, int NewHeight);
  // Pixel-format change in location pxTBitmap (SetPixelFormat's rules there).
  void ConvertToolkitBitmap(TPxPixelFormat Value);
  // The picture in location pxTBitmap converted to Target (a format a
  // toolkit bitmap holds) through a copy, into the same toolkit bitmap.
  void ConvertToolkitPixels(TPxPixelFormat Target);
  // CopyAndConvertFormat without its location check: the conversions in
  // place, a toolkit bitmap's own among them, fill this container so.
  void ConvertFormatFrom(TPxBitmap& Source);
  // Drops the toolkit bitmap (frees an own one) and the row cache.
  void ReleaseToolkitBitmap();
  // Rendering: one source pixel as blue, green, red; the renderer by format.
  void RenderRowsOf(const TPxRenderRows& Rows, bool WithAlpha);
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
  TPxToolkitBitmap* fBitmap = nullptr;  // the toolkit bitmap (own or the caller's)
  std::unique_ptr<TPxToolkitBitmap> fOwnedBitmap;
  std::vector<uint8_t*> fBitmapScanlines;
  int fCanvasCurrentAlpha = -1;
  // The storage's bytes, held from the allowance of the picture it serves
  // (loadallowance.h).
  TAllowanceHold fStorageHold;
};

}  // namespace folio::imaging
