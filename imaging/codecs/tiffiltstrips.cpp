// TIFF strip decoding: the strips, tiles and separate sample planes of a
// page, each row decompressed, its predictor undone and its samples
// unpacked before the row writer puts it into the container; JPEG strips
// and old-style JPEG pages through the JPEG reader.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// No real row comes near this; a larger one is a damaged or hostile file.
constexpr int64_t kMaxRowBytes = int64_t{1} << 26;

int64_t StreamSize(folio::TStream& Stream) { return std::max<int64_t>(Stream.GetSize(), 0); }

// Up to Count bytes at Position; fewer where the stream ends. The bytes
// are work of the picture being read; a refusal sets the abort flag.
std::vector<uint8_t> ReadBlock(folio::TStream& Stream, int64_t Position, int64_t Count, TProgressRec& Progress) {
  const int64_t size = StreamSize(Stream);
  if (Position < 0 || Position >= size || Count <= 0) return {};
  Count = std::min(Count, size - Position);
  if (!SpendTiffReadWork(Count)) {
    SetAborting(Progress);
    return {};
  }
  std::vector<uint8_t> block(static_cast<size_t>(Count));
  Stream.Seek(Position, folio::TSeekOrigin::soBeginning);
  const int64_t got = std::max<int64_t>(Stream.Read(block.data(), Count), 0);
  block.resize(static_cast<size_t>(got));
  return block;
}

// Holds Bytes of stored data just read, from the allowance of the picture
// being read, for as long as Hold lives; a refusal ends the decoding.
bool HoldStored(TAllowanceHold& Hold, int64_t Bytes, TProgressRec& Progress) {
  if (Hold.Hold(Bytes)) return true;
  SetAborting(Progress);
  return false;
}

int64_t BytesOf(const std::vector<std::vector<uint8_t>>& Blocks) {
  int64_t bytes = 0;
  for (const std::vector<uint8_t>& block : Blocks) bytes += static_cast<int64_t>(block.size());
  return bytes;
}

int64_t ValueAt(const std::vector<int64_t>& Values, size_t Index) { return Index < Values.size() ? Values[Index] : 0; }

bool IsCcitt(int Compression) {
  return Compression == kTiffCompressionCcittRle || Compression == kTiffCompressionCcittT4 ||
         Compression == kTiffCompressionCcittT6;
}

// Decompresses the rows of one strip, tile or plane.
class TTiffRowDecoder {
public:
  // Data (Length bytes) stays the caller's and may be changed in place
  // (bit reversal, byte swapping). RowBytes: the stored bytes of one row.
  TTiffRowDecoder(const TTIFFVars& Vars, uint8_t* Data, int64_t Length, int Width, int64_t RowBytes)
      : fVars(Vars), fData(Data != nullptr ? Data : &fNothing), fLength(Length), fWidth(Width), fRowBytes(RowBytes) {
    if (RowBytes <= 0 || RowBytes > kMaxRowBytes || Width <= 0) return;
    int64_t capacity = RowBytes;
    if (Vars.BitsPerSample == 4) capacity = 2 * RowBytes;
    capacity = std::max<int64_t>(capacity, Width) + 8;
    try {
      fRow.resize(static_cast<size_t>(capacity));
      if (IsCcitt(Vars.Compression)) fReference.assign(static_cast<size_t>((Width + 7) / 8), 0xFF);
    } catch (const std::bad_alloc&) {
      fRow.clear();
    }
  }
  ~TTiffRowDecoder() {
    if (fLzwState != nullptr && fVars.LZWDecompFunc != nullptr) fVars.LZWDecompFunc(nullptr, 0, 0, fLzwState, 1);
    if (fInflating) inflateEnd(&fZip);
  }
  TTiffRowDecoder(const TTiffRowDecoder&) = delete;
  TTiffRowDecoder& operator=(const TTiffRowDecoder&) = delete;

  bool Ready() const { return !fRow.empty(); }
  // The input used up so far (compressions that read whole bytes per row).
  bool InputUsedUp() const { return fPosition >= fLength; }

  // The next row; nullptr when the LZW decoder fails.
  uint8_t* Next() {
    uint8_t* row = Decompress();
    if (row == nullptr) return nullptr;
    return Unpack(row);
  }

private:
  uint8_t* Decompress();
  void Inflate(uint8_t* Row);
  void PackBits(uint8_t* Row);
  uint8_t* Unpack(uint8_t* Row);

  const TTIFFVars& fVars;
  uint8_t fNothing = 0;
  uint8_t* fData;
  int64_t fLength;
  int fWidth;
  int64_t fRowBytes;
  int64_t fPosition = 0;     // bytes consumed (none, modified Huffman, PackBits)
  int64_t fBitPosition = 0;  // the CCITT decoders' position
  std::vector<uint8_t> fReference;
  void* fLzwState = nullptr;
  z_stream fZip{};
  bool fInflating = false;
  bool fInflateDone = false;
  std::vector<uint8_t> fRow;
};

// What the row decoders of one strip or tile of Width pixels hold, one for
// each of Planes sample planes, with the row interleaving separate planes:
// each decoder's row, a CCITT reference row, and the LZW table or zlib's
// state and window.
int64_t TiffRowDecodingBytes(const TTIFFVars& Vars, int64_t Width, int64_t Planes) {
  const int64_t rowBytes = TiffRowBytes(Vars, static_cast<int>(std::min<int64_t>(Width, INT32_MAX)));
  int64_t decoder = AddBytes(static_cast<int64_t>(sizeof(TTiffRowDecoder)),
                             std::max(Vars.BitsPerSample == 4 ? MultiplyBytes(2, rowBytes) : rowBytes, Width) + 8);
  if (IsCcitt(Vars.Compression)) decoder = AddBytes(decoder, (Width + 7) / 8);
  if (Vars.Compression == kTiffCompressionLzw) decoder = AddBytes(decoder, TiffLzwStateBytes(rowBytes));
  // zlib's inflate state and its largest window.
  constexpr int64_t kInflateBytes = 7168 + 32768;
  if (Vars.Compression == kTiffCompressionDeflate || Vars.Compression == kTiffCompressionAdobeDeflate)
    decoder = AddBytes(decoder, kInflateBytes);
  const int64_t interleaved =
      Planes > 1 ? MultiplyBytes(MultiplyBytes(Width, Planes), Vars.BitsPerSample > 8 ? 2 : 1) : 0;
  return AddBytes(MultiplyBytes(decoder, Planes), interleaved);
}

