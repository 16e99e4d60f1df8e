// The BMP reader: headers, palette, the uncompressed rows of every depth,
// bit-field pixels and the RLE4 and RLE8 decoders.
#include "imaging/codecs/bmpfilt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
// Headers from this size on hold the bit-field masks themselves.
constexpr uint32_t kHeaderWithMasks = 52;

// Run-length data may leave most of an image untouched (end-of-line and
// delta codes skip pixels for free), so it cannot be measured against the
// image exactly. Up to this many bytes of rows are accepted from any data;
// beyond it, the data must be large enough to reach the image at this ratio.
constexpr int64_t kRleFreeImageBytes = int64_t{64} << 20;
constexpr int64_t kRleMaxRatio = 4096;

class TBmpReader {
public:
  TBmpReader(folio::TStream& Stream, TPxBitmap& Bitmap, int64_t BlockSize, TIOParamsVals& Params,
             TProgressRec& Progress, bool HeaderOnly, bool NoFileHeader, std::unique_ptr<TPxMask>& Mask,
             bool IgnoreAlpha)
      : fStream(Stream),
        fBitmap(Bitmap),
        fBlockSize(BlockSize),
        fParams(Params),
        fProgress(Progress),
        fHeaderOnly(HeaderOnly),
        fNoFileHeader(NoFileHeader),
        fMask(Mask),
        fIgnoreAlpha(IgnoreAlpha) {}

  void Run();

private:
  // False (with the abort flag) when the headers cannot be used.
  bool ReadHeaders();
  void ReadCoreHeader();
  void ReadInfoHeader(uint32_t HeaderSize);
  void ReadPalette(int Count, int EntryBytes);
  void FillParams();
  bool Decodable() const;
  // The pixels are run-length data: RLE8 at 8 bits, RLE4 at 4 bits. At 24
  // and 32 bits the compression is not looked at, and the rows are read as
  // they are.
  bool RunLength() const { return (fBits == 8 && fCompression == kBiRle8) || (fBits == 4 && fCompression == kBiRle4); }
  TPxPixelFormat ChooseFormat() const;
  // The 32-bit pixels' fourth bytes go to a mask, which the load copies
  // into the picture's alpha channel.
  bool ReadsAlpha() const { return fBits == 32 && !fIgnoreAlpha; }
  // What decoding holds at once: the container; run-length data read whole
  // (held), or a row of the file where the rows are not the container's own
  // layout; and the alpha's mask with the channel it is copied into.
  int64_t LoadBytes() const;
  bool AllocateImage(TPxPixelFormat Format);
  void Fail() { SetAborting(fProgress); }
  // Caller row of file row Index (file order).
  int RowOf(int Index) const { return fTopDown ? Index : fHeight - 1 - Index; }
  bool BeforeRow(int Index);

  void DecodeUncompressed();
  void StoreRow(const uint8_t* Source, uint8_t* Row, int Y);
  void Store16(const uint8_t* Source, uint8_t* Row) const;
  void Store32(const uint8_t* Source, uint8_t* Row, int Y);
  void FinishAlpha();
  void DecodeRle();

  folio::TStream& fStream;
  TPxBitmap& fBitmap;
  int64_t fBlockSize;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  bool fHeaderOnly;
  bool fNoFileHeader;
  std::unique_ptr<TPxMask>& fMask;
  bool fIgnoreAlpha;

  int64_t fStart = 0;
  uint32_t fDataOffset = 0;
  int64_t fDataLength = 0;
  int fWidth = 0;
  int fHeight = 0;
  bool fTopDown = false;
  bool fBadSize = false;
  int fBits = 0;
  uint32_t fCompression = kBiRgb;
  uint32_t fMasks[3] = {0x7C00, 0x03E0, 0x001F};
  uint32_t fHeaderSize = 0;
  // The palette as a full table: indices past the file's palette give black.
  std::array<TRGB, 256> fColors{};
  bool fNative = false;
  bool fAllAlphaZero = true;
  bool fAllAlphaOpaque = true;
};

// ---------------------------------------------------------------------------
// Headers

void TBmpReader::ReadCoreHeader() {
  uint8_t core[12];
  fStream.ReadBuffer(core, 12);
  fParams.fBMP_Version = ioBMP_BMOS2V1;
  fWidth = LoadLE16(core + 4);
  fHeight = LoadLE16(core + 6);
  fBits = LoadLE16(core + 10);
  fCompression = kBiRgb;
  fParams.SetDpiX(DefaultDpiX);
  fParams.SetDpiY(DefaultDpiY);
  if (fBits <= 8) ReadPalette(1 << fBits, 3);
}

