// The TGA reader: footer and extension area, header, colour map, and the
// uncompressed and run-length lines.
#include "imaging/codecs/pxtgafil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

namespace folio::imaging {
namespace {

constexpr int64_t kFooterBytes = 26;
constexpr int64_t kExtensionBytes = 495;
constexpr int64_t kHeaderBytes = 18;
constexpr char kSignature[] = "TRUEVISION-XFILE.";
// A run-length packet of two bytes gives up to 128 pixels.
constexpr int64_t kMaxRunPixelsPerByte = 128;

// Text of a fixed field: the bytes up to the first 0.
std::string FieldText(const uint8_t* Bytes, size_t Size) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(Bytes, 0, Size));
  return std::string(reinterpret_cast<const char*>(Bytes), end != nullptr ? static_cast<size_t>(end - Bytes) : Size);
}

TRGB FromRgb555(unsigned Value) { return TRGB{Widen5To8(Value), Widen5To8(Value >> 5), Widen5To8(Value >> 10)}; }

class TTgaReader {
public:
  TTgaReader(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool IgnoreAlpha,
             std::unique_ptr<TPxMask>& Mask, bool ParamsOnly, TProgressRec& Progress)
      : fStream(Stream),
        fInput(Stream, 8192, false),
        fBitmap(Bitmap),
        fParams(Params),
        fIgnoreAlpha(IgnoreAlpha),
        fMask(Mask),
        fParamsOnly(ParamsOnly),
        fProgress(Progress) {}

  void Run();

private:
  void Fail() { SetAborting(fProgress); }
  // A gray image of 16-bit pixels: a gray byte and an alpha byte each.
  bool GrayWithAlpha() const { return fDepth == 16 && (fImageType == 3 || fImageType == 11); }
  // The pixels carry alpha: 32-bit pixels or map entries, or gray with alpha.
  bool HasAlpha() const { return fDepth == 32 || fMapEntryBits == 32 || GrayWithAlpha(); }
  TPxPixelFormat Format() const { return fDepth == 1 ? px1g : px24RGB; }
  // What decoding holds: the container, a line of colours and one of alpha,
  // and where the pixels carry alpha, its mask and the alpha channel the
  // load copies it into.
  int64_t LoadBytes() const;
  void ReadFooterAndExtension();
  bool ReadHeader();
  void ReadColorMap();
  void FillParams();
  void DecodePixels();
  // Bytes from the buffered input; false at the end of the data.
  bool Take(uint8_t* Target, size_t Count) {
    return fInput.Read(Target, static_cast<int64_t>(Count)) == static_cast<int64_t>(Count);
  }
  // One pixel value read from the file into the line at X.
  bool ReadPixel(uint8_t* Line, uint8_t* Alpha, int X);
  void CopyPixel(uint8_t* Line, uint8_t* Alpha, int From, int To) const;
  bool DecodeLine(uint8_t* Line, uint8_t* Alpha);

  folio::TStream& fStream;
  TPxBufferedReadStream fInput;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  bool fIgnoreAlpha;
  std::unique_ptr<TPxMask>& fMask;
  bool fParamsOnly;
  TProgressRec& fProgress;

  int64_t fStart = 0;
  uint8_t fIdLength = 0;
  uint8_t fMapType = 0;
  uint8_t fImageType = 0;
  int fMapFirst = 0;
  int fMapLength = 0;
  int fMapEntryBits = 0;
  int fWidth = 0;
  int fHeight = 0;
  int fDepth = 0;
  uint8_t fDescriptor = 0;
  std::array<TRGB, 256> fColors{};
  std::array<uint8_t, 256> fAlphaTable{};
  bool fAlphaTableLoaded = false;
  bool fReadAlpha = false;
  // Run-length state carried from one line to the next.
  int fRunLeft = 0;
  bool fRunRepeats = false;
};