uint8_t* TTiffRowDecoder::Decompress() {
  const TTIFFVars& v = fVars;
  const size_t n = static_cast<size_t>(fRowBytes);
  uint8_t* row = fRow.data();
  switch (v.Compression) {
    case kTiffCompressionNone: {
      uint8_t* result = row;
      if (v.BitsPerSample >= 8 && fPosition + fRowBytes <= fLength) {
        result = fData + fPosition;  // the strip's own bytes, without a copy
      } else {
        const int64_t available = std::clamp<int64_t>(fLength - fPosition, 0, fRowBytes);
        if (available > 0) std::memcpy(row, fData + fPosition, static_cast<size_t>(available));
        std::memset(row + available, 0, n - static_cast<size_t>(available));
      }
      // The fill order is the bit order of every byte, whatever the samples' size.
      if (v.FillOrder == 2) {
        for (size_t i = 0; i < n; ++i) ReverseByteBits(result[i]);
      }
      fPosition += fRowBytes;
      return result;
    }
    case kTiffCompressionCcittRle: {
      const int64_t left = std::max<int64_t>(fLength - fPosition, 0);
      fPosition += DecodeCcittMh(row, fData + std::min(fPosition, fLength), left, v.FillOrder, fWidth);
      return row;
    }
    case kTiffCompressionCcittT4:
      if ((v.T4Options & 1) != 0) {
        fBitPosition = DecodeCcitt2D(row, fData, fLength, true, v.FillOrder, fBitPosition, fReference.data(), fWidth);
      } else {
        fBitPosition = DecodeCcittT4(row, fData, fLength, v.FillOrder, fBitPosition, fWidth);
      }
      return row;
    case kTiffCompressionCcittT6:
      fBitPosition = DecodeCcitt2D(row, fData, fLength, (v.T4Options & 4) != 0, v.FillOrder, fBitPosition,
                                   fReference.data(), fWidth);
      return row;
    case kTiffCompressionLzw: {
      if (v.LZWDecompFunc == nullptr || fRowBytes > INT32_MAX) return nullptr;
      const uint8_t* decoded = v.LZWDecompFunc(fData, fLength, static_cast<int>(fRowBytes), fLzwState, v.FillOrder);
      if (decoded == nullptr) return nullptr;
      std::memcpy(row, decoded, n);
      return row;
    }
    case kTiffCompressionDeflate:
    case kTiffCompressionAdobeDeflate:
      Inflate(row);
      return row;
    case kTiffCompressionPackBits:
      PackBits(row);
      return row;
    default:
      return row;
  }
}

// The strip inflated as it is read: each call gives the next RowBytes bytes
// of it, zeros once it has ended or turned out damaged.
void TTiffRowDecoder::Inflate(uint8_t* Row) {
  const size_t n = static_cast<size_t>(fRowBytes);
  if (!fInflating && !fInflateDone) {
    fZip.next_in = fData;
    fZip.avail_in = static_cast<uInt>(std::min<int64_t>(fLength, UINT32_MAX));
    if (inflateInit(&fZip) == Z_OK) {
      fInflating = true;
    } else {
      fInflateDone = true;
    }
  }
  size_t produced = 0;
  while (fInflating && produced < n) {
    fZip.next_out = Row + produced;
    fZip.avail_out = static_cast<uInt>(std::min<size_t>(n - produced, UINT32_MAX));
    const int status = inflate(&fZip, Z_NO_FLUSH);
    produced = n - fZip.avail_out;
    if (status != Z_OK) {
      inflateEnd(&fZip);
      fInflating = false;
      fInflateDone = true;
    }
  }
  std::memset(Row + produced, 0, n - produced);
}

// Runs (header 129..255: the next byte 257 - header times) and literals
// (0..127: the next header + 1 bytes) until the row is full or the strip
// used up; what a run or literal holds past the row is counted, not stored.
void TTiffRowDecoder::PackBits(uint8_t* Row) {
  const int64_t n = fRowBytes;
  const bool reversed = fVars.FillOrder == 2;
  const auto byteAt = [&](int64_t Index) {
    uint8_t b = Index < fLength ? fData[Index] : 0;
    if (reversed) ReverseByteBits(b);
    return b;
  };
  int64_t produced = 0;
  while (produced < n && fPosition < fLength) {
    const uint8_t header = byteAt(fPosition++);
    if (header < 128) {
      const int64_t count = std::min<int64_t>(header + 1, fLength - fPosition);
      for (int64_t i = 0; i < count; ++i, ++produced) {
        const uint8_t b = byteAt(fPosition + i);
        if (produced < n) Row[produced] = b;
      }
      fPosition += count;
    } else if (header > 128) {
      if (fPosition >= fLength) break;
      const uint8_t b = byteAt(fPosition++);
      const int64_t count = 257 - header;
      if (produced < n) std::memset(Row + produced, b, static_cast<size_t>(std::min(count, n - produced)));
      produced += count;
    }
  }
  if (produced < n) std::memset(Row + produced, 0, static_cast<size_t>(n - produced));
}

// 16-bit samples to host order; samples of fewer than 8 bits to one byte
// each; gray levels of 4, 2 and 7 bits to 8 bits.
uint8_t* TTiffRowDecoder::Unpack(uint8_t* Row) {
  const TTIFFVars& v = fVars;
  const int b = v.BitsPerSample;
  const size_t n = static_cast<size_t>(fRowBytes);
  const size_t w = static_cast<size_t>(fWidth);
  if (b == 16 && !v.intel) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(Row[i], Row[i + 1]);
  }
  const bool gray = v.PhotometricInterpretation == 0 || v.PhotometricInterpretation == 1;
  if (b == 4) {
    if (Row != fRow.data()) std::memcpy(fRow.data(), Row, n);
    Row = fRow.data();
    for (size_t i = n; i-- > 0;) {
      const uint8_t packed = Row[i];
      Row[2 * i] = static_cast<uint8_t>(packed >> 4);
      Row[2 * i + 1] = static_cast<uint8_t>(packed & 15);
    }
    if (gray) {
      for (size_t i = 0; i < 2 * n; ++i) Row[i] = static_cast<uint8_t>(Row[i] * 17);
    }
    return Row;
  }
  if ((b == 2 || b == 3 || b == 5 || b == 6 || b == 7) && !IsCcitt(v.Compression)) {
    if (Row != fRow.data()) std::memcpy(fRow.data(), Row, n);
    Row = fRow.data();
    // From the last sample back, so that no sample is overwritten before it is read.
    for (size_t i = w; i-- > 0;) {
      const size_t bit = i * static_cast<size_t>(b);
      const uint32_t pair = static_cast<uint32_t>(Row[bit >> 3]) << 8 | ((bit >> 3) + 1 < n ? Row[(bit >> 3) + 1] : 0);
      Row[i] = static_cast<uint8_t>(pair >> (16 - b - (bit & 7)) & ((1u << b) - 1));
    }
    if (gray && b == 2) {
      for (size_t i = 0; i < w; ++i) Row[i] = static_cast<uint8_t>(Row[i] * 85);
    } else if (gray && b == 7) {
      for (size_t i = 0; i < w; ++i) Row[i] = static_cast<uint8_t>(Row[i] * 2);
    }
  }
  return Row;
}

