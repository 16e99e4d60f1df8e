// The PNG reader over libpng 1.6.
//
// libpng reports errors by longjmp to the point its caller set with
// setjmp(png_jmpbuf(...)). So that no C++ object is ever skipped by such a
// jump and no C++ exception ever crosses libpng's frames:
//   - every object with a destructor lives in TPngReader, made before the
//     jump point and destroyed after the function that set it has returned;
//   - every libpng call that can fail is made from TPngReader::Decode itself,
//     whose own locals are plain values;
//   - the callbacks libpng calls catch everything our stream may throw and
//     answer with png_error, which jumps back to Decode.
#include "imaging/codecs/pngfilt.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"

namespace folio::imaging {
namespace {

// Deflate expands at most 1032 times; interlacing adds a filter byte per
// pass row. A file whose raw rows could not come from its size is refused
// before anything is allocated for it.
constexpr int64_t kMaxInflateRatio = 1100;
constexpr int64_t kInflateSlack = 1 << 16;

// Bytes of one raw (filtered) row of the file, plus its filter byte.
int64_t RawRowBytes(int64_t Width, int Channels, int BitDepth) { return (Width * Channels * BitDepth + 7) / 8 + 1; }

int FileChannels(int ColorType) {
  switch (ColorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // gray, palette
  }
}

// A background sample as 8 bits: 16-bit samples give their high byte, lower
// depths are stretched to 0..255.
uint8_t BackgroundSample(unsigned Value, int BitDepth) {
  if (BitDepth == 16) return static_cast<uint8_t>(Value >> 8);
  if (BitDepth >= 8) return static_cast<uint8_t>(Value);
  const unsigned top = (1u << BitDepth) - 1;
  return static_cast<uint8_t>(std::min(Value, top) * 255 / top);
}

class TPngReader {
public:
  TPngReader(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly)
      : fInput(Stream, 65536, false), fBitmap(Bitmap), fParams(Params), fProgress(Progress), fHeaderOnly(HeaderOnly) {}
  ~TPngReader() {
    if (fPng != nullptr) png_destroy_read_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr, nullptr);
  }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  // False when libpng or a callback failed.
  bool Decode();
  int64_t InputPosition() { return fInput.GetPosition(); }

private:
  static void OnError(png_structp Png, png_const_charp Message);
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnRead(png_structp Png, png_bytep Data, size_t Length);
  // Exactly Length bytes from the input; false (never an exception) otherwise.
  bool ReadInput(png_bytep Data, size_t Length) noexcept;

  // Steps without libpng calls that can fail.
  void ReadTexts();
  void ReadBackground(int BitDepth, int ColorType);
  void FillParams(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Interlace);
  bool AllowedSize(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Passes);
  TPxPixelFormat ChooseFormat(int BitDepth, int ColorType, bool Native);
  bool PrepareBuffers(int Channels, int BitDepth, int ColorType, int Passes, size_t RowBytes);
  // The destination of row Y in this pass.
  png_bytep RowTarget(int Y, int Channels, bool BitRow);
  // Moves what libpng wrote for row Y out of a buffer into the container.
  void StoreRow(int Y, int Channels, bool BitRow);
  bool StepRow();

