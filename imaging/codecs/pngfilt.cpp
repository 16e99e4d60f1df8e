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
#include <cstdlib>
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

// Deflate expands at most 1032 times. A file whose raw rows (with the
// filter bytes of every pass row) could not come from its size is refused
// before anything is allocated for it.
constexpr int64_t kMaxInflateRatio = 1100;
constexpr int64_t kInflateSlack = 1 << 16;
// libpng's largest allocation beside a chunk's data: two rows of the widest
// picture it takes (1,000,000 pixels of 8 bytes) or its limit of
// decompressed text (8,000,000 bytes), with room to spare.
constexpr int64_t kLibraryAllocationBytes = int64_t{24} << 20;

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

// What libpng allocates for the rows of a picture Width pixels wide: the row
// being read and the one before it (for the filters), each at most 8 bytes
// a pixel (16-bit RGBA, the widest any transformation makes), and its
// inflate state and read buffer.
int64_t LibraryRowBytes(int64_t Width) {
  return AddBytes(MultiplyBytes(2, AddBytes(MultiplyBytes(Width, 8), 64)), 65536);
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
  // libpng's allocations: a chunk's data it allocates at the size the chunk
  // claims, before reading them, so none may pass what the file holds (or
  // what libpng's rows and decompressed text need at the most, whichever
  // is larger); nullptr makes libpng skip the chunk or fail.
  static png_voidp OnAllocate(png_structp Png, png_alloc_size_t Size);
  static void OnFree(png_structp, png_voidp Block) { std::free(Block); }
  // Exactly Length bytes from the input; false (never an exception) otherwise.
  bool ReadInput(png_bytep Data, size_t Length) noexcept;

  // Steps without libpng calls that can fail.
  void ReadTexts();
  void ReadBackground(int BitDepth, int ColorType);
  void FillParams(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Interlace);
  bool AllowedSize(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Passes);
  TPxPixelFormat ChooseFormat(int BitDepth, int ColorType, bool Native);
  // The bytes of the row buffer: one row of libpng's output where the
  // container cannot take its rows as they come (four channels, or 1-bit
  // palette rows), else none.
  static int64_t RowBufferBytes(int Width, bool Buffered, bool BitRows, size_t RowBytes);
  // What decoding holds: the container in Format, its alpha channel with
  // four channels, the row buffer and libpng's rows.
  static int64_t LoadBytes(int Width, int Height, TPxPixelFormat Format, int Channels, int64_t RowBufferBytes);
  bool PrepareBuffers(int Channels, bool BitRows, size_t RowBytes);
  // The destination of the rows libpng gives.
  png_bytep RowTarget(int Y);
  // Moves what libpng wrote into the row buffer to Count pixels of row Y,
  // from column First every Step columns (a pass of an interlaced picture
  // is a picture of its own, of every Step-th column).
  void StoreRow(int Y, int First, int Step, int Count);
  bool StepRow();

  TPxBufferedReadStream fInput;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  bool fHeaderOnly;
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  int64_t fLargestAllocation = 0;
  bool fFailed = false;
  int fWidth = 0;
  int fHeight = 0;
  // One row of RGBA output or of 1-bit palette rows, which StoreRow moves
  // into the container; empty where libpng writes into the container.
  std::vector<uint8_t> fBuffer;
  TAllowanceHold fBufferHold;
  // libpng's own rows, weighed before it allocates them.
  TAllowanceHold fLibraryHold;
  bool fBitRows = false;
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

png_voidp TPngReader::OnAllocate(png_structp Png, png_alloc_size_t Size) {
  const auto* reader = static_cast<const TPngReader*>(png_get_mem_ptr(Png));
  if (Size > static_cast<png_alloc_size_t>(reader->fLargestAllocation)) return nullptr;
  return std::malloc(Size);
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
  // The raw rows of each pass: a pass of an interlaced picture is a
  // picture of its own, every row with its filter byte.
  int64_t raw = 0;
  for (int pass = 0; pass < Passes; ++pass) {
    const int64_t columns = Passes > 1 ? PNG_PASS_COLS(Width, pass) : Width;
    const int64_t rows = Passes > 1 ? PNG_PASS_ROWS(Height, pass) : Height;
    if (columns > 0) raw += rows * RawRowBytes(columns, FileChannels(ColorType), BitDepth);
  }
  return raw <= available * kMaxInflateRatio + kInflateSlack;
}

TPxPixelFormat TPngReader::ChooseFormat(int BitDepth, int ColorType, bool Native) {
  if (BitDepth == 1 && ColorType != PNG_COLOR_TYPE_PALETTE) return px1g;
  if (Native && ColorType == PNG_COLOR_TYPE_PALETTE) return px8p;
  if (Native && ColorType == PNG_COLOR_TYPE_GRAY) return BitDepth == 16 ? px16g : px8g;
  return px24RGB;
}

int64_t TPngReader::RowBufferBytes(int Width, bool Buffered, bool BitRows, size_t RowBytes) {
  if (!Buffered) return 0;
  return std::max<int64_t>(static_cast<int64_t>(RowBytes), BitRows ? Width / 8 + 1 : 0);
}

int64_t TPngReader::LoadBytes(int Width, int Height, TPxPixelFormat Format, int Channels, int64_t RowBufferBytes) {
  const int64_t alpha = Channels == 4 ? ContainerBytes(Width, Height, px8g) : 0;
  return AddBytes(AddBytes(ContainerBytes(Width, Height, Format), alpha),
                  AddBytes(RowBufferBytes, LibraryRowBytes(Width)));
}

bool TPngReader::PrepareBuffers(int Channels, bool BitRows, size_t RowBytes) {
  fBitRows = BitRows;
  const int64_t bufferBytes = RowBufferBytes(fWidth, Channels == 4 || BitRows, BitRows, RowBytes);
  if (bufferBytes == 0) {
    // libpng writes straight into the container rows.
    return RowBytes <= static_cast<size_t>(fBitmap.GetRowLen());
  }
  if (BitRows) {
    for (int i = 0; i < 2; ++i) {
      fTwoColors[i] = i < fParams.ColorMapCount() ? fParams.ColorMap()[i] : TRGB{};
    }
  }
  // The picture being read holds the buffer beside its container.
  if (!fBufferHold.Hold(bufferBytes)) return false;
  fBuffer.assign(static_cast<size_t>(bufferBytes), 0);
  if (Channels == 4) {
    fAlpha = fBitmap.GetAlphaChannel();
    if (fAlpha == nullptr || fAlpha->IsEmpty()) return false;
    fAlpha->SetFull(false);
  }
  return true;
}

png_bytep TPngReader::RowTarget(int Y) { return fBuffer.empty() ? fBitmap.GetScanline(Y) : fBuffer.data(); }

void TPngReader::StoreRow(int Y, int First, int Step, int Count) {
  if (fBuffer.empty()) return;
  const uint8_t* source = fBuffer.data();
  uint8_t* row = fBitmap.GetScanline(Y) + 3 * static_cast<size_t>(First);
  const size_t rowStep = 3 * static_cast<size_t>(Step);
  if (fBitRows) {
    for (int i = 0; i < Count; ++i, row += rowStep) {
      const TRGB color = fTwoColors[(source[i >> 3] >> (7 - (i & 7))) & 1];
      std::memcpy(row, &color, 3);
    }
    return;
  }
  uint8_t* alpha = fAlpha->GetScanline(Y) + First;
  for (int i = 0; i < Count; ++i, row += rowStep, alpha += Step, source += 4) {
    row[0] = source[0];
    row[1] = source[1];
    row[2] = source[2];
    *alpha = source[3];
  }
}

bool TPngReader::StepRow() {
  StepProgress(fProgress);
  return !IsAborting(fProgress);
}

bool TPngReader::Decode() {
  try {
    fLargestAllocation = std::max(fInput.GetSize() - fInput.GetPosition(), kLibraryAllocationBytes);
  } catch (const std::exception&) {
    return false;
  }
  fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, &TPngReader::OnError, &TPngReader::OnWarning, this,
                                  &TPngReader::OnAllocate, &TPngReader::OnFree);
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
  // Rows that go through the row buffer: four channels (their alpha goes
  // to the container's alpha channel) and 1-bit palette rows. The passes
  // of such an interlaced picture are read as the pictures they are and
  // placed pixel by pixel; libpng merges the passes of the others into the
  // container's rows itself.
  const bool bitRows = bitDepth == 1 && colorType == PNG_COLOR_TYPE_PALETTE;
  const bool fourChannels = !native && bitDepth > 1 &&
                            ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(fPng, fInfo, PNG_INFO_tRNS) != 0);
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  const bool ownPasses = interlaced && (fourChannels || bitRows);
  const int passes = ownPasses ? PNG_INTERLACE_ADAM7_PASSES : png_set_interlace_handling(fPng);
  // libpng allocates its rows as it takes the transformations.
  if (!fLibraryHold.Hold(LibraryRowBytes(width))) return false;
  png_read_update_info(fPng, fInfo);
  FillParams(width, height, bitDepth, colorType, interlace);
  const int channels = png_get_channels(fPng, fInfo);
  if ((channels == 4) != fourChannels) return false;
  const size_t rowBytes = png_get_rowbytes(fPng, fInfo);
  const TPxPixelFormat format = ChooseFormat(bitDepth, colorType, native);
  fParams.fLoadPixelFormat = format;
  fParams.fLoadBytes = LoadBytes(static_cast<int>(width), static_cast<int>(height), format, channels,
                                 RowBufferBytes(static_cast<int>(width), fourChannels || bitRows, bitRows, rowBytes));
  if (fHeaderOnly) return true;

  if (!AllowedSize(width, height, bitDepth, colorType, passes)) return false;
  fWidth = static_cast<int>(width);
  fHeight = static_cast<int>(height);
  if (!fBitmap.Allocate(fWidth, fHeight, format)) return false;
  if (format == px8p) {
    fBitmap.SetPaletteUsed(1 << bitDepth);
    for (int i = 0; i < fParams.ColorMapCount() && i < 256; ++i) fBitmap.SetPaletteColor(i, fParams.ColorMap()[i]);
  }
  if (!PrepareBuffers(channels, bitRows, rowBytes)) return false;
  // The passes of an interlaced picture hold its pixels once between them.
  if (!SpendLoadWork(int64_t{fHeight} * fWidth)) return false;

  BeginProgressSteps(fProgress, fHeight * passes);
  for (int pass = 0; pass < passes; ++pass) {
    fProgress.LastReported = -1;
    // libpng leaves out a pass without columns.
    const int columns = ownPasses ? static_cast<int>(PNG_PASS_COLS(width, pass)) : fWidth;
    for (int y = 0; y < fHeight; ++y) {
      if (columns > 0 && (!ownPasses || PNG_ROW_IN_INTERLACE_PASS(y, pass))) {
        png_read_row(fPng, RowTarget(y), nullptr);
        if (ownPasses)
          StoreRow(y, PNG_PASS_START_COL(pass), 1 << PNG_PASS_COL_SHIFT(pass), columns);
        else
          StoreRow(y, 0, 1, fWidth);
      }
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