// Horizontal differencing of Width pixels of Samples samples each. Deflate
// under its older code number, 32946, is differenced as under 8 (libtiff
// reads both alike).
void UndoDifferencing(const TTIFFVars& Vars, uint8_t* Row, int Width, int Samples) {
  const bool predicted = Vars.Compression == kTiffCompressionLzw || Vars.Compression == kTiffCompressionDeflate ||
                         Vars.Compression == kTiffCompressionAdobeDeflate;
  if (Vars.Predictor != 2 || !predicted || Width < 2 || Samples < 1) return;
  const size_t s = static_cast<size_t>(Samples);
  const size_t count = static_cast<size_t>(Width) * s;
  if (Vars.BitsPerSample == 8) {
    for (size_t i = s; i < count; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - s]);
  } else if (Vars.BitsPerSample == 16) {
    for (size_t i = s; i < count; ++i) {
      uint16_t value, previous;
      std::memcpy(&value, Row + 2 * i, 2);
      std::memcpy(&previous, Row + 2 * (i - s), 2);
      value = static_cast<uint16_t>(value + previous);
      std::memcpy(Row + 2 * i, &value, 2);
    }
  }
}

// The rows of one strip or tile into the container at row FirstRow and
// pixel column Column; Visible of its Width pixels lie inside the page.
// Planes holds the stored bytes: one block of whole pixels, or one block per
// sample plane, whose rows are interleaved into whole pixels (8- and 16-bit
// samples) before the row writer takes them. A stored row may hold several
// image rows (YCbCr subsampled vertically).
void DecodeTiffRows(TTIFFVars& Vars, TTiffRowWriter& Writer, int FirstRow, TProgressRec& Progress, int RowCount,
                    int Width, int Visible, std::vector<std::vector<uint8_t>>& Planes, int Column) {
  const bool separate = Planes.size() > 1;
  std::vector<std::unique_ptr<TTiffRowDecoder>> decoders;
  for (auto& plane : Planes) {
    decoders.push_back(std::make_unique<TTiffRowDecoder>(Vars, plane.data(), static_cast<int64_t>(plane.size()), Width,
                                                         TiffRowBytes(Vars, Width)));
    if (!decoders.back()->Ready()) {
      SetAborting(Progress);
      return;
    }
  }
  const size_t sampleBytes = Vars.BitsPerSample > 8 ? 2 : 1;
  std::vector<uint8_t> pixels(separate ? static_cast<size_t>(Width) * Planes.size() * sampleBytes : 0);
  const bool byteInput = Vars.Compression == kTiffCompressionNone || Vars.Compression == kTiffCompressionCcittRle ||
                         Vars.Compression == kTiffCompressionPackBits;
  const int step = Writer.RowsPerStoredRow();
  // Differencing runs over whole pixels, which rows of subsampled YCbCr units
  // do not hold.
  const bool wholePixels =
      separate ||
      TiffRowBytes(Vars, Width) == (static_cast<int64_t>(Width) * Vars.BitsPerSample * Vars.SamplesPerPixel + 7) / 8;
  for (int r = 0; r < RowCount; r += step) {
    if (Writer.Bilevel() && byteInput && decoders[0]->InputUsedUp()) break;
    uint8_t* row = nullptr;
    for (size_t p = 0; p < decoders.size(); ++p) {
      uint8_t* plane = decoders[p]->Next();
      if (plane == nullptr) {
        SetAborting(Progress);
        return;
      }
      if (wholePixels) UndoTiffPredictor(Vars, plane, Width, separate);
      if (!separate) {
        row = plane;
        break;
      }
      for (size_t x = 0; x < static_cast<size_t>(Width); ++x)
        std::memcpy(&pixels[(x * Planes.size() + p) * sampleBytes], plane + x * sampleBytes, sampleBytes);
      row = pixels.data();
    }
    Writer.WriteRow(row, FirstRow + r, Column, Visible);
    for (int k = 0; k < step && r + k < RowCount; ++k) StepProgress(Progress);
    if (IsAborting(Progress)) return;
  }
}

// The stored bytes of one strip or tile: Index of every sample plane (the
// planes follow one another in the offsets, PerPlane each), or of the one
// block of whole pixels.
std::vector<std::vector<uint8_t>> ReadTiffBlocks(TTIFFEnv& Env, const TTIFFVars& Vars,
                                                 const std::vector<int64_t>& Offsets,
                                                 const std::vector<int64_t>& ByteCounts, size_t Index, size_t PerPlane,
                                                 TProgressRec& Progress) {
  folio::TStream& stream = *Env.Stream;
  const size_t planes = TiffSeparatePlanes(Vars) ? static_cast<size_t>(Vars.SamplesPerPixel) : 1;
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t p = 0; p < planes; ++p) {
    const size_t at = p * PerPlane + Index;
    blocks.push_back(ReadBlock(stream, Env.StreamBase + ValueAt(Offsets, at), ValueAt(ByteCounts, at), Progress));
  }
  return blocks;
}

// The decoder of a JPEG page's strips or tiles, with the page's JPEG
// tables parsed once; nullptr, and the abort flag set, when they are
// damaged.
std::unique_ptr<TJpegStripDecoder> MakeTiffJpegDecoder(TTIFFVars& Vars, TProgressRec& Progress) {
  auto decoder = std::make_unique<TJpegStripDecoder>();
  if (Vars.JPEGTables.empty()) return decoder;
  TPxMemStream tables(Vars.JPEGTables.data(), static_cast<int64_t>(Vars.JPEGTables.size()));
  // Parsed once, and that parse is work as the read was.
  if (SpendTiffReadWork(static_cast<int64_t>(Vars.JPEGTables.size())) && decoder->LoadTables(tables, Progress))
    return decoder;
  SetAborting(Progress);
  return nullptr;
}

// The steps a page's progress counts: a row each, but a strip or tile each
// where the JPEG reader decodes the strips or tiles (one alone reports
// through it).
int TiffProgressSteps(const TTIFFVars& Vars, int Rows, size_t Pieces) {
  if (Vars.Compression != kTiffCompressionJpeg) return Rows;
  return static_cast<int>(std::min<size_t>(Pieces, std::numeric_limits<int>::max()));
}