  TPxBufferedReadStream fInput;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  bool fHeaderOnly;
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  bool fFailed = false;
  int fWidth = 0;
  int fHeight = 0;
  // Rows for RGBA output and for 1-bit palette rows: one row, or the whole
  // image when interlace passes must be merged into it.
  std::vector<uint8_t> fBuffer;
  TAllowanceHold fBufferHold;
  size_t fBufferRowBytes = 0;
  bool fWholeImageBuffer = false;
  TPxBitmap* fAlpha = nullptr;
  TRGB fTwoColors[2] = {};
};

void TPngReader::OnError(png_structp Png, png_const_charp) {
  auto* reader = static_cast<TPngReader*>(png_get_error_ptr(Png));
  reader->fFailed = true;
  SetAborting(reader->fProgress);
  png_longjmp(Png, 1);
}

bool TPngReader::ReadInput(png_bytep Data, size_t Length) noexcept {
  try {
    size_t done = 0;
    while (done < Length) {
      const int64_t got = fInput.Read(Data + done, static_cast<int64_t>(Length - done));
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TPngReader::OnRead(png_structp Png, png_bytep Data, size_t Length) {
  auto* reader = static_cast<TPngReader*>(png_get_io_ptr(Png));
  if (!reader->ReadInput(Data, Length)) png_error(Png, "Read error");
}

void TPngReader::ReadTexts() {
  fParams.fPNG_TextKeys.clear();
  fParams.fPNG_TextValues.clear();
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(fPng, fInfo, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const png_text& text = texts[i];
    // tEXt and zTXt hold Latin-1 text; iTXt (UTF-8) is not taken.
    if (text.compression != PNG_TEXT_COMPRESSION_NONE && text.compression != PNG_TEXT_COMPRESSION_zTXt) continue;
    fParams.fPNG_TextKeys.emplace_back(text.key != nullptr ? text.key : "");
    fParams.fPNG_TextValues.emplace_back(text.text != nullptr ? std::string(text.text, text.text_length) : "");
  }
}

void TPngReader::ReadBackground(int BitDepth, int ColorType) {
  png_color_16p background = nullptr;
  if (png_get_bKGD(fPng, fInfo, &background) == 0 || background == nullptr) return;
  // libpng gives a palette image's background as the entry's 8-bit colour.
  const int depth = ColorType == PNG_COLOR_TYPE_PALETTE ? 8 : BitDepth;
  fParams.fPNG_Background =
      CreateRGB(BackgroundSample(background->red, depth), BackgroundSample(background->green, depth),
                BackgroundSample(background->blue, depth));
}

void TPngReader::FillParams(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Interlace) {
  fParams.SetImageCount(1);
  fParams.fWidth = fParams.fOriginalWidth = static_cast<int>(Width);
  fParams.fHeight = fParams.fOriginalHeight = static_cast<int>(Height);
  fParams.fBitsPerSample = BitDepth;
  switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      fParams.fSamplesPerPixel = 1;
      break;
    case PNG_COLOR_TYPE_RGB:
      fParams.fSamplesPerPixel = 3;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      fParams.fSamplesPerPixel = 2;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      fParams.fSamplesPerPixel = 4;
      break;
    default:
      break;
  }
  const int dpiX = DpiFromPixelsPerMetre(png_get_x_pixels_per_meter(fPng, fInfo));
  const int dpiY = DpiFromPixelsPerMetre(png_get_y_pixels_per_meter(fPng, fInfo));
  fParams.SetDpiX(dpiX != 0 ? dpiX : DefaultDpiX);
  fParams.SetDpiY(dpiY != 0 ? dpiY : DefaultDpiY);

  fParams.FreeColorMap();
  png_colorp palette = nullptr;
  int entries = 0;
  if (ColorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(fPng, fInfo, &palette, &entries) != 0 && entries > 0) {
    TRGB* map = fParams.AllocateColorMap(entries);
    for (int i = 0; map != nullptr && i < entries; ++i)
      map[i] = CreateRGB(palette[i].red, palette[i].green, palette[i].blue);
  }
  fParams.fPNG_Interlaced = Interlace != PNG_INTERLACE_NONE;
}

bool TPngReader::AllowedSize(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Passes) {
  if (!ImageFitsInMemory(Width, Height, 24)) return false;
  int64_t available = 0;
  try {
    available = std::max<int64_t>(fInput.GetSize() - fInput.GetPosition(), 0);
  } catch (const std::exception&) {
    return false;
  }
  const int64_t rawRows = static_cast<int64_t>(Height) + (Passes > 1 ? 2 * static_cast<int64_t>(Height) : 0);
  const int64_t raw = rawRows * RawRowBytes(Width, FileChannels(ColorType), BitDepth);
  return raw <= available * kMaxInflateRatio + kInflateSlack;
}

TPxPixelFormat TPngReader::ChooseFormat(int BitDepth, int ColorType, bool Native) {
  if (BitDepth == 1 && ColorType != PNG_COLOR_TYPE_PALETTE) return px1g;
  if (Native && ColorType == PNG_COLOR_TYPE_PALETTE) return px8p;
  if (Native && ColorType == PNG_COLOR_TYPE_GRAY) return BitDepth == 16 ? px16g : px8g;
  return px24RGB;
}

bool TPngReader::PrepareBuffers(int Channels, int BitDepth, int ColorType, int Passes, size_t RowBytes) {
  const bool bitRows = BitDepth == 1 && ColorType == PNG_COLOR_TYPE_PALETTE;
  if (Channels != 4 && !bitRows) {
    // libpng writes straight into the container rows.
    return RowBytes <= static_cast<size_t>(fBitmap.GetRowLen());
  }
  if (bitRows) {
    for (int i = 0; i < 2; ++i) {
      fTwoColors[i] = i < fParams.ColorMapCount() ? fParams.ColorMap()[i] : TRGB{};
    }
  }
  fBufferRowBytes = std::max(RowBytes, bitRows ? static_cast<size_t>(fWidth / 8 + 1) : size_t{0});
  fWholeImageBuffer = Passes > 1;
  const size_t rows = fWholeImageBuffer ? static_cast<size_t>(fHeight) : 1;
  // The picture being read holds the buffer beside its container.
  if (!fBufferHold.Hold(static_cast<int64_t>(fBufferRowBytes * rows))) return false;
  fBuffer.assign(fBufferRowBytes * rows, 0);
  if (Channels == 4) {
    fAlpha = fBitmap.GetAlphaChannel();
    if (fAlpha == nullptr || fAlpha->IsEmpty()) return false;
    fAlpha->SetFull(false);
  }
  return true;
}

png_bytep TPngReader::RowTarget(int Y, int Channels, bool BitRow) {
  if (Channels != 4 && !BitRow) return fBitmap.GetScanline(Y);
  return fBuffer.data() + (fWholeImageBuffer ? static_cast<size_t>(Y) * fBufferRowBytes : 0);
}

void TPngReader::StoreRow(int Y, int Channels, bool BitRow) {
  if (Channels != 4 && !BitRow) return;
  const uint8_t* source = RowTarget(Y, Channels, BitRow);
  uint8_t* row = fBitmap.GetScanline(Y);
  if (BitRow) {
    for (int x = 0; x < fWidth; ++x) {
      const TRGB color = fTwoColors[(source[x >> 3] >> (7 - (x & 7))) & 1];
      std::memcpy(row + 3 * static_cast<size_t>(x), &color, 3);
    }
    return;
  }
  uint8_t* alpha = fAlpha->GetScanline(Y);
  for (int x = 0; x < fWidth; ++x) {
    row[0] = source[0];
    row[1] = source[1];
    row[2] = source[2];
    alpha[x] = source[3];
    row += 3;
    source += 4;
  }
}

bool TPngReader::StepRow() {
  StepProgress(fProgress);
  return !IsAborting(fProgress);
}

bool TPngReader::Decode() {
  fPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &TPngReader::OnError, &TPngReader::OnWarning);
  if (fPng == nullptr) return false;
  fInfo = png_create_info_struct(fPng);
  if (fInfo == nullptr) return false;
  if (setjmp(png_jmpbuf(fPng))) return false;

  png_set_read_fn(fPng, this, &TPngReader::OnRead);
  png_read_info(fPng, fInfo);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(fPng, fInfo, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  ReadTexts();
  ReadBackground(bitDepth, colorType);

  const bool native = fParams.IsNativePixelFormat && (bitDepth == 8 || bitDepth == 16) &&
                      (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY);
  const bool gray = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (native) {
    if (bitDepth == 16) png_set_swap(fPng);
  } else if (bitDepth > 1) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(fPng);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(fPng);
    if (bitDepth == 16) png_set_strip_16(fPng);
    if (bitDepth < 8) png_set_packing(fPng);
    if (gray) png_set_gray_to_rgb(fPng);
    png_set_bgr(fPng);
    if (png_get_valid(fPng, fInfo, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(fPng);
  }
  const int passes = png_set_interlace_handling(fPng);
  png_read_update_info(fPng, fInfo);
  FillParams(width, height, bitDepth, colorType, interlace);
  if (fHeaderOnly) return true;

  if (!AllowedSize(width, height, bitDepth, colorType, passes)) return false;
  fWidth = static_cast<int>(width);
  fHeight = static_cast<int>(height);
  const TPxPixelFormat format = ChooseFormat(bitDepth, colorType, native);
  if (!fBitmap.Allocate(fWidth, fHeight, format)) return false;
  if (format == px8p) {
    fBitmap.SetPaletteUsed(1 << bitDepth);
    for (int i = 0; i < fParams.ColorMapCount() && i < 256; ++i) fBitmap.SetPaletteColor(i, fParams.ColorMap()[i]);
  }
  const int channels = png_get_channels(fPng, fInfo);
  const bool bitRows = bitDepth == 1 && colorType == PNG_COLOR_TYPE_PALETTE;
  if (!PrepareBuffers(channels, bitDepth, colorType, passes, png_get_rowbytes(fPng, fInfo))) return false;
  // Each pass goes over every row.
  if (!SpendLoadWork(int64_t{passes} * fHeight * fWidth)) return false;

  BeginProgressSteps(fProgress, fHeight * passes);
  for (int pass = 0; pass < passes; ++pass) {
    fProgress.LastReported = -1;
    for (int y = 0; y < fHeight; ++y) {
      png_read_row(fPng, RowTarget(y, channels, bitRows), nullptr);
      StoreRow(y, channels, bitRows);
      if (!StepRow()) return true;
    }
  }
  fBuffer = {};
  fBufferHold.Release();
  png_read_end(fPng, nullptr);
  return true;
}

}  // namespace

void ReadPngStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly) {
  try {
    TPngReader reader(Stream, Bitmap, Params, Progress, HeaderOnly);
    if (!reader.Decode()) SetAborting(Progress);
    // The read-ahead may have gone past the PNG's end; put the stream just
    // after what was decoded.
    Stream.Seek(reader.InputPosition(), folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