void TTgaReader::ReadFooterAndExtension() {
  fParams.fTGA_Author.clear();
  fParams.fTGA_ImageName.clear();
  fParams.fTGA_Date = std::trunc(folio::NowLocal());
  fParams.fTGA_Background = TRGB{};
  fParams.fTGA_AspectRatio = 1.0;
  fParams.fTGA_Gamma = 2.2;
  const int64_t size = fStream.GetSize();
  if (size - fStart < kHeaderBytes + kFooterBytes) return;
  uint8_t footer[kFooterBytes];
  fStream.Seek(size - kFooterBytes, folio::TSeekOrigin::soBeginning);
  if (fStream.Read(footer, kFooterBytes) != kFooterBytes) return;
  if (FieldText(footer + 8, 18) != kSignature) return;
  const uint32_t extensionOffset = LoadLE32(footer);
  // An extension area must lie after the header and inside the stream.
  if (extensionOffset < kHeaderBytes || fStart + extensionOffset + kExtensionBytes > size) return;
  uint8_t area[kExtensionBytes];
  fStream.Seek(fStart + extensionOffset, folio::TSeekOrigin::soBeginning);
  if (fStream.Read(area, kExtensionBytes) != kExtensionBytes) return;
  fParams.fTGA_Author = FieldText(area + 2, 41);
  folio::TDateTimeParts when;
  when.Month = LoadLE16(area + 367);
  when.Day = LoadLE16(area + 369);
  when.Year = LoadLE16(area + 371);
  when.Hour = LoadLE16(area + 373);
  when.Minute = LoadLE16(area + 375);
  when.Second = LoadLE16(area + 377);
  folio::TDateTime date = 0;
  if (when.Month != 0 && when.Day != 0 && when.Year != 0 && when.Year < 2500 && when.Month < 13 && when.Day < 32 &&
      when.Hour < 24 && when.Minute < 60 && when.Second < 60 && folio::TryEncodeDateTime(when, date)) {
    fParams.fTGA_Date = date;
  }
  fParams.fTGA_ImageName = FieldText(area + 379, 41);
  fParams.fTGA_Background = TRGB{area[473], area[472], area[471]};
  const auto ratio = [&](size_t At) { return std::pair<int, int>(LoadLE16(area + At), LoadLE16(area + At + 2)); };
  if (const auto [n, d] = ratio(474); n != 0 && d != 0) fParams.fTGA_AspectRatio = static_cast<double>(n) / d;
  if (const auto [n, d] = ratio(478); n != 0 && d != 0) fParams.fTGA_Gamma = static_cast<double>(n) / d;
}

bool TTgaReader::ReadHeader() {
  uint8_t header[kHeaderBytes];
  if (!Take(header, kHeaderBytes)) return false;
  fIdLength = header[0];
  fMapType = header[1];
  fImageType = header[2];
  fMapFirst = LoadLE16(header + 3);
  fMapLength = LoadLE16(header + 5);
  fMapEntryBits = header[7];
  fParams.fTGA_XPos = LoadLE16(header + 8);
  fParams.fTGA_YPos = LoadLE16(header + 10);
  fWidth = LoadLE16(header + 12);
  fHeight = LoadLE16(header + 14);
  fDepth = header[16];
  fDescriptor = header[17];
  const bool typeOk =
      fImageType == 1 || fImageType == 2 || fImageType == 3 || fImageType == 9 || fImageType == 10 || fImageType == 11;
  // 4-bit pixels have no decoding, and a run-length 1-bit line would not be
  // bits but pixels: both are refused rather than read as blank images.
  const bool depthOk = fDepth == 1 || fDepth == 8 || fDepth == 16 || fDepth == 24 || fDepth == 32;
  if (!typeOk || !depthOk || (fDepth == 1 && fImageType >= 9)) return false;
  std::vector<uint8_t> id(fIdLength);
  if (!Take(id.data(), id.size())) return false;
  fParams.fTGA_Descriptor.assign(id.begin(), id.end());
  return true;
}

void TTgaReader::ReadColorMap() {
  for (size_t i = 0; i < 256; ++i) {
    const auto r = static_cast<uint8_t>(((i >> 5) & 7) * 32 + 28);
    const auto g = static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28);
    const auto b = static_cast<uint8_t>((i & 3) * 64 + 60);
    fColors[i] = TRGB{b, g, r};
  }
  fAlphaTable.fill(255);
  fParams.FreeColorMap();
  if (fMapType == 1) {
    const size_t entryBytes = static_cast<size_t>(fMapEntryBits + 7) / 8;
    std::vector<uint8_t> map(entryBytes * static_cast<size_t>(fMapLength));
    if (!Take(map.data(), map.size())) throw std::runtime_error("colour map past the end");
    // Entries past the 256 of the table are skipped.
    for (int i = 0; i < fMapLength && fMapFirst + i < 256; ++i) {
      const uint8_t* e = map.data() + entryBytes * static_cast<size_t>(i);
      TRGB& color = fColors[static_cast<size_t>(fMapFirst + i)];
      switch (fMapEntryBits) {
        case 15:
        case 16:
          color = FromRgb555(LoadLE16(e));
          break;
        case 24:
          color = TRGB{e[0], e[1], e[2]};
          break;
        case 32:
          color = TRGB{e[0], e[1], e[2]};
          fAlphaTable[static_cast<size_t>(fMapFirst + i)] = e[3];
          fAlphaTableLoaded = true;
          break;
        default:
          break;
      }
    }
    const int count = std::min(fMapLength, 256);
    TRGB* colorMap = fParams.AllocateColorMap(count);
    if (colorMap != nullptr) std::copy_n(fColors.data(), count, colorMap);
    fParams.fTGA_GrayLevel = false;
  } else if (fDepth == 8) {
    for (size_t i = 0; i < 256; ++i)
      fColors[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    fParams.fTGA_GrayLevel = true;
  } else if (fDepth == 1) {
    fColors[0] = TRGB{0, 0, 0};
    fColors[1] = TRGB{255, 255, 255};
  }
}