// A JPEG strip or tile: decoded on its own, with the page's JPEG tables the
// decoder holds, into a temporary container whose rows are copied into the
// page.
void DecodeTiffJpegRows(TTIFFVars& Vars, TJpegStripDecoder& Decoder, TPxBitmap& Bitmap, int FirstRow,
                        TProgressRec& Progress, int RowCount, std::vector<uint8_t>& Data, int Column, bool Single) {
  TIOParamsVals& params = *Vars.RefParams;
  TPxMemStream strip(Data.data(), static_cast<int64_t>(Data.size()));
  TPxBitmap temporary;
  TProgressRec quiet;
  quiet.Aborting = Progress.Aborting;
  TProgressRec& progress = Single ? Progress : quiet;

  const int dpiX = params.GetDpiX();
  const int dpiY = params.GetDpiY();
  const int width = params.fWidth;
  const int height = params.fHeight;
  const int originalWidth = params.fOriginalWidth;
  const int originalHeight = params.fOriginalHeight;
  const int imageCount = params.GetImageCount();
  const int64_t loadBytes = params.fLoadBytes;
  const TPxPixelFormat loadFormat = params.fLoadPixelFormat;
  const bool raw = !Vars.JPEGTables.empty() && Vars.PhotometricInterpretation == 2;
  Decoder.Decode(strip, temporary, params, progress, raw, true, false, true, -1, params.IsNativePixelFormat);
  params.SetDpiX(dpiX);
  params.SetDpiY(dpiY);
  params.fWidth = width;
  params.fHeight = height;
  params.fOriginalWidth = originalWidth;
  params.fOriginalHeight = originalHeight;
  params.SetImageCount(imageCount);
  params.fLoadBytes = loadBytes;
  params.fLoadPixelFormat = loadFormat;
  if (!Single) StepProgress(Progress);
  if (IsAborting(Progress) || temporary.IsEmpty()) return;

  // Raw components come out in stored order, red first; the JPEG reader
  // already turns them to blue first when it recognised RGB data.
  if (raw && params.fJPEG_ColorSpace != ioJPEG_RGB && temporary.GetPixelFormat() == px24RGB) {
    for (int y = 0; y < temporary.GetHeight(); ++y) SwapRedBlueRow(temporary.GetScanline(y), temporary.GetWidth());
  }
  if (temporary.GetPixelFormat() != Bitmap.GetPixelFormat()) temporary.SetPixelFormat(Bitmap.GetPixelFormat());
  if (temporary.GetPixelFormat() != Bitmap.GetPixelFormat() || Bitmap.GetBitCount() < 8) {
    SetAborting(Progress);
    return;
  }
  const int bytes = Bitmap.GetBitCount() / 8;
  const int rows = std::min({temporary.GetHeight(), RowCount, Bitmap.GetHeight() - FirstRow});
  const int columns = std::min(temporary.GetWidth(), Bitmap.GetWidth() - Column);
  for (int r = 0; r < rows && columns > 0; ++r) {
    std::memcpy(Bitmap.GetScanline(FirstRow + r) + static_cast<size_t>(Column) * bytes, temporary.GetScanline(r),
                static_cast<size_t>(columns) * bytes);
  }
}

// JPEG marker codes the old-style header is walked by.
enum : uint8_t {
  kJpegSoi = 0xD8,
  kJpegEoi = 0xD9,
  kJpegSos = 0xDA,
  kJpegDri = 0xDD,
  kJpegDqt = 0xDB,
  kJpegDht = 0xC4,
  kJpegDac = 0xCC,
  kJpegApp0 = 0xE0,
  kJpegApp14 = 0xEE,
};

bool IsJpegFrameMarker(uint8_t Code) {
  return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != kJpegDac;
}

// Calls Segment (code, start, length with the marker) for each marker
// segment of the JPEG data from At on, up to and with the first scan header;
// ends at the end of image, at the end of the data and at bytes that are no
// marker.
template <typename TSegment>
void WalkJpegSegments(const uint8_t* Data, size_t Size, size_t At, const TSegment& Segment) {
  while (At + 1 < Size && Data[At] == 0xFF) {
    size_t code = At + 1;
    while (code < Size && Data[code] == 0xFF) ++code;  // fill bytes
    if (code >= Size) return;
    const uint8_t marker = Data[code];
    if (marker == kJpegEoi || marker == 0) return;
    if (marker == kJpegSoi || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      At = code + 1;  // no segment follows
      continue;
    }
    if (code + 2 >= Size) return;
    const size_t length = size_t{folio::LoadBE16(Data + code + 1)};
    if (length < 2 || code + 1 + length > Size) return;
    Segment(marker, Data + code - 1, length + 2);
    if (marker == kJpegSos) return;
    At = code + 1 + length;
  }
}

// The first scan header of the JPEG data from At on; empty when none.
std::string FirstJpegScanHeader(const uint8_t* Data, size_t Size, size_t At) {
  std::string scan;
  WalkJpegSegments(Data, Size, At, [&](uint8_t Code, const uint8_t* Segment, size_t Length) {
    if (Code == kJpegSos) scan.assign(reinterpret_cast<const char*>(Segment), Length);
  });
  return scan;
}

// Whether a strip's bytes open with a marker (its own scan header, or
// tables before it) rather than with coded data (a restart marker counts as
// data).
bool StartsWithJpegMarker(const std::vector<uint8_t>& Bytes) {
  size_t at = 1;
  if (Bytes.empty() || Bytes[0] != 0xFF) return false;
  while (at < Bytes.size() && Bytes[at] == 0xFF) ++at;
  return at < Bytes.size() && Bytes[at] != 0 && !(Bytes[at] >= 0xD0 && Bytes[at] <= 0xD7);
}

// An old-style JPEG page's shared header taken apart: its tables, as a
// datastream of tables alone for the decoder to parse once; what each
// strip's datastream needs of the rest: the start of image, the frame
// header (the first), and the last restart interval, arithmetic
// conditioning and JFIF and Adobe markers, the last two cut to what the
// library reads of them; and the header's scan header, when it holds one.
struct TOldJpegFrame {
  std::string Tables;
  std::string Prefix;
  std::string Scan;
};

TOldJpegFrame OldJpegFrameOf(const std::vector<uint8_t>& Header, size_t Start, int RowsPerStrip) {
  // The JFIF and Adobe markers the library reads: 14 and 12 bytes.
  constexpr size_t kJfifBytes = 14;
  constexpr size_t kAdobeBytes = 12;
  constexpr size_t kLongestDac = 2 + 2 * 32;
  const auto shortened = [](const uint8_t* Segment, size_t Keep) {
    std::string segment(reinterpret_cast<const char*>(Segment), 2 + 2 + Keep);
    segment[2] = static_cast<char>((Keep + 2) >> 8);
    segment[3] = static_cast<char>((Keep + 2) & 0xFF);
    return segment;
  };
  std::string frame, restart, conditioning, jfif, adobe;
  TOldJpegFrame result;
  result.Tables = "\xFF\xD8";
  WalkJpegSegments(Header.data(), Header.size(), Start, [&](uint8_t Code, const uint8_t* At, size_t Length) {
    const std::string_view segment(reinterpret_cast<const char*>(At), Length);
    const std::string_view data = segment.substr(4);
    // A frame or scan header of another length than its components say is
    // refused by the library at once, and not kept.
    if (IsJpegFrameMarker(Code) && frame.empty()) {
      if (data.size() >= 6 && data.size() == 6 + 3 * size_t{static_cast<uint8_t>(data[5])}) {
        frame = segment;
        // Each strip is a datastream of its own rows: a frame of the whole
        // page's height would have each strip's picture allocated whole.
        const int height = folio::LoadBE16(At + 5);
        if (height == 0 || height > RowsPerStrip) {
          frame[5] = static_cast<char>(std::min(RowsPerStrip, 0xFFFF) >> 8);
          frame[6] = static_cast<char>(std::min(RowsPerStrip, 0xFFFF) & 0xFF);
        }
      }
    } else if (Code == kJpegDqt || Code == kJpegDht) {
      result.Tables += segment;
    } else if (Code == kJpegDri) {
      restart = segment;
    } else if (Code == kJpegDac && Length <= 2 + kLongestDac) {
      conditioning = segment;
    } else if (Code == kJpegApp0 && data.size() >= kJfifBytes && data.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      jfif = shortened(At, kJfifBytes);
    } else if (Code == kJpegApp14 && data.size() >= kAdobeBytes && data.substr(0, 5) == "Adobe") {
      adobe = shortened(At, kAdobeBytes);
    } else if (Code == kJpegSos && !data.empty() && data.size() == 4 + 2 * size_t{static_cast<uint8_t>(data[0])}) {
      result.Scan = segment;
    }
  });
  result.Tables += "\xFF\xD9";
  result.Prefix = "\xFF\xD8" + jfif + adobe + conditioning + restart + frame;
  return result;
}

