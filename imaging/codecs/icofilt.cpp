// The icon and cursor readers: the directory, the choice of the image and
// the decoding of its XOR image and AND mask, which both readers share.
#include "imaging/codecs/icofilt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// Turns one image of an icon or cursor into bitmap rows and, unless alpha is ignored, an 8-bit
// mask. A reader object is built for each call; Run finds the image, ReadImage settles its size,
// depth and palette in the object's fields, and Decode relies on them to turn the stored rows into
// pixels. The steps share the stream's position, each starting where the one before stopped, so
// their order matters. Failures raise the abort flag in the progress record, and exceptions from
// the steps are turned into the same flag at the outer call.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A header size at or beyond this is not believed over the directory.
constexpr int kLargestHeaderSide = 2048;

// One 16-byte directory entry. Its bytes 4 to 7 mean different things in the two file kinds, so
// both readings are kept and the caller uses the one that fits.
struct TIconEntry {
  int Width = 0;  // 0 in the file means 256
  int Height = 0;
  int ColorCount = 0;
  int Bits = 0;  // icons: the entry's bits per pixel
  int HotSpotX = 0;
  int HotSpotY = 0;
  uint32_t Offset = 0;
};

// Raw must hold 16 bytes. A side is one byte in the file, so 256 cannot be written there and is
// stored as 0.
TIconEntry ParseEntry(const uint8_t* Raw) {
  TIconEntry entry;
  entry.Width = Raw[0] != 0 ? Raw[0] : 256;
  entry.Height = Raw[1] != 0 ? Raw[1] : 256;
  entry.ColorCount = Raw[2];
  entry.HotSpotX = LoadLE16(Raw + 4);
  entry.HotSpotY = LoadLE16(Raw + 6);
  // The same word as HotSpotY: bytes 20 00 give 32 in both fields, a depth for an icon and a row
  // for a cursor.
  entry.Bits = LoadLE16(Raw + 6);
  entry.Offset = LoadLE32(Raw + 12);
  return entry;
}

int64_t StreamRemaining(folio::TStream& Stream) {
  return std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
}

// Serves one read: it keeps references to the caller's objects, which must outlive it, and fills
// the fields below as the steps proceed.
class TIconReader {
public:
  TIconReader(bool Cursor, folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
              TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha)
      : fCursor(Cursor),
        fStream(Stream),
        fBitmap(Bitmap),
        fParams(Params),
        fHeaderOnly(HeaderOnly),
        fProgress(Progress),
        fMask(Mask),
        fIgnoreAlpha(IgnoreAlpha) {}

  void Run();

private:
  // Sets the flag and nothing more, so the caller still has to return by itself.
  void Fail() { SetAborting(fProgress); }
  // Reads the directory and moves to the chosen image; false when it fails
  // (or the file went to the BMP reader).
  bool ChooseIcon();
  bool ChooseCursor();
  void ReadImage();
  bool ReadHeader(uint8_t (&Header)[40], size_t& Got);
  void FillParams(int Bits);
  TPxPixelFormat ChooseFormat(int Bits) const;
  // What decoding an image of Bits bits holds.
  int64_t LoadBytes(int Bits) const;
  void Decode(int Bits);
  void ApplyAndMask(const std::vector<uint8_t>& AndRows, int AndRowBytes);
  // FileRow counts rows as stored, from the bottom of the picture. Bits run from the high end of
  // each byte: X = 10 tests byte 1 of the row with 0x80 >> 2, that is 0x20. AndRows must not be
  // empty.
  bool TransparentAt(const std::vector<uint8_t>& AndRows, int AndRowBytes, int FileRow, int X) const {
    return (AndRows[static_cast<size_t>(FileRow) * AndRowBytes + (X >> 3)] & (0x80 >> (X & 7))) != 0;
  }

  bool fCursor;
  folio::TStream& fStream;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  bool fHeaderOnly;
  TProgressRec& fProgress;
  std::unique_ptr<TPxMask>& fMask;
  bool fIgnoreAlpha;

  TIconEntry fEntry;
  bool fHaveEntry = false;
  int fWidth = 0;
  int fHeight = 0;
  int fColorCount = 0;
  std::array<TRGB, 256> fColors{};
};

