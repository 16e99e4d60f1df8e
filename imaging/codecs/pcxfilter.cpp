// The PCX and DCX readers.
#include "imaging/codecs/pcxfilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>

#include "imaging/io/bitops.h"
#include "imaging/io/contenttests.h"
#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int64_t kHeaderBytes = 128;
constexpr int64_t kPaletteBytes = 768;
constexpr uint8_t kPaletteMarker = 0x0C;
// Two bytes of run-length data give at most 63 bytes.
constexpr int64_t kMaxRunRatio = 32;

// The image data are read in pieces of this size.
constexpr size_t kPcxPieceBytes = 65536;
// What a PCX read holds beside its picture: the read's base and the piece
// of the file read at once.
int64_t PcxReadBaseBytes() { return AddBytes(int64_t{kPcxPieceBytes}, ReadBaseBytes()); }

// Plane lines out of the image data, read in pieces (the data of a large
// image need not be held whole). Runs may go on from one line into the next.
class TPcxLineDecoder {
public:
  TPcxLineDecoder(folio::TStream& Stream, int64_t DataBytes, bool RunLength)
      : fStream(Stream), fLeft(DataBytes), fRunLength(RunLength), fBuffer(kPcxPieceBytes) {}

  // Fills Length bytes of Line; false when the data end first.
  bool Decode(uint8_t* Line, size_t Length) {
    size_t filled = 0;
    while (filled < Length) {
      if (fPending > 0) {
        const size_t take = std::min(fPending, Length - filled);
        std::memset(Line + filled, fPendingValue, take);
        fPending -= take;
        filled += take;
        continue;
      }
      if (fAt == fFilled && !Refill()) return false;
      if (!fRunLength) {
        const size_t take = std::min(Length - filled, fFilled - fAt);
        std::memcpy(Line + filled, fBuffer.data() + fAt, take);
        fAt += take;
        filled += take;
        continue;
      }
      // Literal bytes, as many as follow one another in the piece.
      const uint8_t* data = fBuffer.data();
      size_t at = fAt;
      const size_t end = std::min(fFilled, at + (Length - filled));
      while (at < end && data[at] < 0xC0) Line[filled++] = data[at++];
      fAt = at;
      if (at == end) continue;
      const uint8_t byte = data[fAt++];
      if (fAt == fFilled && !Refill()) return false;
      fPending = byte & 0x3Fu;
      fPendingValue = fBuffer[fAt++];
    }
    return true;
  }

private:
  bool Refill() {
    const auto want =
        static_cast<int64_t>(std::min<uint64_t>(kPcxPieceBytes, static_cast<uint64_t>(std::max<int64_t>(fLeft, 0))));
    const int64_t got = want > 0 ? fStream.Read(fBuffer.data(), want) : 0;
    fAt = 0;
    fFilled = got > 0 ? static_cast<size_t>(got) : 0;
    fLeft -= static_cast<int64_t>(fFilled);
    return fFilled > 0;
  }

  folio::TStream& fStream;
  int64_t fLeft;
  bool fRunLength;
  std::vector<uint8_t> fBuffer;
  size_t fAt = 0;
  size_t fFilled = 0;
  size_t fPending = 0;
  uint8_t fPendingValue = 0;
};

class TPcxReader {
public:
  TPcxReader(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, int64_t BlockSize,
             TProgressRec& Progress, bool HeaderOnly)
      : fStream(Stream),
        fBitmap(Bitmap),
        fParams(Params),
        fBlockSize(BlockSize),
        fProgress(Progress),
        fHeaderOnly(HeaderOnly) {}