void TBmpReader::ReadInfoHeader(uint32_t HeaderSize) {
  uint8_t header[64] = {};
  const uint32_t kept = std::min<uint32_t>(HeaderSize, 64);
  fStream.ReadBuffer(header, kept);
  if (HeaderSize > 64) {
    // A header that passes the end of the file is cut short.
    if (HeaderSize - 64 > fStream.GetSize() - fStream.GetPosition()) throw EReadError("the header passes the end");
    fStream.Seek(HeaderSize - 64, folio::TSeekOrigin::soCurrent);
  }
  fParams.fBMP_Version = HeaderSize == 64 ? ioBMP_BMOS2V2 : HeaderSize == 40 ? ioBMP_BM3 : ioBMP_BM;

  const auto width = static_cast<int32_t>(LoadLE32(header + 4));
  const int64_t height = static_cast<int32_t>(LoadLE32(header + 8));
  fBits = LoadLE16(header + 14);
  fCompression = LoadLE32(header + 16);
  // A negative width, and a height whose magnitude has no positive int, are no image.
  fBadSize = width < 0 || height == INT32_MIN;
  fWidth = std::max(width, 0);
  fTopDown = height < 0;
  fHeight = fBadSize ? 0 : static_cast<int>(height < 0 ? -height : height);

  const int dpiX = DpiFromPixelsPerMetre(static_cast<int32_t>(LoadLE32(header + 24)));
  const int dpiY = DpiFromPixelsPerMetre(static_cast<int32_t>(LoadLE32(header + 28)));
  fParams.SetDpiX(dpiX != 0 ? dpiX : DefaultDpiX);
  fParams.SetDpiY(dpiY != 0 ? dpiY : DefaultDpiY);

  uint32_t colorsUsed = LoadLE32(header + 32);
  if (colorsUsed > 256) colorsUsed = 0;
  if (colorsUsed == 0 && fBits <= 8) colorsUsed = 1u << fBits;
  if (colorsUsed > 0) ReadPalette(static_cast<int>(colorsUsed), 4);

  if (fCompression == kBiBitFields) {
    // Headers of 52 bytes and more carry the masks; the 40-byte header has
    // them after it (and after a palette, should one precede them).
    uint8_t masks[12];
    if (HeaderSize >= kHeaderWithMasks)
      std::memcpy(masks, header + 40, 12);
    else
      fStream.ReadBuffer(masks, 12);
    for (int i = 0; i < 3; ++i) fMasks[i] = LoadLE32(masks + 4 * i);
  }
}

void TBmpReader::ReadPalette(int Count, int EntryBytes) {
  std::vector<uint8_t> raw(static_cast<size_t>(Count) * static_cast<size_t>(EntryBytes));
  fStream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  TRGB* map = fParams.AllocateColorMap(Count);
  for (int i = 0; i < Count; ++i) {
    const uint8_t* entry = raw.data() + static_cast<size_t>(i) * EntryBytes;
    const TRGB color{entry[0], entry[1], entry[2]};
    if (map != nullptr) map[i] = color;
    if (i < 256) fColors[static_cast<size_t>(i)] = color;
  }
}

bool TBmpReader::ReadHeaders() {
  fStart = fStream.GetPosition();
  uint16_t type = kBmpSignature;
  if (!fParams.fIsResource && !fNoFileHeader) {
    uint8_t fileHeader[14];
    fStream.ReadBuffer(fileHeader, 14);
    type = LoadLE16(fileHeader);
    fDataOffset = LoadLE32(fileHeader + 10);
  }
  if (type != kBmpSignature) return false;

  uint8_t sizeField[4];
  fStream.ReadBuffer(sizeField, 4);
  fStream.Seek(-4, folio::TSeekOrigin::soCurrent);
  fHeaderSize = LoadLE32(sizeField);
  fParams.FreeColorMap();
  if (fHeaderSize == 12)
    ReadCoreHeader();
  else
    ReadInfoHeader(fHeaderSize);
  FillParams();

  if (fDataOffset > 0) fStream.Seek(fStart + fDataOffset, folio::TSeekOrigin::soBeginning);
  const int64_t position = fStream.GetPosition();
  // The data are what the file holds: up to the end of the caller's block,
  // or of the stream. The file and image sizes of the headers are not
  // needed (the rows follow from width, height and depth) and are often 0
  // or wrong.
  const int64_t available = std::max<int64_t>(fStream.GetSize() - position, 0);
  fDataLength = fBlockSize > 0 ? std::clamp<int64_t>(fBlockSize - (position - fStart), 0, available) : available;
  return true;
}