bool TIconReader::ChooseIcon() {
  // Offsets in the directory count from here, which need not be the beginning of the stream.
  const int64_t start = fStream.GetPosition();
  uint8_t header[6];
  fStream.ReadBuffer(header, 6);
  // The bytes "BM" read as a little-endian word.
  if (LoadLE16(header) == 0x4D42) {
    // A BMP file under an icon's name.
    fStream.Seek(start, folio::TSeekOrigin::soBeginning);
    ReadBmpPicture(fStream, fBitmap, fStream.GetSize(), fParams, fProgress, fHeaderOnly, fMask, fIgnoreAlpha);
    return false;
  }
  const int count = LoadLE16(header + 4);
  const int index = fParams.GetICO_ImageIndex();
  if (index < 0 || index >= count) {
    // No such image: a load must not keep the previous picture as this one.
    Fail();
    return false;
  }
  // Reads enough entries both to reach the chosen one and to report the first 16. With 20 images
  // and index 18 that is 19 entries; with 3 images and index 0 it is 3.
  const int listed = std::max(index + 1, std::min(count, 16));
  std::vector<uint8_t> entries(static_cast<size_t>(listed) * 16);
  fStream.ReadBuffer(entries.data(), static_cast<int64_t>(entries.size()));
  // Cleared first, so that slots past this file's count do not keep the values of an earlier file.
  fParams.ICO_Sizes.fill(TIOICOSize{});
  fParams.ICO_BitCount.fill(0);
  for (int i = 0; i < std::min(count, 16); ++i) {
    const TIconEntry entry = ParseEntry(entries.data() + 16 * static_cast<size_t>(i));
    fParams.ICO_Sizes[static_cast<size_t>(i)] = TIOICOSize{entry.Width, entry.Height};
    int bits = entry.Bits;
    // An entry without a depth gets it from its colour count, 16 colours giving 4 bits. With
    // neither, 24 is reported.
    if (bits == 0 && entry.ColorCount != 0) bits = CeilLog2(static_cast<uint32_t>(entry.ColorCount));
    fParams.ICO_BitCount[static_cast<size_t>(i)] = bits > 0 ? bits : 24;
  }
  fEntry = ParseEntry(entries.data() + 16 * static_cast<size_t>(index));
  fHaveEntry = true;
  fStream.Seek(start + fEntry.Offset, folio::TSeekOrigin::soBeginning);
  return true;
}

bool TIconReader::ChooseCursor() {
  const int64_t start = fStream.GetPosition();
  uint8_t header[6];
  fStream.ReadBuffer(header, 6);
  const int count = LoadLE16(header + 4);
  const int index = fParams.GetCUR_ImageIndex();
  if (index < 0 || index >= count) {
    Fail();
    return false;
  }
  // The 6-byte header is already read, so index 2 skips 32 bytes and lands 38 bytes after start.
  fStream.Seek(16 * static_cast<int64_t>(index), folio::TSeekOrigin::soCurrent);
  uint8_t raw[16];
  fStream.ReadBuffer(raw, 16);
  fEntry = ParseEntry(raw);
  fHaveEntry = true;
  fParams.fCUR_XHotSpot = fEntry.HotSpotX;
  fParams.fCUR_YHotSpot = fEntry.HotSpotY;
  fStream.Seek(start + fEntry.Offset, folio::TSeekOrigin::soBeginning);
  return true;
}

// Collects up to 40 bytes over as many reads as it takes and returns whether they begin with the
// PNG signature. Bytes the stream could not give stay 0, so the fields taken from them read as
// absent. Got tells the caller how far to step back.
bool TIconReader::ReadHeader(uint8_t (&Header)[40], size_t& Got) {
  std::memset(Header, 0, sizeof Header);
  Got = 0;
  while (Got < sizeof Header) {
    const int64_t read = fStream.Read(Header + Got, static_cast<int64_t>(sizeof Header - Got));
    if (read <= 0) break;
    Got += static_cast<size_t>(read);
  }
  return Got >= 8 && std::memcmp(Header, kPngSignature, 8) == 0;
}

void TIconReader::FillParams(int Bits) {
  fParams.fWidth = fParams.fOriginalWidth = fWidth;
  fParams.fHeight = fParams.fOriginalHeight = fHeight;
  fParams.SetImageCount(1);
  // A cursor reports its whole depth as one sample, so 24 bits are 1 x 24 there but 3 x 8 for an
  // icon. A 32-bit icon reports 4 x 8.
  if (fCursor || Bits <= 8) {
    fParams.fBitsPerSample = Bits;
    fParams.fSamplesPerPixel = 1;
  } else {
    fParams.fBitsPerSample = 8;
    fParams.fSamplesPerPixel = Bits == 32 ? 4 : 3;
  }
}

// The container for a depth. 32-bit images also get three bytes per pixel, since their alpha goes
// to the mask. LoadBytes and Decode both ask here, which keeps the estimate and the allocation in
// step.
TPxPixelFormat TIconReader::ChooseFormat(int Bits) const {
  if (Bits == 1) return px1g;
  if (!fCursor && fParams.IsNativePixelFormat && (Bits == 4 || Bits == 8)) return px8p;
  return px24RGB;
}

