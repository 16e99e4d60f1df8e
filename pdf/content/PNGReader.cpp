// The PNG reader: chunks, resolution, and the decoding of what cannot keep
// its PNG data (alpha channels, Adam7 interlacing, reduced 16-bit samples).
#include "pdf/content/PNGReader.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "pdf/content/Bitmap.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Flate.h"
#include "pdf/core/StringUtils.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n", 8);
constexpr uint32_t kMetre = 1;

// Colour types.
constexpr uint8_t kGray = 0, kRGB = 2, kPalette = 3, kGrayAlpha = 4, kRGBA = 6;

// A palette image counts as one channel because each sample is an index. The 0 for an unknown type
// never reaches the size arithmetic in Decode, since ValidFormat refuses such types first.
uint32_t ChannelsOf(uint8_t ColorType) {
  switch (ColorType) {
    case kGray:
    case kPalette:
      return 1;
    case kRGB:
      return 3;
    case kGrayAlpha:
      return 2;
    case kRGBA:
      return 4;
    default:
      return 0;
  }
}

bool HasAlpha(uint8_t ColorType) { return ColorType == kGrayAlpha || ColorType == kRGBA; }

// The Adam7 passes; one pass over everything without interlacing.
struct TPass {
  uint32_t Row, Column, RowStep, ColumnStep;
};
constexpr std::array<TPass, 7> kAdam7{{
    {0, 0, 8, 8},
    {0, 4, 8, 8},
    {4, 0, 8, 4},
    {0, 2, 4, 4},
    {2, 0, 4, 2},
    {0, 1, 2, 2},
    {1, 0, 2, 1},
}};

// Counts the positions Start, Start + Step and so on that lie below Size. With Start 4 and Step 8,
// a width of 5 gives (5 - 4 - 1) / 8 + 1 = 1 column and a width of 4 gives none; the first test
// also keeps the unsigned subtraction from wrapping.
uint32_t PassExtent(uint32_t Size, uint32_t Start, uint32_t Step) {
  return Size <= Start ? 0 : (Size - Start - 1) / Step + 1;
}

// Keeps the high byte of every 16-bit sample.
std::string HighBytes(const std::string& Samples) {
  // PNG stores 16-bit samples high byte first, so the even offsets hold the bytes to keep. This
  // truncates and does not round: 0x12FF becomes 0x12.
  std::string result(Samples.size() / 2, '\0');
  for (size_t i = 0; i < result.size(); ++i) result[i] = Samples[2 * i];
  return result;
}

}  // namespace

void TPNGReader::LoadFromStream(folio::TStream& InStream) { LoadFromString(InStream.ReadToEnd()); }

void TPNGReader::LoadFromFile(const std::u16string& FileName) {
  std::unique_ptr<TTarnwickWideFileStream> file = OpenWideFileForReading(FileName);
  if (!file) return;
  try {
    LoadFromStream(*file);
  } catch (const std::exception&) {
    // The data are read whole before any chunk: a failed read gives nothing.
  }
}

void TPNGReader::LoadFromString(std::string_view Source) {
  ReadChunks(Source);
  if (FWidth != 0 && FHeight != 0 && FFilterMethod == 0 && FCompressionMethod == 0 && !FSkipImageData &&
      !FSourceData.empty() && ValidFormat())
    Decode();
  FSourceData.clear();
  FSourceData.shrink_to_fit();
}