  void Run();

private:
  void Fail() { SetAborting(fProgress); }
  bool ReadHeader();
  bool ReadWidePalette();
  void FillParams();
  bool Decodable() const;
  void StoreRow(const uint8_t* Lines, uint8_t* Row, uint8_t* Alpha) const;
  TPxPixelFormat Format() const { return fBits == 1 && fPlanes == 1 ? px1g : px24RGB; }
  // Four 8-bit planes: the fourth is alpha.
  bool HasAlpha() const { return fPlanes == 4 && fBits == 8; }
  // What decoding holds: the container, its alpha channel and two lines of
  // the planes.
  int64_t LoadBytes() const {
    const int64_t alpha = HasAlpha() ? ContainerBytes(fWidth, fHeight, px8g) : 0;
    return AddBytes(AddBytes(AddBytes(ContainerBytes(fWidth, fHeight, Format()), alpha),
                             MultiplyBytes(int64_t{fBytesPerLine} * fPlanes, 2)),
                    PcxReadBaseBytes());
  }

  folio::TStream& fStream;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  int64_t fBlockSize;
  TProgressRec& fProgress;
  bool fHeaderOnly;

  int64_t fStart = 0;
  int fVersion = 0;
  bool fRunLength = false;
  int fBits = 0;
  int fPlanes = 0;
  int fBytesPerLine = 0;
  int fWidth = 0;
  int fHeight = 0;
  int fDpiX = 0;
  int fDpiY = 0;
  std::array<TRGB, 16> fHeaderColors{};
  std::array<TRGB, 256> fWideColors{};
  bool fHasWidePalette = false;
};

bool TPcxReader::ReadHeader() {
  fStart = fStream.GetPosition();
  uint8_t header[kHeaderBytes];
  fStream.ReadBuffer(header, kHeaderBytes);
  if (header[0] != 10 || header[3] > 8 || header[2] > 1) return false;
  fVersion = header[1];
  fRunLength = header[2] == 1;
  fBits = header[3];
  const int xMin = LoadLE16(header + 4);
  const int yMin = LoadLE16(header + 6);
  const int xMax = LoadLE16(header + 8);
  const int yMax = LoadLE16(header + 10);
  fWidth = xMax - xMin + 1;
  fHeight = yMax - yMin + 1;
  fDpiX = LoadLE16(header + 12);
  fDpiY = LoadLE16(header + 14);
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t* entry = header + 16 + 3 * i;
    fHeaderColors[i] = TRGB{entry[2], entry[1], entry[0]};
  }
  fPlanes = header[65];
  fBytesPerLine = LoadLE16(header + 66);
  return true;
}

// The 256-colour palette in the block's last 768 bytes.
bool TPcxReader::ReadWidePalette() {
  if (fBlockSize < kHeaderBytes + kPaletteBytes) return false;
  uint8_t palette[kPaletteBytes];
  fStream.Seek(fStart + fBlockSize - kPaletteBytes, folio::TSeekOrigin::soBeginning);
  fStream.ReadBuffer(palette, kPaletteBytes);
  for (size_t i = 0; i < 256; ++i) fWideColors[i] = TRGB{palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]};
  fHasWidePalette = true;
  fStream.Seek(fStart + kHeaderBytes, folio::TSeekOrigin::soBeginning);
  return true;
}

void TPcxReader::FillParams() {
  fParams.fBitsPerSample = fBits;
  fParams.fSamplesPerPixel = fPlanes;
  fParams.fWidth = fParams.fOriginalWidth = fWidth;
  fParams.fHeight = fParams.fOriginalHeight = fHeight;
  fParams.fPCX_Version = fVersion;
  fParams.FreeColorMap();
  const auto copyMap = [this](const TRGB* Colors, int Count) {
    TRGB* map = fParams.AllocateColorMap(Count);
    if (map != nullptr) std::copy_n(Colors, Count, map);
  };
  if (fHasWidePalette) {
    copyMap(fWideColors.data(), 256);
  } else if (fBits == 1 && fPlanes > 1 && fPlanes <= 4) {
    // Planes of one bit make the bits of one palette index.
    copyMap(fHeaderColors.data(), 1 << fPlanes);
    fParams.fBitsPerSample = fPlanes;
    fParams.fSamplesPerPixel = 1;
  } else if (fBits < 8 && fBits > 0) {
    copyMap(fHeaderColors.data(), std::min(1 << fBits, 16));
  }
}