void TBmpReader::FillParams() {
  fParams.fWidth = fParams.fOriginalWidth = fWidth;
  fParams.fHeight = fParams.fOriginalHeight = fHeight;
  fParams.SetImageCount(1);
  fParams.fBMP_Compression = fCompression == kBiRle8 || fCompression == kBiRle4 ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
  PackedPixelSamples(fBits, fParams.fBitsPerSample, fParams.fSamplesPerPixel);
}

// Depths and compressions the reader decodes; anything else would leave the
// image blank.
bool TBmpReader::Decodable() const {
  switch (fBits) {
    case 1:
      return fCompression == kBiRgb;
    case 4:
      return fCompression == kBiRgb || fCompression == kBiRle4;
    case 8:
      return fCompression == kBiRgb || fCompression == kBiRle8;
    case 16:
      return fCompression == kBiRgb || fCompression == kBiBitFields;
    case 24:
    case 32:
      // The compression is not looked at (RLE8 and RLE4 included: the rows
      // are stored as they are), except that embedded JPEG or PNG data are
      // no pixels.
      return fCompression != kBiJpeg && fCompression != kBiPng;
    default:
      return false;
  }
}

TPxPixelFormat TBmpReader::ChooseFormat() const {
  if (fBits == 1) return px1g;
  if ((fBits == 4 || fBits == 8) && fNative) return px8p;
  return px24RGB;
}

// 1- and 24-bit rows are the container's own layout: read into it.
bool DirectRows(int Bits) { return Bits == 1 || Bits == 24; }

int64_t TBmpReader::LoadBytes() const {
  const int64_t data = RunLength() ? fDataLength : DirectRows(fBits) ? 0 : ComputeRowLength(fWidth, fBits, 32);
  const int64_t alpha = ReadsAlpha() ? MultiplyBytes(2, ContainerBytes(fWidth, fHeight, px8g)) : 0;
  return AddBytes(AddBytes(ContainerBytes(fWidth, fHeight, ChooseFormat()), data), alpha);
}

bool TBmpReader::AllocateImage(TPxPixelFormat Format) {
  if (!ImageFitsInMemory(fWidth, fHeight, kPxBitsPerPixel[Format])) return false;
  const int64_t fileRow = ComputeRowLength(fWidth, fBits, 32);
  if (RunLength()) {
    const int64_t image = fileRow * fHeight;
    if (image > kRleFreeImageBytes && image / kRleMaxRatio > fDataLength) return false;
  } else if (fDataLength == 0) {
    // Rows the file holds in part are a picture; none at all are not.
    return false;
  }
  if (!fBitmap.Allocate(fWidth, fHeight, Format)) return false;
  if (Format == px8p) {
    fBitmap.SetPaletteUsed(fBits == 4 ? 16 : 256);
    for (int i = 0; i < fParams.ColorMapCount() && i < 256; ++i) fBitmap.SetPaletteColor(i, fParams.ColorMap()[i]);
  }
  return true;
}

bool TBmpReader::BeforeRow(int Index) {
  fProgress.val = Index;
  ReportProgress(fProgress);
  return !IsAborting(fProgress);
}

// ---------------------------------------------------------------------------
// Uncompressed rows

void TBmpReader::Store16(const uint8_t* Source, uint8_t* Row) const {
  const int r = CountMaskBits(fMasks[0]);
  const int g = CountMaskBits(fMasks[1]);
  const int b = CountMaskBits(fMasks[2]);
  // Each channel lands with its top bit at bit 7 (shifts that come out
  // negative turn round).
  const auto shifted = [](uint32_t Value, int Right) -> uint8_t {
    return static_cast<uint8_t>(Right >= 0 ? Value >> std::min(Right, 31) : Value << std::min(-Right, 31));
  };
  for (int x = 0; x < fWidth; ++x) {
    const uint32_t pixel = LoadLE16(Source + 2 * static_cast<size_t>(x));
    Row[3 * x + 2] = shifted(pixel & fMasks[0], g + b - (8 - r));
    Row[3 * x + 1] = shifted(pixel & fMasks[1], b - (8 - g));
    Row[3 * x] = shifted((pixel & 0xFF) & fMasks[2], -(8 - b));
  }
}

void TBmpReader::Store32(const uint8_t* Source, uint8_t* Row, int Y) {
  uint8_t* alpha = fMask ? fMask->GetScanline(Y) : nullptr;
  for (int x = 0; x < fWidth; ++x) {
    const uint8_t* pixel = Source + 4 * static_cast<size_t>(x);
    Row[3 * x] = pixel[0];
    Row[3 * x + 1] = pixel[1];
    Row[3 * x + 2] = pixel[2];
    if (alpha != nullptr) {
      alpha[x] = pixel[3];
      fAllAlphaZero = fAllAlphaZero && pixel[3] == 0;
      fAllAlphaOpaque = fAllAlphaOpaque && pixel[3] == 255;
    }
  }
}