// How much one byte of stored data can give at the most, by compression.
// PackBits repeats the byte after a header byte at most 128 times. Deflate
// gives 258 bytes for a length and a distance code of a bit each at best.
// LZW adds, with each code after a clear code, at most one byte to the
// longest string it holds: the 3839 codes of 9 to 12 bits (43 267 bits with
// the clear code) that fill its table give at most 3839 x 3840 / 2 bytes.
constexpr int64_t kPackBitsMaxExpansion = 64;
constexpr int64_t kDeflateMaxExpansion = 1032;
constexpr int64_t kLzwMaxExpansion = 1363;
// Uncompressed data cut short still give the rows they hold, the others
// left as allocated (as a short read leaves them); a page may claim this
// many times the bytes under its strips, as PackBits data may, and no more.
constexpr int64_t kShortDataReach = kPackBitsMaxExpansion;
// A fax row takes a bit at least (the two-dimensional code of a row the
// same as the one above it); a one-dimensional code gives at most 1664
// pixels for 6 bits (the white make-up code 011000).
constexpr int64_t kCcittRowsPerByte = 8;
constexpr int64_t kCcittPixelsPerByte = 1664 * 8 / 6;
// A Huffman-coded JPEG codes each 8 x 8 block of a component it holds in a
// bit at least, and one block of a chroma component subsampled 4 x 4 times
// covers 32 x 32 pixels.
constexpr int64_t kJpegPixelsPerByte = 8 * 32 * 32;

// One strip or tile (or one plane of one) as the decoding reads it: the
// bytes of the stream it lies in, and the rows and pixels it gives.
struct TTiffBlock {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Rows = 0;
  int64_t Width = 0;
};

// The bytes of the stream under the blocks, counted for every block that
// lies on them: strips or tiles may share their data (a page of blank rows
// stored once), and each of them decodes what the shared bytes give.
int64_t BytesUnder(const std::vector<TTiffBlock>& Blocks, int64_t Size) {
  int64_t total = 0;
  for (const TTiffBlock& block : Blocks) {
    const int64_t start = std::clamp<int64_t>(block.Start, 0, Size);
    total += std::clamp<int64_t>(block.End, start, Size) - start;
    if (total >= INT64_MAX / 2 / kJpegPixelsPerByte) break;  // far more than any page needs
  }
  return total;
}

// Appends the blocks of strip or tile Index (of every plane, which the
// offsets hold one after another, PerPlane each) that give Rows rows of
// Width pixels. Stored: the bytes an uncompressed one holds whatever its
// byte count says.
void AddTiffBlocks(const TTIFFEnv& Env, const TTIFFVars& Vars, const std::vector<int64_t>& Offsets,
                   const std::vector<int64_t>& ByteCounts, size_t Index, size_t PerPlane, int64_t Rows, int64_t Width,
                   int64_t Stored, int64_t Size, std::vector<TTiffBlock>& Blocks) {
  const size_t planes = TiffSeparatePlanes(Vars) ? static_cast<size_t>(Vars.SamplesPerPixel) : 1;
  for (size_t p = 0; p < planes; ++p) {
    const size_t at = p * PerPlane + Index;
    TTiffBlock block;
    block.Start = Env.StreamBase + Offsets[at];
    int64_t length = ValueAt(ByteCounts, at);
    if (Vars.Compression == kTiffCompressionNone) length = std::max(length, Stored);
    block.End = block.Start + std::clamp<int64_t>(length, 0, Size);
    block.Rows = Rows;
    block.Width = Width;
    Blocks.push_back(block);
  }
}

}  // namespace