void TTgaReader::FillParams() {
  fParams.fTGA_Compressed = fImageType >= 9;
  fParams.fWidth = fParams.fOriginalWidth = fWidth;
  fParams.fHeight = fParams.fOriginalHeight = fHeight;
  fParams.SetDpiX(DefaultDpiX);
  fParams.SetDpiY(DefaultDpiY);
  fParams.SetImageCount(1);
  if (GrayWithAlpha()) {
    fParams.fBitsPerSample = 8;
    fParams.fSamplesPerPixel = 2;
  } else {
    PackedPixelSamples(fDepth, fParams.fBitsPerSample, fParams.fSamplesPerPixel);
  }
}

bool TTgaReader::ReadPixel(uint8_t* Line, uint8_t* Alpha, int X) {
  uint8_t raw[4];
  const size_t bytes = static_cast<size_t>(fDepth) / 8;
  if (!Take(raw, bytes)) return false;
  uint8_t* pixel = Line + 3 * static_cast<size_t>(X);
  TRGB color;
  switch (fDepth) {
    case 8:
      color = fColors[raw[0]];
      if (fAlphaTableLoaded && Alpha != nullptr) Alpha[X] = fAlphaTable[raw[0]];
      break;
    case 16:
      if (GrayWithAlpha()) {
        color = TRGB{raw[0], raw[0], raw[0]};
        if (Alpha != nullptr) Alpha[X] = raw[1];
      } else {
        color = FromRgb555(LoadLE16(raw));
      }
      break;
    case 24:
      color = TRGB{raw[0], raw[1], raw[2]};
      break;
    default:  // 32
      color = TRGB{raw[0], raw[1], raw[2]};
      if (Alpha != nullptr) Alpha[X] = raw[3];
      break;
  }
  std::memcpy(pixel, &color, 3);
  return true;
}

void TTgaReader::CopyPixel(uint8_t* Line, uint8_t* Alpha, int From, int To) const {
  std::memcpy(Line + 3 * static_cast<size_t>(To), Line + 3 * static_cast<size_t>(From), 3);
  if (Alpha != nullptr) Alpha[To] = Alpha[From];
}

bool TTgaReader::DecodeLine(uint8_t* Line, uint8_t* Alpha) {
  if (fDepth == 1) return Take(Line, static_cast<size_t>((fWidth + 7) / 8));
  if (fImageType < 9) {
    for (int x = 0; x < fWidth; ++x) {
      if (!ReadPixel(Line, Alpha, x)) return false;
    }
    return true;
  }
  // A repeated value that runs over the end of a line goes on with the same
  // value: the line keeps the pixel of the previous line's run at index 0
  // until the run continues.
  int x = 0;
  while (x < fWidth) {
    if (fRunLeft == 0) {
      uint8_t packet = 0;
      if (!Take(&packet, 1)) return false;
      fRunLeft = (packet & 0x7F) + 1;
      fRunRepeats = (packet & 0x80) != 0;
      if (fRunRepeats) {
        if (!ReadPixel(Line, Alpha, x)) return false;
        ++x;
        --fRunLeft;
        continue;
      }
    }
    if (fRunRepeats) {
      // x is 0 only when the run comes from the previous line, whose value
      // waits at the end of the line buffer.
      CopyPixel(Line, Alpha, x > 0 ? x - 1 : fWidth - 1, x);
    } else if (!ReadPixel(Line, Alpha, x)) {
      return false;
    }
    ++x;
    --fRunLeft;
  }
  return true;
}

