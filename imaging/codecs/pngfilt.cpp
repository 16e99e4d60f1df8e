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
//
// Everything the read holds is taken from the picture's allowance while it
// lives and counted in what the header read says the read holds: each
// block libpng allocates, the texts, the rows. The text chunks are handed
// to the reader as libpng reads them, so that their text is inflated here,
// a step at a time, each step weighed before it is made and spent as work
// of the picture.
#include "imaging/codecs/pngfilt.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"

namespace folio::imaging {
namespace {

// Deflate expands at most 1032 times. A file whose raw rows (with the
// filter bytes of every pass row) could not come from its size is refused
// before anything is allocated for it.
constexpr int64_t kMaxInflateRatio = 1100;
constexpr int64_t kInflateSlack = 1 << 16;
// libpng's largest allocation beside a chunk's data: two rows of the widest
// picture it takes (1,000,000 pixels of 8 bytes), with room to spare.
constexpr int64_t kLibraryAllocationBytes = int64_t{24} << 20;
// The read-ahead over the stream.
constexpr int64_t kInputBufferBytes = 65536;
// What libpng allocates when it starts on the rows, after the header: its
// inflater's state (zlib's, 7160 bytes on 64-bit systems) and window, of
// the size the image data's zlib header gives (32 KiB at the most), and
// its buffer of image data, up to 8 KiB of the first IDAT chunk.
constexpr int64_t kInflaterStateBytes = 7168;
constexpr int64_t kLargestWindowBytes = 32768;
constexpr int64_t kImageDataBufferBytes = 8192;
// Each block libpng allocates carries its size in front of it.
constexpr size_t kBlockHeader = alignof(std::max_align_t);
// Text is inflated this many bytes a step, beside zlib's state and window.
constexpr size_t kTextStep = size_t{64} << 10;
constexpr int64_t kTextInflaterBytes = int64_t{kTextStep} + (int64_t{48} << 10);
// Inflating a byte of text is work as reading one is (kWorkPerByteRead),
// spent each time: the text is inflated twice, once to learn its size
// (without its checksum) and once into the text. One text of the largest
// libpng takes, inflated twice, is the cost of any PNG (as its base is): a
// small picture may carry a text that packs far better than its pixels
// (a long comment, an XMP packet's padding); only the texts past that are
// work of the picture.
// libpng's limits on text, kept: a zTXt chunk's text inflated to more than
// its chunk size limit, less the keyword and its two bytes and the
// terminating zero, is dropped, and so are the text chunks past the
// number libpng keeps.
constexpr png_alloc_size_t kDefaultChunkLimit = 8'000'000;
constexpr int kMaxKeywordLength = 79;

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

// Data start with a zlib header that inflateInit takes: deflate with a
// window of at most 32 KiB, no preset dictionary, its check bits right.
bool IsZlibHeader(const uint8_t* Data, size_t Size) {
  if (Size < 2) return false;
  const unsigned method = Data[0];
  const unsigned flags = Data[1];
  return (method & 0x0F) == Z_DEFLATED && (method >> 4) <= 7 && (flags & 0x20) == 0 &&
         ((method << 8) | flags) % 31 == 0;
}

// What inflating a zTXt chunk's text came to.
enum class TTextInflation { tiDone, tiUnusable, tiRefused };

class TPngReader {
public:
  TPngReader(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly)
      : fInput(Stream, kInputBufferBytes, false),
        fBitmap(Bitmap),
        fParams(Params),
        fProgress(Progress),
        fHeaderOnly(HeaderOnly),
        fAllowance(CurrentLoadAllowance()) {}
  ~TPngReader() {
    if (fPng != nullptr) png_destroy_read_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr, nullptr);
    Give(fTextBytes + fInputBytes);
  }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  // False when libpng or a callback failed, or the allowance refused the read.
  bool Decode();
  int64_t InputPosition() { return fInput.GetPosition(); }

private:
  static void OnError(png_structp Png, png_const_charp Message);
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnRead(png_structp Png, png_bytep Data, size_t Length);
  // libpng's allocations, each held from the allowance while it lives: a
  // chunk's data it allocates at the size the chunk claims, before reading
  // them, so none may pass what the file holds (or what libpng's rows need
  // at the most, whichever is larger); nullptr makes libpng skip the chunk
  // or fail.
  static png_voidp OnAllocate(png_structp Png, png_alloc_size_t Size);
  static void OnFree(png_structp Png, png_voidp Block);
  // The text chunks (tEXt, zTXt, iTXt) libpng reads before the image data,
  // and the chunks it does not know, handed over as they come; 1 when taken
  // or passed over, -1 (libpng then fails) for an unknown critical chunk,
  // text before the header and text the allowance refuses.
  static int OnChunk(png_structp Png, png_unknown_chunkp Chunk);
  // Exactly Length bytes from the input; false (never an exception) otherwise.
  bool ReadInput(png_bytep Data, size_t Length) noexcept;