void TBmpReader::StoreRow(const uint8_t* Source, uint8_t* Row, int Y) {
  switch (fBits) {
    case 4:
      for (int x = 0; x < fWidth; ++x) {
        const uint8_t index = (x & 1) ? Source[x >> 1] & 0x0F : Source[x >> 1] >> 4;
        if (fNative)
          Row[x] = index;
        else
          std::memcpy(Row + 3 * static_cast<size_t>(x), &fColors[index], 3);
      }
      break;
    case 8:
      if (fNative) {
        std::memcpy(Row, Source, static_cast<size_t>(fWidth));
      } else {
        for (int x = 0; x < fWidth; ++x) std::memcpy(Row + 3 * static_cast<size_t>(x), &fColors[Source[x]], 3);
      }
      break;
    case 16:
      Store16(Source, Row);
      break;
    case 32:
      Store32(Source, Row, Y);
      break;
    default:
      break;
  }
}

void TBmpReader::DecodeUncompressed() {
  const auto fileRow = static_cast<size_t>(ComputeRowLength(fWidth, fBits, 32));
  const auto pixelBytes = static_cast<size_t>((static_cast<int64_t>(fWidth) * fBits + 7) / 8);
  const bool direct = DirectRows(fBits) && fileRow <= static_cast<size_t>(fBitmap.GetRowLen());
  std::vector<uint8_t> buffer(direct ? 0 : fileRow);
  // Pixels past the end of the data are zero, as in a new picture.
  const int containerBits = kPxBitsPerPixel[fBitmap.GetPixelFormat()];
  int64_t left = fDataLength;
  for (int i = 0; i < fHeight; ++i) {
    if (!BeforeRow(i)) return;
    const int y = RowOf(i);
    // The last row may come without its padding.
    const size_t bytes = i + 1 < fHeight ? fileRow : pixelBytes;
    uint8_t* row = fBitmap.GetScanline(y);
    if (left <= 0) {
      std::memset(row, 0, static_cast<size_t>(fBitmap.GetRowLen()));
      continue;
    }
    uint8_t* target = direct ? row : buffer.data();
    const int64_t wanted = std::min(static_cast<int64_t>(bytes), left);
    const int64_t got = std::max<int64_t>(fStream.Read(target, wanted), 0);
    left = got < wanted ? 0 : left - got;
    if (!direct) {
      std::memset(target + got, 0, fileRow - static_cast<size_t>(got));
      StoreRow(buffer.data(), row, y);
    }
    if (got < static_cast<int64_t>(bytes)) {
      // The row ends with its last whole pixel (its padding is no pixel).
      const int64_t reached = std::min<int64_t>(got * 8 / fBits, fWidth);
      const auto from = static_cast<size_t>(reached * containerBits / 8);
      std::memset(row + from, 0, static_cast<size_t>(fBitmap.GetRowLen()) - from);
    }
  }
  if (fBits == 1 && fParams.ColorMapCount() == 2 && fParams.ColorMap()[0] == TRGB{255, 255, 255} &&
      fParams.ColorMap()[1] == TRGB{0, 0, 0}) {
    InvertBitmapBits(fBitmap);
  }
}

void TBmpReader::FinishAlpha() {
  if (!fMask) return;
  if (fAllAlphaZero || fAllAlphaOpaque) {
    fMask.reset();
    return;
  }
  fMask->SyncRect();
}

// ---------------------------------------------------------------------------
// Run-length data