int64_t TTgaReader::LoadBytes() const {
  // While the reader runs: the container, the mask, a row and the read's
  // base; then the container, the mask and its copy into the alpha channel.
  const int64_t mask = HasAlpha() ? ContainerBytes(fWidth, fHeight, px8g) : 0;
  return AddBytes(AddBytes(ContainerBytes(fWidth, fHeight, Format()), mask),
                  std::max(AddBytes(MultiplyBytes(fWidth, 4), ReadBaseBytes()), mask));
}

void TTgaReader::DecodePixels() {
  const TPxPixelFormat format = Format();
  const int64_t remaining = std::max<int64_t>(fInput.GetSize() - fInput.GetPosition(), 0);
  const int64_t pixels = static_cast<int64_t>(fWidth) * fHeight;
  const int64_t rawBytes = fDepth == 1 ? (static_cast<int64_t>(fWidth) + 7) / 8 * fHeight : pixels * (fDepth / 8);
  const bool fits = fImageType >= 9 ? pixels <= remaining * kMaxRunPixelsPerByte : rawBytes <= remaining;
  if (!fits || !ImageFitsInMemory(fWidth, fHeight, kPxBitsPerPixel[format]) ||
      !fBitmap.Allocate(fWidth, fHeight, format)) {
    Fail();
    return;
  }
  fReadAlpha = !fIgnoreAlpha && HasAlpha();
  if (fReadAlpha) {
    if (!fMask) fMask = std::make_unique<TPxMask>();
    fMask->AllocateBits(fWidth, fHeight, 8);
    fMask->Fill(255);
    fMask->SetFull(false);
  }
  const bool topDown = (fDescriptor & 0x20) != 0;
  const bool rightToLeft = (fDescriptor & 0x10) != 0 && fDepth > 1;
  std::vector<uint8_t> line(fDepth == 1 ? static_cast<size_t>((fWidth + 7) / 8) : 3 * static_cast<size_t>(fWidth));
  std::vector<uint8_t> alpha(fReadAlpha ? static_cast<size_t>(fWidth) : 0, 255);
  uint8_t* alphaLine = fReadAlpha ? alpha.data() : nullptr;
  for (int i = 0; i < fHeight; ++i) {
    if (!DecodeLine(line.data(), alphaLine)) {
      Fail();  // the data end inside the image
      return;
    }
    const int y = topDown ? i : fHeight - 1 - i;
    uint8_t* row = fBitmap.GetScanline(y);
    if (rightToLeft) {
      for (int x = 0; x < fWidth; ++x)
        std::memcpy(row + 3 * static_cast<size_t>(x), &line[3 * static_cast<size_t>(fWidth - 1 - x)], 3);
      if (fReadAlpha) std::reverse_copy(alpha.begin(), alpha.end(), fMask->GetScanline(y));
    } else {
      std::memcpy(row, line.data(), line.size());
      if (fReadAlpha) std::copy(alpha.begin(), alpha.end(), fMask->GetScanline(y));
    }
    fProgress.val = i + 1;
    ReportProgress(fProgress);
    if (IsAborting(fProgress)) break;
  }
}

void TTgaReader::Run() {
  // The read-ahead has moved the stream already; the buffered input knows
  // where the image starts.
  fStart = fInput.GetPosition();
  ReadFooterAndExtension();
  fStream.Seek(fStart, folio::TSeekOrigin::soBeginning);
  fInput.Seek(fStart, folio::TSeekOrigin::soBeginning);
  if (!ReadHeader()) {
    Fail();
    return;
  }
  ReadColorMap();
  FillParams();
  fParams.fLoadPixelFormat = Format();
  fParams.fLoadBytes = LoadBytes();
  if (fParamsOnly) return;
  // What the read holds beside the picture, held while it lasts.
  const std::optional<TAllowanceHold> base = HoldReadBase(ReadBaseBytes());
  if (!base) return Fail();
  BeginProgressSteps(fProgress, fHeight);
  DecodePixels();
  if (fMask) {
    fMask->SyncRect();
    if (fMask->IsEmpty()) fMask.reset();
  }
}

}  // namespace

void ReadTgaStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool IgnoreAlpha,
                   std::unique_ptr<TPxMask>& Mask, bool ParamsOnly, TProgressRec& Progress) {
  try {
    TTgaReader reader(Stream, Bitmap, Params, IgnoreAlpha, Mask, ParamsOnly, Progress);
    reader.Run();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