// The layouts the reader decodes; any other would leave the image blank.
bool TPcxReader::Decodable() const {
  const int64_t needed = (static_cast<int64_t>(fWidth) * fBits + 7) / 8;
  if (fBytesPerLine < needed) return false;
  switch (fPlanes) {
    case 1:
      return fBits == 1 || fBits == 2 || fBits == 4 || fBits == 8;
    case 2:
      return fBits == 1;
    case 3:
    case 4:
      return fBits == 1 || fBits == 8;
    default:
      return false;
  }
}

void TPcxReader::StoreRow(const uint8_t* Lines, uint8_t* Row, uint8_t* Alpha) const {
  const size_t line = static_cast<size_t>(fBytesPerLine);
  const auto put = [Row](int X, const TRGB& Color) { std::memcpy(Row + 3 * static_cast<size_t>(X), &Color, 3); };
  if (fPlanes == 1) {
    switch (fBits) {
      case 8:
        for (int x = 0; x < fWidth; ++x) put(x, fWideColors[Lines[x]]);
        break;
      case 4:
        for (int x = 0; x < fWidth; ++x) put(x, fHeaderColors[(x & 1) ? Lines[x >> 1] & 0x0F : Lines[x >> 1] >> 4]);
        break;
      case 2:
        for (int x = 0; x < fWidth; ++x) put(x, fHeaderColors[(Lines[x >> 2] >> (6 - 2 * (x & 3))) & 3]);
        break;
      default:  // 1 bit: the container's own layout
        std::memcpy(Row, Lines, static_cast<size_t>((fWidth + 7) / 8));
        break;
    }
    return;
  }
  if (fBits == 8) {
    for (int x = 0; x < fWidth; ++x) {
      Row[3 * x + 2] = Lines[x];
      Row[3 * x + 1] = Lines[line + x];
      Row[3 * x] = Lines[2 * line + x];
      if (Alpha != nullptr) Alpha[x] = Lines[3 * line + x];
    }
    return;
  }
  // Planes of one bit: plane k gives bit k of the palette index.
  const auto planes = static_cast<size_t>(fPlanes);
  for (int x = 0; x < fWidth; ++x) {
    int index = 0;
    for (size_t k = 0; k < planes; ++k) {
      if (Lines[k * line + (x >> 3)] & (0x80 >> (x & 7))) index |= 1 << k;
    }
    put(x, fHeaderColors[static_cast<size_t>(index)]);
  }
}