void TBmpReader::DecodeRle() {
  // The data are read whole, held from the picture's allowance.
  TAllowanceHold dataHold;
  if (!dataHold.Hold(fDataLength)) {
    Fail();
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(fDataLength));
  fStream.ReadBuffer(data.data(), fDataLength);
  // Pixels the codes skip (delta, early end of line or of bitmap) take
  // palette index 0, never what the allocation happened to hold.
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* target = fBitmap.GetScanline(y);
    if (fNative) {
      std::memset(target, 0, static_cast<size_t>(fBitmap.GetRowLen()));
    } else {
      for (int x = 0; x < fWidth; ++x) std::memcpy(target + 3 * static_cast<size_t>(x), &fColors[0], 3);
    }
  }
  const bool four = fCompression == kBiRle4;
  const int bytesPerPixel = fNative ? 1 : 3;
  const size_t size = data.size();
  size_t at = 0;
  int rowsLeft = fHeight - 1;
  int x = 0;
  uint8_t* row = fBitmap.GetScanline(RowOf(0));
  // Pixels past the last column are dropped (writers such as ImageMagick
  // encode the row padding as pixels).
  const auto put = [&](int Index) {
    if (x >= fWidth) return;
    uint8_t* pixel = row + static_cast<size_t>(x++) * bytesPerPixel;
    if (fNative)
      *pixel = static_cast<uint8_t>(Index);
    else
      std::memcpy(pixel, &fColors[static_cast<size_t>(Index)], 3);
  };
  const auto moveTo = [&](int RowsLeft) { row = fBitmap.GetScanline(RowOf(fHeight - 1 - RowsLeft)); };

  while (at + 1 < size) {
    const uint8_t count = data[at];
    const uint8_t value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      if (--rowsLeft < 0) return;
      x = 0;
      moveTo(rowsLeft);
      fProgress.val = fHeight - rowsLeft;
      ReportProgress(fProgress);
      if (IsAborting(fProgress)) return;
      continue;
    }
    if (value == 1) return;  // end of bitmap
    if (value == 2) {        // delta
      if (at + 1 >= size) break;
      x = std::min(x + data[at], fWidth);
      const int down = data[at + 1];
      at += 2;
      if (down > rowsLeft) {
        // A move below the image is bad data, not a picture.
        Fail();
        return;
      }
      rowsLeft -= down;
      moveTo(rowsLeft);
      continue;
    }
    // An absolute run of `value` pixels, padded to a whole number of words.
    const size_t bytes = four ? (value + 1u) / 2 : value;
    if (at + bytes > size) break;
    for (int i = 0; i < value; ++i) {
      const uint8_t byte = data[at + (four ? static_cast<size_t>(i) / 2 : static_cast<size_t>(i))];
      put(four ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
    }
    at += bytes + (bytes & 1);
  }
  // The data ended before the end-of-bitmap code: only the last row may
  // finish without one.
  if (rowsLeft > 0) Fail();
}

void TBmpReader::Run() {
  if (!ReadHeaders()) {
    Fail();
    return;
  }
  bool headerOnly = fHeaderOnly;
  if (fWidth == 0 || fHeight == 0) {
    // No image: the parameters are all there is. A load must not pass this
    // off as a picture.
    headerOnly = true;
    if (!fHeaderOnly) Fail();
  }
  if (fBadSize && !fHeaderOnly) Fail();
  fNative = fParams.IsNativePixelFormat;
  fParams.fLoadPixelFormat = ChooseFormat();
  fParams.fLoadBytes = LoadBytes();
  if (headerOnly) return;
  const TPxPixelFormat format = ChooseFormat();
  if (!Decodable() || !AllocateImage(format)) {
    Fail();
    return;
  }
  BeginProgressSteps(fProgress, fHeight);
  if (ReadsAlpha()) {
    if (!fMask) fMask = std::make_unique<TPxMask>();
    fMask->AllocateBits(fWidth, fHeight, 8);
    fMask->Fill(255);
  }
  if (RunLength()) {
    DecodeRle();
  } else {
    DecodeUncompressed();
    FinishAlpha();
  }
}

}  // namespace

void ReadBmpStream(folio::TStream& Stream, TPxBitmap& Bitmap, int64_t BlockSize, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, bool NoFileHeader, std::unique_ptr<TPxMask>& Mask,
                   bool IgnoreAlpha) {
  try {
    TBmpReader reader(Stream, Bitmap, BlockSize, Params, Progress, HeaderOnly, NoFileHeader, Mask, IgnoreAlpha);
    reader.Run();
  } catch (const std::exception&) {
    // A short read or a failing stream: the container keeps what was decoded.
    SetAborting(Progress);
  }
}

void ReadBmpPicture(folio::TStream& Stream, TPxBitmap& Bitmap, int64_t BlockSize, TIOParamsVals& Params,
                    TProgressRec& Progress, bool HeaderOnly, std::unique_ptr<TPxMask>& Mask, bool IgnoreAlpha) {
  if (HeaderOnly) {
    ReadBmpStream(Stream, Bitmap, BlockSize, Params, Progress, true, false, Mask, IgnoreAlpha);
    if (Params.fLoadBytes > 0) Params.fLoadBytes = UnbufferedReadBytes(Params.fLoadBytes);
    return;
  }
  const std::optional<TAllowanceHold> base = HoldReadBase(UnbufferedReadBaseBytes());
  if (!base) return SetAborting(Progress);
  ReadBmpStream(Stream, Bitmap, BlockSize, Params, Progress, false, false, Mask, IgnoreAlpha);
}

}  // namespace folio::imaging