bool TiffDataCanFill(TTIFFEnv& Env, const TTIFFVars& Vars, bool OldJpeg) {
  const int64_t size = StreamSize(*Env.Stream);
  const int64_t width = Vars.ImageWidth;
  const int64_t height = Vars.ImageHeight;
  if (width <= 0 || height <= 0) return true;  // nothing to fill
  const int c = Vars.Compression;
  const bool jpeg = OldJpeg || c == kTiffCompressionJpeg;
  const bool ccitt = IsCcitt(c);
  const int step = TiffRowsPerStoredRow(Vars);
  // The stored bytes of one row of BlockWidth pixels; JPEG data are
  // measured in pixels instead.
  const auto rowBytesOf = [&](int64_t BlockWidth) {
    return jpeg ? 1 : TiffRowBytes(Vars, static_cast<int>(BlockWidth));
  };

  std::vector<TTiffBlock> blocks;
  if (OldJpeg) {
    // The JPEG data: the shared tables and the strips, or one datastream
    // that runs at most to the end of the stream.
    TTiffBlock data;
    data.Start = Env.StreamBase + Vars.JPEGInterchangeFormat;
    data.End = data.Start + std::max(Vars.JPEGInterchangeFormatLength, 0);
    data.Rows = height;
    data.Width = width;
    if (Vars.StripByteCounts.empty()) {
      if (Vars.JPEGInterchangeFormat == 0 && !Vars.StripOffsets.empty())
        data.Start = Env.StreamBase + Vars.StripOffsets[0];
      data.End = size;
    }
    blocks.push_back(data);
    for (size_t r = 0; !Vars.StripByteCounts.empty() && r < Vars.StripOffsets.size(); ++r) {
      TTiffBlock strip;
      strip.Start = Env.StreamBase + Vars.StripOffsets[r];
      strip.End = strip.Start + std::max<int64_t>(ValueAt(Vars.StripByteCounts, r), 0);
      blocks.push_back(strip);
    }
  } else if (Vars.TileWidth > 0 || Vars.TileLength > 0) {
    const int64_t tileWidth = Vars.TileWidth;
    const int64_t tileLength = Vars.TileLength;
    if (tileWidth <= 0 || tileLength <= 0) return false;
    const int64_t rowBytes = rowBytesOf(tileWidth);
    if (rowBytes <= 0 || rowBytes > kMaxRowBytes) return false;  // no row the decoding takes
    const std::vector<int64_t>& offsets = Vars.TileOffsets;
    const size_t planes = TiffSeparatePlanes(Vars) ? static_cast<size_t>(Vars.SamplesPerPixel) : 1;
    const size_t perPlane = offsets.size() / planes;
    const int requested = Vars.RefParams != nullptr ? Vars.RefParams->fTIFF_GetTile : -1;
    if (requested >= 0) {
      if (static_cast<size_t>(requested) >= perPlane) return false;
      AddTiffBlocks(Env, Vars, offsets, Vars.TileByteCounts, static_cast<size_t>(requested), perPlane, tileLength,
                    tileWidth, 0, size, blocks);
    } else {
      const int64_t across = (width + tileWidth - 1) / tileWidth;
      const int64_t down = (height + tileLength - 1) / tileLength;
      if (static_cast<int64_t>(perPlane) / across < down) return false;  // tiles the page needs are missing
      for (int64_t i = 0; i < across * down; ++i) {
        const int64_t rows = std::min(tileLength, height - i / across * tileLength);
        AddTiffBlocks(Env, Vars, offsets, Vars.TileByteCounts, static_cast<size_t>(i), perPlane, rows, tileWidth, 0,
                      size, blocks);
      }
    }
  } else {
    const int64_t rowBytes = rowBytesOf(width);
    if (rowBytes <= 0 || rowBytes > kMaxRowBytes) return false;  // no row the decoding takes
    const std::vector<int64_t>& offsets = Vars.StripOffsets;
    const size_t planes = TiffSeparatePlanes(Vars) ? static_cast<size_t>(Vars.SamplesPerPixel) : 1;
    const size_t perPlane = offsets.size() / planes;
    const int64_t rowsPerStrip = std::max(Vars.RowsPerStrip, 1);
    const int64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (static_cast<int64_t>(perPlane) < strips) return false;  // strips the page needs are missing
    const int64_t stored = rowBytes * ((rowsPerStrip + step - 1) / step);
    for (int64_t i = 0; i < strips; ++i) {
      const int64_t rows = std::min(rowsPerStrip, height - i * rowsPerStrip);
      AddTiffBlocks(Env, Vars, offsets, Vars.StripByteCounts, static_cast<size_t>(i), perPlane, rows, width, stored,
                    size, blocks);
    }
  }

  // What the page needs of its data, against the most the data could give:
  // stored bytes, or for fax and JPEG data rows and pixels. Each sum stops
  // as soon as it passes what the data could give, far below its limit.
  const int64_t data = BytesUnder(blocks, size);
  const bool oneDimensional =
      c == kTiffCompressionCcittRle || (c == kTiffCompressionCcittT4 && (Vars.T4Options & 1) == 0);
  int64_t byteCapacity = kShortDataReach * data;
  if (c == kTiffCompressionPackBits) byteCapacity = kPackBitsMaxExpansion * data;
  if (c == kTiffCompressionLzw) byteCapacity = kLzwMaxExpansion * data;
  if (c == kTiffCompressionDeflate || c == kTiffCompressionAdobeDeflate) byteCapacity = kDeflateMaxExpansion * data;
  const bool countPixels = jpeg || (ccitt && oneDimensional);
  const int64_t pixelCapacity = (jpeg ? kJpegPixelsPerByte : kCcittPixelsPerByte) * data;
  const int64_t rowCapacity = kCcittRowsPerByte * data;
  int64_t rows = 0;
  int64_t pixels = 0;
  int64_t bytes = 0;
  for (const TTiffBlock& block : blocks) {
    if (jpeg || ccitt) {
      rows += block.Rows;
      if (countPixels) pixels += block.Rows * block.Width;
      if ((ccitt && rows > rowCapacity) || (countPixels && pixels > pixelCapacity)) return false;
    } else {
      bytes += (block.Rows + step - 1) / step * rowBytesOf(block.Width);
      if (bytes > byteCapacity) return false;
    }
  }
  return true;
}

void ResolveTiffByteCounts(TTIFFEnv& Env, const std::vector<int64_t>& Offsets, std::vector<int64_t>& Counts) {
  if (Counts.size() < Offsets.size()) Counts.resize(Offsets.size(), 0);
  const auto missing = [](int64_t Count) { return Count <= 0; };
  if (std::none_of(Counts.begin(), Counts.begin() + static_cast<ptrdiff_t>(Offsets.size()), missing)) return;
  const int64_t size = StreamSize(*Env.Stream);
  std::vector<int64_t> starts(Offsets);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (size_t i = 0; i < Offsets.size(); ++i) {
    if (!missing(Counts[i])) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), Offsets[i]);
    const int64_t start = Env.StreamBase + Offsets[i];
    const int64_t end = next != starts.end() ? std::min(Env.StreamBase + *next, size) : size;
    Counts[i] = std::max<int64_t>(end - start, 0);
  }
}

void UndoTiffPredictor(const TTIFFVars& Vars, uint8_t* Row, int Width, bool Plane) {
  UndoDifferencing(Vars, Row, Width, Plane ? 1 : Vars.SamplesPerPixel);
}

bool TiffStripsReadByRow(const TTIFFVars& Vars) {
  return !TiffSeparatePlanes(Vars) && Vars.Compression == kTiffCompressionNone && Vars.BitsPerSample >= 8;
}

int64_t TiffDecoderBytes(const TTIFFVars& Vars, bool OldJpeg) {
  if (OldJpeg || Vars.Compression == kTiffCompressionJpeg) return JpegDecoderBaseBytes();
  const bool tiled = Vars.TileWidth > 0 || Vars.TileLength > 0;
  const int64_t blockWidth = tiled ? std::max(Vars.TileWidth, 0) : Vars.ImageWidth;
  const int64_t planes = TiffSeparatePlanes(Vars) ? std::max(Vars.SamplesPerPixel, 1) : 1;
  return TiffRowDecodingBytes(Vars, blockWidth, planes);
}