void TPcxReader::Run() {
  if (!ReadHeader()) {
    Fail();
    return;
  }
  // The block never reaches past the stream.
  const int64_t available = std::max<int64_t>(fStream.GetSize() - fStart, 0);
  fBlockSize = fBlockSize > 0 ? std::min(fBlockSize, available) : available;
  fParams.SetImageCount(1);
  if (fDpiX == 0 || fDpiY == 0) {
    fDpiX = DefaultDpiX;
    fDpiY = DefaultDpiY;
  }
  fParams.SetDpiX(fDpiX);
  fParams.SetDpiY(fDpiY);
  if (fPlanes == 1 && fBits > 4 && !ReadWidePalette()) {
    Fail();  // the palette would lie in the header or past the end
    return;
  }
  FillParams();
  fParams.fLoadPixelFormat = Format();
  fParams.fLoadBytes = LoadBytes();
  if (fHeaderOnly) return;
  // What the read holds beside the picture, held while it lasts.
  const std::optional<TAllowanceHold> base = HoldReadBase(PcxReadBaseBytes());
  if (!base) return Fail();
  if (fWidth <= 0 || fHeight <= 0 || !Decodable()) {
    Fail();
    return;
  }

  // The image data run to the end of the block, or to the palette marker.
  int64_t dataBytes = fBlockSize - kHeaderBytes;
  if (fHasWidePalette && dataBytes >= kPaletteBytes + 1) {
    uint8_t marker = 0;
    fStream.Seek(fStart + fBlockSize - kPaletteBytes - 1, folio::TSeekOrigin::soBeginning);
    if (fStream.Read(&marker, 1) == 1 && marker == kPaletteMarker) dataBytes -= kPaletteBytes + 1;
    fStream.Seek(fStart + kHeaderBytes, folio::TSeekOrigin::soBeginning);
  }
  const int64_t rowBytes = static_cast<int64_t>(fBytesPerLine) * fPlanes;
  const int64_t rawBytes = rowBytes * fHeight;
  const TPxPixelFormat format = Format();
  if (!ImageFitsInMemory(fWidth, fHeight, kPxBitsPerPixel[format]) ||
      rawBytes > (fRunLength ? kMaxRunRatio * dataBytes + 64 : dataBytes)) {
    Fail();  // the data cannot hold the image
    return;
  }
  if (!fBitmap.Allocate(fWidth, fHeight, format)) {
    Fail();
    return;
  }
  TPxBitmap* alpha = nullptr;
  if (HasAlpha()) {
    alpha = fBitmap.GetAlphaChannel();
    alpha->SetFull(false);
  }

  std::vector<uint8_t> lines(static_cast<size_t>(rowBytes) * 2 + 32);
  TPcxLineDecoder decoder(fStream, dataBytes, fRunLength);
  BeginProgressSteps(fProgress, fHeight);
  for (int y = 0; y < fHeight; ++y) {
    fProgress.val = y;
    ReportProgress(fProgress);
    if (IsAborting(fProgress)) return;
    for (int plane = 0; plane < fPlanes; ++plane) {
      if (!decoder.Decode(lines.data() + static_cast<size_t>(plane) * fBytesPerLine,
                          static_cast<size_t>(fBytesPerLine))) {
        Fail();  // the data end inside the image
        return;
      }
    }
    StoreRow(lines.data(), fBitmap.GetScanline(y), alpha != nullptr ? alpha->GetScanline(y) : nullptr);
  }
  if (alpha != nullptr) alpha->SyncFull();
}

}  // namespace

void ReadPcxStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, int64_t BlockSize,
                   TProgressRec& Progress, bool HeaderOnly) {
  try {
    TPcxReader reader(Stream, Bitmap, Params, BlockSize, Progress, HeaderOnly);
    reader.Run();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

std::vector<int64_t> DcxPageSizes(folio::TStream& Stream, const std::vector<uint32_t>& Offsets, int64_t Start) {
  const int64_t size = Stream.GetSize() - Start;
  std::vector<int64_t> sizes;
  sizes.reserve(Offsets.size());
  for (const uint32_t offset : Offsets) {
    int64_t next = size;
    for (const uint32_t other : Offsets) {
      if (other > offset) next = std::min<int64_t>(next, other);
    }
    sizes.push_back(std::max<int64_t>(next - offset, 0));
  }
  return sizes;
}

void ReadDcxStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly) {
  try {
    if (!IsDcxStream(Stream)) {
      SetAborting(Progress);
      return;
    }
    // Page offsets count from the start of the DCX data, as the content test counts them.
    const int64_t start = Stream.GetPosition();
    Stream.Seek(4, folio::TSeekOrigin::soCurrent);
    const std::vector<uint32_t> offsets = ReadDcxPageTable(Stream);
    if (offsets.empty()) {
      SetAborting(Progress);  // no page to read
      return;
    }
    const int last = static_cast<int>(offsets.size()) - 1;
    const int index = std::clamp(Params.GetDCX_ImageIndex(), 0, last);
    Params.SetImageIndex(index);
    const std::vector<int64_t> sizes = DcxPageSizes(Stream, offsets, start);
    const auto page = static_cast<size_t>(index);
    Stream.Seek(start + offsets[page], folio::TSeekOrigin::soBeginning);
    ReadPcxStream(Stream, Bitmap, Params, sizes[page], Progress, HeaderOnly);
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