void TIconReader::ReadImage() {
  uint8_t header[40];
  size_t got = 0;
  const bool png = ReadHeader(header, got);
  if (png && !fCursor) {
    // The PNG reader needs its signature again, so exactly the bytes taken are given back.
    fStream.Seek(-static_cast<int64_t>(got), folio::TSeekOrigin::soCurrent);
    ReadPngStream(fStream, fBitmap, fParams, fProgress, fHeaderOnly);
    return;
  }
  const auto headerWidth = static_cast<int32_t>(LoadLE32(header + 4));
  const auto headerHeight = static_cast<int32_t>(LoadLE32(header + 8)) / 2;  // XOR image and AND mask
  const int headerBits = LoadLE16(header + 14);
  // A resource has no directory in front of it, so the header is the one source of the size.
  if (fParams.fIsResource) {
    if (!fCursor) {
      fParams.SetImageIndex(0);
      fParams.ICO_Sizes[0] = TIOICOSize{headerWidth, headerHeight};
    }
    fWidth = headerWidth;
    fHeight = headerHeight;
  } else if (fCursor) {
    fWidth = fEntry.Width;
    fHeight = fEntry.Height;
  } else {
    fWidth = fEntry.Width;
    fHeight = fEntry.Height;
    // The header's size replaces the entry's when the widths differ and both header sides are
    // plausible: an entry of 48 x 48 with a header of 64 x 128 gives 64 x 64. When the widths
    // agree, the entry's height stands.
    if (fWidth != headerWidth && headerWidth > 0 && headerWidth < kLargestHeaderSide && headerHeight >= 0 &&
        headerHeight < kLargestHeaderSide / 2) {
      fWidth = headerWidth;
      fHeight = headerHeight;
    }
  }

  const auto perMetreX = static_cast<int32_t>(LoadLE32(header + 24));
  const auto perMetreY = static_cast<int32_t>(LoadLE32(header + 28));
  // Pixels per metre; 3780 is about 96 dpi. Zero and negative values count as not given.
  fParams.SetDpiX(perMetreX >= 1 ? DpiFromPixelsPerMetre(perMetreX) : DefaultDpiX);
  fParams.SetDpiY(perMetreY >= 1 ? DpiFromPixelsPerMetre(perMetreY) : DefaultDpiY);

  // An icon falls back on its entry's depth. A cursor cannot, because that word of its entry is
  // the hot spot's row.
  int bits = fCursor ? headerBits : (headerBits != 0 ? headerBits : (fHaveEntry ? fEntry.Bits : 0));
  if (bits == 0) {
    if (!fHaveEntry || fEntry.ColorCount == 0) {
      Fail();
      return;
    }
    bits = CeilLog2(static_cast<uint32_t>(fEntry.ColorCount));
  }

  // The palette.
  fParams.FreeColorMap();
  int paletteCount = 0;
  if (fCursor) {
    // A cursor's palette length comes from its entry, where 255 stands for 256, and else from the
    // depth. 257 marks a depth without a palette and becomes 0 below: no colours listed at 24 bits
    // reads nothing, none listed at 4 bits reads 16.
    const int entryColors = fHaveEntry ? (fEntry.ColorCount == 255 ? 256 : fEntry.ColorCount) : 0;
    paletteCount = entryColors != 0 ? entryColors : (bits <= 8 ? 1 << bits : 257);
    if (paletteCount > 256) paletteCount = 0;
  } else if (bits <= 8) {
    paletteCount = 1 << bits;
  }
  if (paletteCount > 0) {
    // Four bytes per colour, of which the fourth is not used. The first three keep the file's
    // order, the same as in 24-bit pixels, so both can be copied into a row unchanged.
    std::vector<uint8_t> raw(static_cast<size_t>(paletteCount) * 4);
    fStream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    TRGB* map = fParams.AllocateColorMap(paletteCount);
    for (int i = 0; i < paletteCount; ++i) {
      const TRGB color{raw[4 * static_cast<size_t>(i)], raw[4 * static_cast<size_t>(i) + 1],
                       raw[4 * static_cast<size_t>(i) + 2]};
      if (map != nullptr) map[i] = color;
      fColors[static_cast<size_t>(i)] = color;
    }
    fColorCount = paletteCount;
  }
  FillParams(bits);
  fParams.fLoadPixelFormat = ChooseFormat(bits);
  fParams.fLoadBytes = LoadBytes(bits);
  if (fHeaderOnly) return;
  // What the read holds beside the picture, held while it lasts.
  const std::optional<TAllowanceHold> base = HoldReadBase(UnbufferedReadBaseBytes());
  if (!base) return Fail();
  Decode(bits);
}