int64_t TiffLoadBytes(TTIFFEnv& Env, const TTIFFVars& Vars, TPxPixelFormat Format, bool Alpha, bool OldJpeg) {
  const int64_t width = Vars.ImageWidth;
  const int64_t height = Vars.ImageHeight;
  const bool tiled = !OldJpeg && (Vars.TileWidth > 0 || Vars.TileLength > 0);
  const int64_t blockWidth = tiled ? std::max(Vars.TileWidth, 0) : width;
  const int64_t blockRows = tiled ? std::max(Vars.TileLength, 0) : std::max(Vars.RowsPerStrip, 1);
  // The alpha samples go to a mask, which the load copies into the
  // picture's alpha channel once the stored data are decoded.
  const int64_t alpha = Alpha ? ContainerBytes(width, height, px8g) : 0;
  const int64_t kept = AddBytes(ContainerBytes(width, height, Format), alpha);
  const int64_t size = StreamSize(*Env.Stream);
  // The stored bytes of the largest strip or tile, with all its planes,
  // as ReadBlock reads them: to the end of the stream at the most.
  // A tiled page may list its tiles as strips.
  const bool tileTags = tiled && !Vars.TileOffsets.empty();
  const std::vector<int64_t>& offsets = tileTags ? Vars.TileOffsets : Vars.StripOffsets;
  const std::vector<int64_t>& counts = tileTags ? Vars.TileByteCounts : Vars.StripByteCounts;
  const size_t planes = TiffSeparatePlanes(Vars) ? static_cast<size_t>(std::max(Vars.SamplesPerPixel, 1)) : 1;
  const size_t perPlane = offsets.size() / planes;
  const int64_t stored = Vars.Compression == kTiffCompressionNone
                             ? MultiplyBytes(TiffRowBytes(Vars, static_cast<int>(blockWidth)), blockRows)
                             : 0;
  int64_t largest = 0;
  if (OldJpeg) {
    // The shared tables with a strip's data, beside that data; or the one
    // datastream, to the end of the stream at the most.
    int64_t strip = 0;
    for (const int64_t count : Vars.StripByteCounts) strip = std::max(strip, std::min(count, size));
    largest = Vars.StripByteCounts.empty()
                  ? size
                  : AddBytes(std::max<int64_t>(Vars.JPEGInterchangeFormatLength, 0), MultiplyBytes(2, strip));
  } else if (!tiled && TiffStripsReadByRow(Vars)) {
    largest = TiffRowBytes(Vars, static_cast<int>(width));
  } else {
    for (size_t i = 0; i < perPlane; ++i) {
      int64_t block = 0;
      for (size_t p = 0; p < planes; ++p) {
        const size_t at = p * perPlane + i;
        const int64_t offset = std::clamp<int64_t>(Env.StreamBase + offsets[at], 0, size);
        block = AddBytes(block, std::min(std::max(ValueAt(counts, at), stored), size - offset));
      }
      largest = std::max(largest, block);
    }
  }
  int64_t decoding = largest;
  if (OldJpeg || Vars.Compression == kTiffCompressionJpeg) {
    // Each strip or tile is decoded on its own into a 24-bit picture, with
    // the JPEG library's rows (the page's old-style datastream whole).
    const int64_t rows = OldJpeg && Vars.StripByteCounts.empty() ? 0 : blockRows;
    decoding = AddBytes(decoding, AddBytes(ContainerBytes(blockWidth, rows, px24RGB), MultiplyBytes(blockWidth, 128)));
  }
  decoding = AddBytes(decoding, TiffDecoderBytes(Vars, OldJpeg));
  return AddBytes(kept, std::max(decoding, alpha));
}

void DecodeTiffStrips(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress) {
  folio::TStream& stream = *Env.Stream;
  const int height = Vars.ImageHeight;
  const int width = Vars.ImageWidth;
  const size_t strips = Vars.StripOffsets.size();
  BeginProgressSteps(Progress, TiffProgressSteps(Vars, height, strips));
  const int64_t rowsPerStrip = std::max(Vars.RowsPerStrip, 1);
  TTiffRowWriter writer(Vars, Bitmap);
  if (Vars.PlanarConfiguration != 1 && Vars.PlanarConfiguration != 2) return;
  const bool separate = TiffSeparatePlanes(Vars);
  if (separate && Vars.SamplesPerPixel > kMaxTiffPlanes) {
    SetAborting(Progress);
    return;
  }
  const size_t perPlane = separate ? strips / static_cast<size_t>(Vars.SamplesPerPixel) : strips;
  const int64_t n = TiffRowBytes(Vars, width);
  const int step = writer.RowsPerStoredRow();
  std::vector<int64_t> counts = Vars.StripByteCounts;
  // An uncompressed strip holds all its rows, whatever its byte count says.
  if (Vars.Compression == kTiffCompressionNone) {
    counts.resize(strips, 0);
    const int64_t stored = n * ((rowsPerStrip + step - 1) / step);
    for (int64_t& count : counts) count = std::max(count, stored);
  }
  std::unique_ptr<TJpegStripDecoder> jpeg;
  if (Vars.Compression == kTiffCompressionJpeg && !(jpeg = MakeTiffJpegDecoder(Vars, Progress))) return;
  int64_t first = 0;
  for (size_t i = 0; i < perPlane && first < height; ++i, first += rowsPerStrip) {
    const int64_t offset = Env.StreamBase + Vars.StripOffsets[i];
    const int rows = static_cast<int>(std::min<int64_t>(rowsPerStrip, height - first));
    if (jpeg) {
      std::vector<uint8_t> data = ReadBlock(stream, offset, ValueAt(Vars.StripByteCounts, i), Progress);
      TAllowanceHold held;
      if (IsAborting(Progress) || !HoldStored(held, static_cast<int64_t>(data.size()), Progress)) return;
      DecodeTiffJpegRows(Vars, *jpeg, Bitmap, static_cast<int>(first), Progress, rows, data, 0, strips == 1);
    } else if (TiffStripsReadByRow(Vars)) {
      // Uncompressed rows of whole bytes: a stored row at a time.
      for (int r = 0; r < rows && !IsAborting(Progress); r += step) {
        std::vector<std::vector<uint8_t>> row{ReadBlock(stream, offset + r / step * n, n, Progress)};
        DecodeTiffRows(Vars, writer, static_cast<int>(first) + r, Progress, std::min(step, rows - r), width, width, row,
                       0);
      }
    } else {
      std::vector<std::vector<uint8_t>> blocks =
          ReadTiffBlocks(Env, Vars, Vars.StripOffsets, counts, i, perPlane, Progress);
      TAllowanceHold held;
      if (IsAborting(Progress) || !HoldStored(held, BytesOf(blocks), Progress)) return;
      DecodeTiffRows(Vars, writer, static_cast<int>(first), Progress, rows, width, width, blocks, 0);
    }
    if (IsAborting(Progress)) return;
  }
}