  // Takes Bytes from the allowance (noting the refusal) and counts them in
  // what the read holds; Give returns them.
  bool Take(int64_t Bytes) noexcept;
  void Give(int64_t Bytes) noexcept;
  // A tEXt chunk's text up to its first zero byte, a zTXt chunk's text
  // inflated, into the parameters' texts in file order; an iTXt chunk (its
  // text is UTF-8) is not taken. False when the allowance refuses it.
  bool TakeText(const png_unknown_chunk& Chunk) noexcept;
  TTextInflation InflateText(const uint8_t* Data, size_t Size, size_t Limit, std::string& Text);

  // What libpng allocates to inflate the rows, read from the first IDAT
  // chunk's length and its data's zlib header (the input is at that data,
  // and stays there).
  int64_t RowInflaterBytes();

  // Steps without libpng calls that can fail.
  void ReadBackground(int BitDepth, int ColorType);
  void FillParams(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Interlace);
  bool AllowedSize(png_uint_32 Width, png_uint_32 Height, int BitDepth, int ColorType, int Passes);
  TPxPixelFormat ChooseFormat(int BitDepth, int ColorType, bool Native);
  // The bytes of the row buffer: one row of libpng's output where the
  // container cannot take its rows as they come (four channels, or 1-bit
  // palette rows), else none.
  static int64_t RowBufferBytes(int Width, bool Buffered, bool BitRows, size_t RowBytes);
  // What decoding holds beside what the header's read holds: the container
  // in Format, its alpha channel with four channels, the row buffer.
  static int64_t PixelBytes(int Width, int Height, TPxPixelFormat Format, int Channels, int64_t RowBufferBytes);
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
  // The picture's allowance (nullptr: none); what the read holds in it
  // (libpng's blocks, the texts, the read-ahead), now and at the most, and
  // whether it refused something.
  std::shared_ptr<TLoadAllowance> fAllowance;
  int64_t fHeld = 0;
  int64_t fPeak = 0;
  bool fRefused = false;
  int64_t fInputBytes = 0;
  int64_t fTextBytes = 0;
  int fTextChunks = 0;
  // The work of the picture while its header is read, where the caller's
  // thread has no allowance.
  std::optional<TPictureWorkScope> fTextWork;
  // The work of text inflated that no picture pays (kDefaultChunkLimit).
  int64_t fFreeTextWork = 0;
  int fWidth = 0;
  int fHeight = 0;
  // One row of RGBA output or of 1-bit palette rows, which StoreRow moves
  // into the container; empty where libpng writes into the container.
  std::vector<uint8_t> fBuffer;
  TAllowanceHold fBufferHold;
  // The read's base (the component, the file of the machine's memory, its
  // bookkeeping; libpng reads through its own buffer), held while it reads.
  TAllowanceHold fBaseHold;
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

bool TPngReader::Take(int64_t Bytes) noexcept {
  try {
    if (fAllowance && !fAllowance->Take(Bytes)) {
      fRefused = true;
      return false;
    }
  } catch (...) {
    return false;
  }
  fHeld += Bytes;
  fPeak = std::max(fPeak, fHeld);
  return true;
}

void TPngReader::Give(int64_t Bytes) noexcept {
  if (fAllowance) fAllowance->Give(Bytes);
  fHeld -= Bytes;
}

png_voidp TPngReader::OnAllocate(png_structp Png, png_alloc_size_t Size) {
  auto* reader = static_cast<TPngReader*>(png_get_mem_ptr(Png));
  if (Size > static_cast<png_alloc_size_t>(reader->fLargestAllocation)) return nullptr;
  const auto bytes = static_cast<int64_t>(Size + kBlockHeader);
  if (!reader->Take(bytes)) return nullptr;
  void* block = std::malloc(static_cast<size_t>(bytes));
  if (block == nullptr) {
    reader->Give(bytes);
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  return static_cast<uint8_t*>(block) + kBlockHeader;
}

void TPngReader::OnFree(png_structp Png, png_voidp Block) {
  if (Block == nullptr) return;
  auto* reader = static_cast<TPngReader*>(png_get_mem_ptr(Png));
  void* start = static_cast<uint8_t*>(Block) - kBlockHeader;
  int64_t bytes = 0;
  std::memcpy(&bytes, start, sizeof bytes);
  reader->Give(bytes);
  std::free(start);
}

int TPngReader::OnChunk(png_structp Png, png_unknown_chunkp Chunk) {
  auto* reader = static_cast<TPngReader*>(png_get_user_chunk_ptr(Png));
  // A chunk libpng does not know is passed over as libpng passes it over,
  // or, when it is critical, fails the read.
  const bool text = std::memcmp(Chunk->name, "tEXt", 4) == 0 || std::memcmp(Chunk->name, "zTXt", 4) == 0 ||
                    std::memcmp(Chunk->name, "iTXt", 4) == 0;
  if (!text) return (Chunk->name[0] & 0x20) != 0 ? 1 : -1;
  // Like libpng, no text before the header.
  if (png_get_image_width(reader->fPng, reader->fInfo) == 0) return -1;
  return reader->TakeText(*Chunk) ? 1 : -1;
}

bool TPngReader::TakeText(const png_unknown_chunk& Chunk) noexcept {
  try {
    const bool compressed = std::memcmp(Chunk.name, "zTXt", 4) == 0;
    const bool plain = std::memcmp(Chunk.name, "tEXt", 4) == 0;
    // libpng keeps the text chunks until two short of its cache's size.
    if (const png_uint_32 cache = png_get_chunk_cache_max(fPng); cache != 0 && ++fTextChunks > int64_t{cache} - 2)
      return true;
    if (!compressed && !plain) return true;
    const char* bytes = reinterpret_cast<const char*>(Chunk.data);
    const size_t size = Chunk.data != nullptr ? Chunk.size : 0;
    const size_t keyLength = static_cast<size_t>(std::find(bytes, bytes + size, '\0') - bytes);
    std::string text;
    if (plain) {
      const size_t from = std::min(keyLength + 1, size);
      text.assign(bytes + from, std::find(bytes + from, bytes + size, '\0'));
      if (!Take(static_cast<int64_t>(keyLength + text.size()))) return false;
    } else {
      // A keyword of 1 to 79 bytes, its zero, compression method 0 and data.
      if (keyLength < 1 || keyLength > kMaxKeywordLength || keyLength + 3 > size || Chunk.data[keyLength + 1] != 0)
        return true;
      const png_alloc_size_t chunkLimit = png_get_chunk_malloc_max(fPng);
      const size_t room = static_cast<size_t>(chunkLimit != 0 ? chunkLimit : kDefaultChunkLimit);
      const size_t limit = room > keyLength + 3 ? room - keyLength - 3 : 0;
      switch (InflateText(Chunk.data + keyLength + 2, size - keyLength - 2, limit, text)) {
        case TTextInflation::tiDone:
          break;
        case TTextInflation::tiUnusable:
          return true;
        case TTextInflation::tiRefused:
          return false;
      }
      if (!Take(static_cast<int64_t>(keyLength))) {
        Give(static_cast<int64_t>(text.size()));
        return false;
      }
    }
    // The key and the text as the code page spells them, held beside the
    // bytes until those go.
    const int64_t held = static_cast<int64_t>(keyLength + text.size());
    const int64_t wide = static_cast<int64_t>(sizeof(char16_t) * (keyLength + 1 + text.size() + 1));
    if (!Take(wide)) {
      Give(held);
      return false;
    }
    fParams.fPNG_TextKeys.push_back(folio::AnsiToWide(std::string(bytes, keyLength)));
    fParams.fPNG_TextValues.push_back(folio::AnsiToWide(text));
    Give(held);
    fTextBytes += wide;
    return true;
  } catch (...) {
    return false;
  }
}

TTextInflation TPngReader::InflateText(const uint8_t* Data, size_t Size, size_t Limit, std::string& Text) {
  // Twice: once to learn the text's size, then into the text, held at its
  // size; each byte made is work. Nothing but zlib's state and a step's
  // buffer is held beside the text.
  if (!Take(kTextInflaterBytes)) return TTextInflation::tiRefused;
  const std::unique_ptr<char[]> counted = std::make_unique_for_overwrite<char[]>(kTextStep);
  // Into Out, of Room bytes, or, without Out, into the step buffer, only
  // counted; Made: the bytes made.
  // The count goes through the deflate data alone, after the zlib header
  // is checked by hand: the checksum over the text, which costs near as
  // much as inflating it, is checked once, as the text is made.
  const auto inflateInto = [&](char* Out, size_t Room, size_t& Made) {
    z_stream zip{};
    zip.next_in = const_cast<Bytef*>(Data);
    zip.avail_in = static_cast<uInt>(std::min<size_t>(Size, UINT32_MAX));
    if (Out == nullptr) {
      if (!IsZlibHeader(Data, Size)) return TTextInflation::tiUnusable;
      zip.next_in += 2;
      zip.avail_in -= 2;
    }
    if ((Out != nullptr ? inflateInit(&zip) : inflateInit2(&zip, -MAX_WBITS)) != Z_OK)
      return TTextInflation::tiUnusable;
    TTextInflation result = TTextInflation::tiUnusable;
    Made = 0;
    for (;;) {
      const size_t step = Out != nullptr ? std::min(kTextStep, Room - Made) : kTextStep;
      zip.next_out = reinterpret_cast<Bytef*>(Out != nullptr ? Out + Made : counted.get());
      zip.avail_out = static_cast<uInt>(step);
      const int status = inflate(&zip, Z_NO_FLUSH);
      const size_t got = step - zip.avail_out;
      Made += got;
      const int64_t work = static_cast<int64_t>(got) * kWorkPerByteRead;
      const int64_t unpaid = std::min(work, fFreeTextWork);
      fFreeTextWork -= unpaid;
      if (!SpendLoadWork(work - unpaid)) {
        fRefused = true;
        result = TTextInflation::tiRefused;
        break;
      }
      if (status == Z_STREAM_END && Made <= Limit) {
        result = TTextInflation::tiDone;
        break;
      }
      // Longer than libpng takes, damaged or cut short: the chunk is
      // dropped, as libpng drops it.
      if (Made > Limit || status != Z_OK) break;
    }
    inflateEnd(&zip);
    return result;
  };
  size_t size = 0;
  TTextInflation result = inflateInto(nullptr, 0, size);
  // A byte of room past the text lets the stream's end be read.
  if (result == TTextInflation::tiDone && !Take(static_cast<int64_t>(size) + 1)) result = TTextInflation::tiRefused;
  if (result == TTextInflation::tiDone) {
    Text.resize(size + 1);
    size_t made = 0;
    result = inflateInto(Text.data(), size + 1, made);
    if (result == TTextInflation::tiDone && made == size) {
      Text.resize(size);
      Give(1);
    } else {
      Give(static_cast<int64_t>(size) + 1);
      if (result == TTextInflation::tiDone) result = TTextInflation::tiUnusable;
    }
  }
  Give(kTextInflaterBytes);
  if (result != TTextInflation::tiDone) Text.clear();
  return result;
}

void TPngReader::OnRead(png_structp Png, png_bytep Data, size_t Length) {
  auto* reader = static_cast<TPngReader*>(png_get_io_ptr(Png));
  if (!reader->ReadInput(Data, Length)) png_error(Png, "Read error");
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

int64_t TPngReader::RowInflaterBytes() {
  const int64_t data = fInput.GetPosition();
  uint8_t head[10] = {};  // the chunk's length and type, the zlib header
  fInput.Seek(data - 8, folio::TSeekOrigin::soBeginning);
  const bool read = fInput.Read(head, sizeof head) == static_cast<int64_t>(sizeof head);
  fInput.Seek(data, folio::TSeekOrigin::soBeginning);
  // (A chunk too short for the header, or empty, tells nothing: the rows
  // may start in the next one.)
  const int64_t length = read ? LoadBE32(head) : 0;
  int64_t window = kLargestWindowBytes;
  if (length >= 2 && (head[8] & 0x0F) == 8 && (head[8] >> 4) <= 7 && (head[8] * 256 + head[9]) % 31 == 0)
    window = int64_t{1} << ((head[8] >> 4) + 8);
  const int64_t buffer = length > 0 ? std::min(length, kImageDataBufferBytes) : kImageDataBufferBytes;
  return kInflaterStateBytes + window + buffer + 3 * static_cast<int64_t>(kBlockHeader);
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

int64_t TPngReader::PixelBytes(int Width, int Height, TPxPixelFormat Format, int Channels, int64_t RowBufferBytes) {
  const int64_t alpha = Channels == 4 ? ContainerBytes(Width, Height, px8g) : 0;
  return AddBytes(AddBytes(ContainerBytes(Width, Height, Format), alpha), RowBufferBytes);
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
  int64_t available = 0;
  try {
    available = fInput.GetSize() - fInput.GetPosition();
  } catch (const std::exception&) {
    return false;
  }
  fLargestAllocation = std::max(available, kLibraryAllocationBytes);
  if (!Take(kInputBufferBytes)) return false;
  fInputBytes = kInputBufferBytes;
  fParams.fPNG_TextKeys.clear();
  fParams.fPNG_TextValues.clear();
  // Text inflated is work of the picture; where the caller gives no
  // allowance, that of a picture of the file's bytes bounds it.
  fTextWork.emplace(0, available);
  fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, &TPngReader::OnError, &TPngReader::OnWarning, this,
                                  &TPngReader::OnAllocate, &TPngReader::OnFree);
  if (fPng == nullptr) return false;
  const png_alloc_size_t chunkLimit = png_get_chunk_malloc_max(fPng);
  fFreeTextWork = 2 * kWorkPerByteRead * static_cast<int64_t>(chunkLimit != 0 ? chunkLimit : kDefaultChunkLimit);
  fInfo = png_create_info_struct(fPng);
  if (fInfo == nullptr) return false;
  if (setjmp(png_jmpbuf(fPng))) return false;

  png_set_read_fn(fPng, this, &TPngReader::OnRead);
  static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(fPng, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_set_read_user_chunk_fn(fPng, this, &TPngReader::OnChunk);
  png_read_info(fPng, fInfo);
  fTextWork.reset();
  if (fRefused) return false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(fPng, fInfo, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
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
  png_read_update_info(fPng, fInfo);
  if (fRefused) return false;
  FillParams(width, height, bitDepth, colorType, interlace);
  const int channels = png_get_channels(fPng, fInfo);
  if ((channels == 4) != fourChannels) return false;
  const size_t rowBytes = png_get_rowbytes(fPng, fInfo);
  const TPxPixelFormat format = ChooseFormat(bitDepth, colorType, native);
  fParams.fLoadPixelFormat = format;
  // The most the header's read held at once, or what it holds now with the
  // rows' inflater and the picture beside it, whichever is more.
  fParams.fLoadBytes =
      AddBytes(UnbufferedReadBaseBytes(),
               std::max(fPeak, AddBytes(fHeld + RowInflaterBytes(),
                                        PixelBytes(static_cast<int>(width), static_cast<int>(height), format, channels,
                                                   RowBufferBytes(static_cast<int>(width), fourChannels || bitRows,
                                                                  bitRows, rowBytes)))));
  if (fHeaderOnly) return true;
  if (!fBaseHold.Hold(UnbufferedReadBaseBytes())) return false;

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
  // The chunks after the image data are passed over, none read into memory:
  // no text of theirs is taken.
  png_set_read_user_chunk_fn(fPng, nullptr, nullptr);
  png_set_keep_unknown_chunks(fPng, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_end(fPng, nullptr);
  return !fRefused;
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