// Walks the chunks as length, type, data and CRC. Each early return keeps the fields already read,
// so a file cut short can still give its size and the image data before the cut.
void TPNGReader::ReadChunks(std::string_view Source) {
  if (Source.substr(0, kSignature.size()) != kSignature) return;
  size_t pos = kSignature.size();
  for (int chunk = 1;; ++chunk) {
    const size_t start = pos;
    // pos never passes the end of Source, so this subtraction cannot wrap; every later advance has
    // to keep that true.
    if (Source.size() - pos < 8) return;
    const uint32_t length = folio::LoadBE32(Source.data() + pos);
    const std::string_view type = Source.substr(pos + 4, 4);
    pos += 8;
    if ((chunk == 1 && type != "IHDR") || type == "IEND") return;
    // The length is compared with what remains and not added to pos. A chunk that runs past the
    // end has its data clipped, which only IHDR and IDAT accept.
    const bool whole = length <= Source.size() - pos;
    const std::string_view data = Source.substr(pos, whole ? length : Source.size() - pos);
    if (type == "IHDR") {
      if (data.size() < 13) return;
      FWidth = folio::LoadBE32(data.data());
      FHeight = folio::LoadBE32(data.data() + 4);
      FSourceBitDepth = static_cast<uint8_t>(data[8]);
      FColorType = static_cast<uint8_t>(data[9]);
      FCompressionMethod = static_cast<uint8_t>(data[10]);
      FFilterMethod = static_cast<uint8_t>(data[11]);
      FInterlaceMethod = static_cast<uint8_t>(data[12]);
    } else if (type == "PLTE") {
      if (!whole) return;
      FPalettePosition = static_cast<int64_t>(pos);
      FPaletteData.assign(data);
      FPaletteSize = static_cast<int32_t>(length / 3);
    } else if (type == "tRNS") {
      if (!whole) return;
      // This is the offset of the chunk's length field, 8 bytes before its data, whereas
      // FPalettePosition points at the palette bytes themselves.
      FTransparencyPosition = static_cast<int64_t>(pos) - 8;
      FTransparencyData.assign(data);
    } else if (type == "IDAT") {
      // 0 can mean "not found yet" because the signature keeps every chunk at offset 8 or later.
      if (FFirstDataPosition == 0) FFirstDataPosition = static_cast<int64_t>(start);
      // The IDAT chunks are pieces of one zlib stream, so they are joined in file order before
      // anything is inflated.
      if (!FSkipImageData) FSourceData.append(data);
      if (!whole) return;
    } else if (type == "pHYs") {
      if (!whole || data.size() < 9) return;
      uint64_t x = folio::LoadBE32(data.data());
      uint64_t y = folio::LoadBE32(data.data() + 4);
      // A zero value says nothing about the resolution: the default stays.
      if (x == 0 || y == 0) {
        x = y = 96;
      } else if (static_cast<uint8_t>(data[8]) == kMetre) {
        // Pixels per metre times 0.0254, in whole numbers and rounded down: 2835 gives 72, and
        // 11811 gives 299. The 64-bit type holds the product.
        x = x * 254 / 10000;
        y = y * 254 / 10000;
      } else {
        // Without a known unit the two values give only a ratio, so x becomes 96 and y follows: 2
        // by 1 gives 96 by 48. y has to be computed before x is overwritten.
        y = y * 96 / x;
        x = 96;
      }
      FHorizontalDPI = static_cast<uint32_t>(std::min<uint64_t>(x, UINT32_MAX));
      FVerticalDPI = static_cast<uint32_t>(std::min<uint64_t>(y, UINT32_MAX));
    } else if (!whole) {
      return;
    }
    pos += data.size();
    // The CRC is not checked.
    if (Source.size() - pos < 4) return;
    pos += 4;
  }
}

bool TPNGReader::ValidFormat() const {
  const uint32_t d = FSourceBitDepth;
  switch (FColorType) {
    case kGray:
      return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    case kPalette:
      return d == 1 || d == 2 || d == 4 || d == 8;
    case kRGB:
    case kGrayAlpha:
    case kRGBA:
      return d == 8 || d == 16;
    default:
      return false;
  }
}