void DecodeTiffTiles(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress) {
  if (Vars.PlanarConfiguration != 1 && Vars.PlanarConfiguration != 2) return;
  const bool separate = TiffSeparatePlanes(Vars);
  if (separate && (Vars.SamplesPerPixel > kMaxTiffPlanes || Vars.Compression == kTiffCompressionJpeg)) {
    SetAborting(Progress);
    return;
  }
  // Separate planes: the tiles of each plane in turn.
  const size_t tiles = Vars.TileOffsets.size() / (separate ? static_cast<size_t>(Vars.SamplesPerPixel) : 1);
  BeginProgressSteps(Progress, TiffProgressSteps(Vars, Vars.ImageHeight, tiles));
  const int tileWidth = Vars.TileWidth;
  const int tileLength = Vars.TileLength;
  const int requested = Vars.RefParams->fTIFF_GetTile;
  if (tileWidth <= 0 || tileLength <= 0 || (requested >= 0 && static_cast<size_t>(requested) >= tiles)) {
    SetAborting(Progress);  // no tile to decode
    return;
  }
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (format != px24RGB && format != px1g && format != px8g && format != px8p && format != px16g) {
    SetAborting(Progress);
    return;
  }
  TTiffRowWriter writer(Vars, Bitmap);
  std::unique_ptr<TJpegStripDecoder> jpeg;
  if (Vars.Compression == kTiffCompressionJpeg && !(jpeg = MakeTiffJpegDecoder(Vars, Progress))) return;
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  int x = 0;
  int y = 0;
  for (size_t i = requested >= 0 ? static_cast<size_t>(requested) : 0; i < tiles && y < height; ++i) {
    std::vector<std::vector<uint8_t>> blocks =
        ReadTiffBlocks(Env, Vars, Vars.TileOffsets, Vars.TileByteCounts, i, tiles, Progress);
    TAllowanceHold held;
    if (IsAborting(Progress) || !HoldStored(held, BytesOf(blocks), Progress)) return;
    // Rows and columns of the tile past the page are decoded no further.
    const int rows = std::min(tileLength, height - y);
    const int visible = std::min(tileWidth, width - x);
    if (jpeg) {
      DecodeTiffJpegRows(Vars, *jpeg, Bitmap, y, Progress, rows, blocks[0], x, tiles == 1);
    } else {
      DecodeTiffRows(Vars, writer, y, Progress, rows, tileWidth, visible, blocks, x);
    }
    if (IsAborting(Progress) || requested >= 0) return;
    x += tileWidth;
    if (x >= Vars.ImageWidth) {
      x = 0;
      y += tileLength;
    }
  }
}

void DecodeTiffOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap& Bitmap, TProgressRec& Progress) {
  folio::TStream& stream = *Env.Stream;
  const int64_t size = StreamSize(stream);
  TIOParamsVals work(nullptr);
  TProgressRec quiet;
  quiet.Aborting = Progress.Aborting;

  if (!Vars.StripByteCounts.empty()) {
    if (!Bitmap.Allocate(Vars.ImageWidth, Vars.ImageHeight, px24RGB)) {
      SetAborting(Progress);
      return;
    }
    for (int y = 0; y < Bitmap.GetHeight(); ++y)
      std::memset(Bitmap.GetScanline(y), 0, static_cast<size_t>(Bitmap.GetRowLen()));
    // The shared header is parsed once: its tables into the decoder, and
    // what else each strip's datastream needs into a frame of a few hundred
    // bytes that goes before every strip.
    TJpegStripDecoder decoder;
    TOldJpegFrame frame;
    {
      std::vector<uint8_t> header =
          ReadBlock(stream, Env.StreamBase + Vars.JPEGInterchangeFormat, Vars.JPEGInterchangeFormatLength, Progress);
      TAllowanceHold held;
      if (IsAborting(Progress) || !HoldStored(held, static_cast<int64_t>(header.size()), Progress)) return;
      TPxMemStream headerStream(header.data(), static_cast<int64_t>(header.size()));
      const int64_t start = FindJpegStart(headerStream, true);
      if (start < 0) {
        SetAborting(Progress);
        return;
      }
      frame = OldJpegFrameOf(header, static_cast<size_t>(start), std::max(Vars.RowsPerStrip, 1));
      TPxMemStream tables(frame.Tables.data(), static_cast<int64_t>(frame.Tables.size()));
      if (!SpendTiffReadWork(static_cast<int64_t>(frame.Tables.size())) || !decoder.LoadTables(tables, Progress)) {
        SetAborting(Progress);
        return;
      }
    }
    const size_t strips = Vars.StripOffsets.size();
    const int rowsPerStrip = std::max(Vars.RowsPerStrip, 1);
    for (size_t r = 0; r < strips; ++r) {
      const int64_t first = static_cast<int64_t>(r) * rowsPerStrip;
      if (first >= Bitmap.GetHeight()) break;
      const int64_t offset = Env.StreamBase + Vars.StripOffsets[r];
      const std::vector<uint8_t> body = ReadBlock(stream, offset, ValueAt(Vars.StripByteCounts, r), Progress);
      if (IsAborting(Progress)) return;
      // Strips after the first carry no scan header of their own: the
      // header's, or else the one that opens strip 0, goes before them.
      if (r == 0 && frame.Scan.empty()) frame.Scan = FirstJpegScanHeader(body.data(), body.size(), 0);
      std::string joined = frame.Prefix;
      if (!StartsWithJpegMarker(body)) joined += frame.Scan;
      // The frame is parsed again for each strip; its few hundred bytes are
      // work as the stored ones are.
      if (!SpendTiffReadWork(static_cast<int64_t>(joined.size()))) {
        SetAborting(Progress);
        return;
      }
      joined.append(body.begin(), body.end());
      TAllowanceHold held;
      if (!HoldStored(held, static_cast<int64_t>(joined.size() + body.size()), Progress)) return;
      TPxMemStream joinedStream(joined.data(), static_cast<int64_t>(joined.size()));
      TPxBitmap temporary;
      const int stored = decoder.Decode(joinedStream, temporary, work, strips == 1 ? Progress : quiet, false, false,
                                        true, false, rowsPerStrip, work.IsNativePixelFormat);
      // A strip with more than half of its rows counts as decoded.
      if (stored > rowsPerStrip / 2 && IsAborting(Progress)) *Progress.Aborting = false;
      if (!temporary.IsEmpty() && temporary.GetPixelFormat() != px24RGB) temporary.SetPixelFormat(px24RGB);
      const int rows = std::min<int64_t>({temporary.GetHeight(), rowsPerStrip, Bitmap.GetHeight() - first});
      const int columns = std::min(temporary.GetWidth(), Bitmap.GetWidth());
      for (int row = 0; row < rows && columns > 0 && !temporary.IsEmpty(); ++row) {
        std::memcpy(Bitmap.GetScanline(static_cast<int>(first) + row), temporary.GetScanline(row),
                    static_cast<size_t>(columns) * 3);
      }
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int>(r * 100 / strips));
      if (IsAborting(Progress)) return;
    }
    return;
  }

  int64_t start = Vars.JPEGInterchangeFormat;
  if (start == 0 && !Vars.StripOffsets.empty()) start = Vars.StripOffsets[0];
  start += Env.StreamBase;
  if (start < 0 || start >= size) {
    SetAborting(Progress);
    return;
  }
  stream.Seek(start, folio::TSeekOrigin::soBeginning);
  const int64_t length = JpegStreamLength(stream);
  // The datastream is walked to find its end, then read.
  if (length < 0 || length > size - start || !SpendTiffReadWork(length)) {
    SetAborting(Progress);
    return;
  }
  std::vector<uint8_t> data = ReadBlock(stream, start, length, Progress);
  TAllowanceHold held;
  if (IsAborting(Progress) || !HoldStored(held, static_cast<int64_t>(data.size()), Progress)) return;
  TPxMemStream jpeg(data.data(), static_cast<int64_t>(data.size()));
  ReadJpegStream(jpeg, nullptr, Bitmap, work, Progress, false, false, false, false, true, true, -1,
                 work.IsNativePixelFormat);
}

}  // namespace folio::imaging