int64_t TIconReader::LoadBytes(int Bits) const {
  // The container and the mask of its transparency beside the stored XOR
  // image and AND mask; then the alpha channel the load copies the mask into.
  const int64_t stored = AddBytes(MultiplyBytes(ComputeRowLength(fWidth, Bits, 32), fHeight),
                                  MultiplyBytes(ComputeRowLength(fWidth, 1, 32), fHeight));
  const int64_t mask = ContainerBytes(fWidth, fHeight, px8g);
  // The stored rows are local to Decode and gone before the mask is copied, so the larger of the
  // two is counted and not their sum. A 32 x 32 image of 32 bits stores 4096 + 128 = 4224 bytes.
  return UnbufferedReadBytes(
      AddBytes(AddBytes(ContainerBytes(fWidth, fHeight, ChooseFormat(Bits)), mask), std::max(stored, mask)));
}

void TIconReader::Decode(int Bits) {
  // Depths derived from a colour count can be others, such as 3 bits for 8 colours, and end here
  // with the parameters already filled.
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32) {
    Fail();
    return;
  }
  const TPxPixelFormat format = ChooseFormat(Bits);
  // Rows are padded to 4 bytes: 20 pixels take 12 bytes at 4 bits and 4 bytes in the AND mask.
  const int64_t xorRowBytes = ComputeRowLength(fWidth, Bits, 32);
  const int64_t andRowBytes = ComputeRowLength(fWidth, 1, 32);
  if (!ImageFitsInMemory(fWidth, fHeight, kPxBitsPerPixel[format]) || xorRowBytes <= 0 || andRowBytes <= 0) {
    Fail();
    return;
  }
  const int64_t remaining = StreamRemaining(fStream);
  const int64_t xorBytes = xorRowBytes * fHeight;
  const int64_t andBytes = andRowBytes * fHeight;
  // Up to 8 bits the pixel loops look up the AND mask for each pixel without asking whether it is
  // there. Deeper images can do without it and are still read when the file ends after the XOR
  // image.
  const bool andRequired = Bits <= 8;
  if (xorBytes > remaining || (andRequired && xorBytes + andBytes > remaining)) {
    Fail();  // truncated
    return;
  }
  const bool andPresent = xorBytes + andBytes <= remaining;
  if (!fBitmap.Allocate(fWidth, fHeight, format)) {
    Fail();
    return;
  }
  if (format == px8p) {
    fBitmap.SetPaletteUsed(1 << Bits);
    for (int i = 0; i < fColorCount; ++i) fBitmap.SetPaletteColor(i, fColors[static_cast<size_t>(i)]);
  }
  if (!fIgnoreAlpha) {
    // A mask the caller passed in is reused. It starts opaque, and the pixel loops then write what
    // differs.
    if (!fMask) fMask = std::make_unique<TPxMask>();
    fMask->AllocateBits(fWidth, fHeight, 8);
    fMask->Fill(255);
    fMask->SetFull(false);
  }
  const TRGB background = fCursor ? fParams.fCUR_Background : fParams.fICO_Background;

  // The picture being read holds the stored rows beside its container.
  TAllowanceHold storedHold;
  if (!storedHold.Hold(xorBytes + (andPresent ? andBytes : 0))) {
    Fail();
    return;
  }
  std::vector<uint8_t> xorRows(static_cast<size_t>(xorBytes));
  fStream.ReadBuffer(xorRows.data(), xorBytes);
  std::vector<uint8_t> andRows;
  if (andPresent) {
    andRows.resize(static_cast<size_t>(andBytes));
    fStream.ReadBuffer(andRows.data(), andBytes);
  }
  const int andRow = static_cast<int>(andRowBytes);
  bool allAlphaZero = true;
  for (int k = 0; k < fHeight; ++k) {
    const int y = fHeight - 1 - k;  // rows are stored bottom-up
    const uint8_t* source = xorRows.data() + static_cast<size_t>(k) * static_cast<size_t>(xorRowBytes);
    uint8_t* row = fBitmap.GetScanline(y);
    uint8_t* mask = fMask ? fMask->GetScanline(y) : nullptr;
    switch (Bits) {
      case 1: {
        std::memcpy(row, source, static_cast<size_t>(std::min<int64_t>(xorRowBytes, fBitmap.GetRowLen())));
        // With one bit per pixel, a background other than pure white counts as black. On white, a
        // transparent pixel with XOR bit 0 becomes 1 and one with XOR bit 1 becomes 0; on black
        // the XOR bit stands as it is.
        const bool whiteBackground = background == TRGB{255, 255, 255};
        for (int x = 0; x < fWidth; ++x) {
          if (!TransparentAt(andRows, andRow, k, x)) continue;
          if (mask != nullptr) mask[x] = 0;
          // A transparent pixel shows the background; an inverting one its opposite.
          SetRowBit(row, x, (TestRowBit(source, x) != 0) != whiteBackground);
        }
        break;
      }
      case 4:
      case 8:
        for (int x = 0; x < fWidth; ++x) {
          // At 4 bits the left pixel is in the high half: byte 0x3A gives 3 at even x and 10 at
          // odd x.
          const uint8_t index = Bits == 8 ? source[x] : ((x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4);
          const bool transparent = TransparentAt(andRows, andRow, k, x);
          if (transparent && mask != nullptr) mask[x] = 0;
          if (format == px8p) {
            // The stored index stays even under a transparent pixel, as the background need not be
            // in the palette; the mask alone tells it apart.
            row[x] = index;
          } else {
            const TRGB& color = transparent ? background : fColors[index];
            std::memcpy(row + 3 * static_cast<size_t>(x), &color, 3);
          }
        }
        break;
      case 24:
        std::memcpy(row, source, static_cast<size_t>(std::min<int64_t>(xorRowBytes, fBitmap.GetRowLen())));
        break;
      case 32:
        for (int x = 0; x < fWidth; ++x) {
          const uint8_t* pixel = source + 4 * static_cast<size_t>(x);
          std::memcpy(row + 3 * static_cast<size_t>(x), pixel, 3);
          if (mask != nullptr) mask[x] = pixel[3];
          // Stays true when no pixel has alpha, which is how a 32-bit image that left the fourth
          // byte unused is recognised.
          allAlphaZero = allAlphaZero && pixel[3] == 0;
        }
        break;
      default:
        break;
    }
  }
  // 24-bit images, and 32-bit ones without alpha, take their transparency
  // from the AND mask when the file has one.
  if (fMask && andPresent && (Bits == 24 || (Bits == 32 && allAlphaZero))) ApplyAndMask(andRows, andRow);
  if (fMask && !fCursor) {
    // The full flag was set to false when the mask was made, so it has to be worked out from the
    // finished pixels before it is asked for.
    fMask->SyncFull();
    if (fMask->Full())
      fMask.reset();
    else
      fMask->SyncRect();
  } else if (fMask) {
    fMask->SyncRect();
  }
}