void TPNGReader::Decode() {
  const uint32_t channels = ChannelsOf(FColorType);
  const uint32_t depth = FSourceBitDepth;
  // Sizes past the cap are refused before anything is allocated.
  if (FWidth > INT32_MAX || FHeight > INT32_MAX || !ImageSizeFits(FWidth, FHeight, uint64_t{channels} * depth)) return;

  // Only interlace method 1 counts as interlaced. FDownSampleAlpha plays no part, because an image
  // with alpha is decoded in any case.
  FEmbeddedPredictor = !HasAlpha(FColorType) && FInterlaceMethod != 1 && !(FDownSampleImage && FSourceBitDepth == 16);
  if (FEmbeddedPredictor) {
    FImageBitDepth = FSourceBitDepth;
    FImageData = std::move(FSourceData);
    return;
  }

  const bool alpha = HasAlpha(FColorType);
  const uint32_t colorChannels = alpha ? channels - 1 : channels;
  const uint64_t pixelBits = uint64_t{channels} * depth;
  // Stays 0 below 8 bits, where pixels are moved bit by bit; ValidFormat allows those depths only
  // with one channel.
  const size_t pixelBytes = depth >= 8 ? channels * depth / 8 : 0;
  const size_t sampleBytes = depth / 8;
  const bool interlaced = FInterlaceMethod == 1;
  const size_t passes = interlaced ? kAdam7.size() : 1;
  const auto passOf = [interlaced](size_t p) { return interlaced ? kAdam7[p] : TPass{0, 0, 1, 1}; };
  // The scanlines of every pass with their filter bytes: no more is inflated.
  uint64_t scanlineBytes = 0;
  for (size_t p = 0; p < passes; ++p) {
    const TPass pass = passOf(p);
    const uint32_t passWidth = PassExtent(FWidth, pass.Column, pass.ColumnStep);
    const uint32_t passHeight = PassExtent(FHeight, pass.Row, pass.RowStep);
    // Each scanline is rounded up to whole bytes plus one filter byte: 10 pixels of 1 bit take 2 +
    // 1 = 3. A pass without columns has no scanlines, so not even filter bytes are counted.
    if (passWidth != 0) scanlineBytes += ((pixelBits * passWidth + 7) / 8 + 1) * passHeight;
  }
  std::string inflated;
  if (FlateDecompressBounded(FSourceData, scanlineBytes, inflated) == TDecodeEnd::deFailed) inflated.clear();
  FSourceData.clear();

  const auto imageRow = static_cast<size_t>((uint64_t{colorChannels} * FWidth * depth + 7) / 8);
  const auto alphaRow = static_cast<size_t>(alpha ? uint64_t{FWidth} * depth / 8 : 0);
  // The zero fill matters: samples below 8 bits are combined into these bytes with OR.
  std::string image(imageRow * FHeight, '\0');
  std::string alphaPlane(alphaRow * FHeight, '\0');

  size_t consumed = 0;
  for (size_t p = 0; p < passes; ++p) {
    const TPass pass = passOf(p);
    const uint32_t passWidth = PassExtent(FWidth, pass.Column, pass.ColumnStep);
    const uint32_t passHeight = PassExtent(FHeight, pass.Row, pass.RowStep);
    if (passWidth == 0 || passHeight == 0) continue;
    const auto lineBytes = static_cast<size_t>((pixelBits * passWidth + 7) / 8);
    // The pass's scanlines; one the data do not wholly hold reads as 0xFF
    // bytes without a filter, and so does every later one.
    std::string lines;
    lines.reserve((lineBytes + 1) * passHeight);
    for (uint32_t r = 0; r < passHeight; ++r) {
      // consumed also advances over filled-in lines and can pass the end of the data; the min
      // keeps the subtraction from wrapping.
      if (inflated.size() - std::min(consumed, inflated.size()) >= lineBytes + 1) {
        lines.append(inflated, consumed, lineBytes + 1);
      } else {
        lines.push_back('\0');
        lines.append(lineBytes, '\xFF');
      }
      consumed += lineBytes + 1;
    }
    TPDFFlateParms parms;
    // Predictor 15 lets each row name its own filter. Passes are undone separately because a
    // filter refers to the row above within the same pass, at that pass's width.
    parms.Predictor = 15;
    parms.Colors = static_cast<int32_t>(channels);
    parms.BitsPerComponent = static_cast<int32_t>(depth);
    parms.Columns = static_cast<int32_t>(passWidth);
    const std::string rows = UndoPredictor(lines, parms);
    // Too short a result would be read past its end below, so the pass is skipped and its pixels
    // stay zero.
    if (rows.size() < lineBytes * passHeight) continue;

    for (uint32_t r = 0; r < passHeight; ++r) {
      const char* line = rows.data() + static_cast<size_t>(r) * lineBytes;
      const size_t y = pass.Row + static_cast<size_t>(r) * pass.RowStep;
      char* outRow = image.data() + y * imageRow;
      // Only 16-bit images awaiting reduction get here; their scanlines already have the output
      // layout, so lineBytes equals imageRow.
      if (!interlaced && !alpha) {
        std::copy_n(line, lineBytes, outRow);
        continue;
      }
      for (uint32_t c = 0; c < passWidth; ++c) {
        const size_t x = pass.Column + static_cast<size_t>(c) * pass.ColumnStep;
        if (depth >= 8) {
          const char* pixel = line + c * pixelBytes;
          // For 16-bit RGBA without interlacing, pixel 3 starts at byte 24: bytes 24 to 29 go to
          // offset 18 of the colour row, and 30 to 31 to offset 6 of the alpha row.
          std::copy_n(pixel, colorChannels * sampleBytes, outRow + x * colorChannels * sampleBytes);
          if (alpha)
            std::copy_n(pixel + colorChannels * sampleBytes, sampleBytes,
                        alphaPlane.data() + y * alphaRow + x * sampleBytes);
          continue;
        }
        // 1, 2 or 4 bits of one channel: moved into the pixel's place.
        const size_t fromBit = static_cast<size_t>(c) * depth, toBit = x * depth;
        const unsigned mask = (1u << depth) - 1;
        const unsigned value = (static_cast<uint8_t>(line[fromBit / 8]) >> (8 - depth - fromBit % 8)) & mask;
        auto& target = reinterpret_cast<uint8_t&>(outRow[toBit / 8]);
        target = static_cast<uint8_t>(target | value << (8 - depth - toBit % 8));
      }
    }
  }

  FImageBitDepth = depth;
  if (FDownSampleImage && FImageBitDepth == 16) {
    image = HighBytes(image);
    FImageBitDepth = 8;
  }
  // The rows now carry no filter bytes, so the data must be read without a predictor, as the false
  // FEmbeddedPredictor tells the caller.
  FImageData = FlateCompressString(image);
  // Also set for interlaced images without alpha, so a depth above 0 does not prove that there is
  // an alpha channel.
  FAlphaBitDepth = depth;
  if (FDownSampleAlpha && FAlphaBitDepth == 16) {
    alphaPlane = HighBytes(alphaPlane);
    FAlphaBitDepth = 8;
  }
  FAlphaData = FlateCompressString(alphaPlane);
}

std::string TPNGReader::MakePDFPalette() const {
  std::string text = "/DeviceRGB " + IntToStrAnsi(FPaletteSize - 1) + " <";
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. The number
  // before the hex text is the highest index, so two entries give 1.
  for (char byte : FPaletteData) text += IntToHexAnsi(static_cast<uint8_t>(byte), 2);
  return text + ">";
}

}  // namespace folio::pdf