// Writes both values, not just the zeros: after a 32-bit image with no alpha the mask is all 0,
// and opaque pixels need their 255 back.
void TIconReader::ApplyAndMask(const std::vector<uint8_t>& AndRows, int AndRowBytes) {
  for (int k = 0; k < fHeight; ++k) {
    uint8_t* mask = fMask->GetScanline(fHeight - 1 - k);
    for (int x = 0; x < fWidth; ++x) mask[x] = TransparentAt(AndRows, AndRowBytes, k, x) ? 0 : 255;
  }
}

void TIconReader::Run() {
  // A resource holds a single image without a directory. A cursor's begins with the two words of
  // its hot spot, which must be read off before the header.
  if (fParams.fIsResource) {
    if (fCursor) {
      uint8_t hotSpot[4];
      fStream.ReadBuffer(hotSpot, 4);
      fParams.fCUR_XHotSpot = LoadLE16(hotSpot);
      fParams.fCUR_YHotSpot = LoadLE16(hotSpot + 2);
    }
  } else if (!(fCursor ? ChooseCursor() : ChooseIcon())) {
    return;
  }
  // The progress record serves for its abort flag only.
  if (IsAborting(fProgress)) return;
  ReadImage();
}

// The single place where exceptions stop. The bitmap, parameters and mask may be partly filled by
// then, so callers have to check the abort flag before using them.
void ReadIconOrCursor(bool Cursor, folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
                      TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha) {
  try {
    TIconReader reader(Cursor, Stream, Bitmap, Params, HeaderOnly, Progress, Mask, IgnoreAlpha);
    reader.Run();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace

void ReadIcoStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
                   TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha) {
  ReadIconOrCursor(false, Stream, Bitmap, Params, HeaderOnly, Progress, Mask, IgnoreAlpha);
}

void ReadCurStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool HeaderOnly,
                   TProgressRec& Progress, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha) {
  ReadIconOrCursor(true, Stream, Bitmap, Params, HeaderOnly, Progress, Mask, IgnoreAlpha);
}

}  // namespace folio::imaging
