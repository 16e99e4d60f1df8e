// The Photoshop document reader: header, colour table, image resources,
// layers and the merged image, channel by channel into the container's rows.
#include "imaging/codecs/pxpsd.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/icc.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int kPsdHeaderSize = 26;
constexpr int kPsdColorTableSize = 768;
constexpr int kPsdMaxChannels = 24;
constexpr int kPsdReadBuffer = 65536;

enum TPsdMode : int {
  pmBitmap = 0,
  pmGrayscale = 1,
  pmIndexed = 2,
  pmRGB = 3,
  pmCMYK = 4,
  pmMultichannel = 7,
  pmDuotone = 8,
  pmLab = 9,
};
enum TPsdCompression : int { pcRaw = 0, pcRLE = 1, pcZip = 2, pcZipPredicted = 3 };

enum TPsdResource : int {
  prResolution = 1005,
  prIPTC = 1028,
  prThumbnail = 1036,
  prICCProfile = 1039,
  prTransparentIndex = 1047,
  prXMP = 1060,
};
// Resource 1036: six 32-bit and two 16-bit fields before the JPEG data.
constexpr int kThumbnailHeaderSize = 28;

// One PackBits pair can produce at most 128 bytes; deflate at most 1032
// bytes per input byte. Data that cannot fill the picture is refused before
// the picture is allocated.
constexpr int64_t kPackBitsMaxRatio = 64;
constexpr int64_t kDeflateMaxRatio = 1032;

// The layer count is a signed 16-bit number; Photoshop documents carry at
// most a few dozen channels per layer.
constexpr int kMaxLayerChannels = 64;
constexpr size_t kMaxLayerNameLength = 1023;

struct TPsdHeader {
  int Channels = 0;
  int Height = 0;
  int Width = 0;
  int Depth = 0;
  int Mode = 0;
};

// The container format of a colour mode at a depth; pxnull for combinations
// that are not decoded.
TPxPixelFormat PsdPixelFormat(int Depth, int Mode) {
  if (Depth == 1) return Mode == pmBitmap ? px1g : pxnull;
  if (Depth == 8) {
    switch (Mode) {
      case pmGrayscale:
      case pmMultichannel:
      case pmDuotone:
        return px8g;
      case pmIndexed:
        return px8p;
      case pmRGB:
        return px24RGB;
      case pmCMYK:
        return pxCMYK;
      case pmLab:
        return pxCIELab;
      default:
        return pxnull;
    }
  }
  if (Depth == 16) {
    switch (Mode) {
      case pmGrayscale:
      case pmDuotone:
        return px16g;
      case pmRGB:
        return px48RGB;
      case pmCMYK:
        return pxCMYK;
      case pmLab:
        return pxCIELab;
      default:
        return pxnull;
    }
  }
  return pxnull;
}

int PsdColourChannels(int Mode) {
  switch (Mode) {
    case pmRGB:
    case pmLab:
      return 3;
    case pmCMYK:
      return 4;
    default:
      return 1;
  }
}

bool PsdModeHasAlpha(int Mode) { return Mode != pmBitmap && Mode != pmIndexed; }

int64_t PsdRowBytes(int64_t Width, int Depth) { return (Width * Depth + 7) / 8; }

// One channel of a layer record: its id (-1 alpha, -2 the user mask), the
// bytes of its data and how they are coded.
struct TPsdLayerChannel {
  int Id = 0;
  uint32_t Length = 0;
  int Compression = pcRaw;
};

// A layer record: the layer's rectangle, its channels and its user mask's
// rectangle, and the layer it describes (nullptr where none is made).
struct TPsdLayerRecord {
  int Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TPsdLayerChannel> Channels;
  int MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  TPxLayer* Layer = nullptr;
};

// ---------------------------------------------------------------------------
// Row stores: one channel's row into the container row.

// Bytes of an 8-bit channel into byte Offset of each Stride-byte pixel.
void StorePsdRow8(uint8_t* Dest, const uint8_t* Src, int Width, int Stride, int Offset) {
  if (Stride == 1) {
    std::memcpy(Dest, Src, static_cast<size_t>(Width));
    return;
  }
  for (int x = 0; x < Width; ++x) Dest[static_cast<size_t>(x) * Stride + Offset] = Src[x];
}

// Big-endian 16-bit samples into word Offset of each Stride-word pixel, in
// the machine's byte order.
void StorePsdRow16(uint8_t* Dest, const uint8_t* Src, int Width, int Stride, int Offset) {
  for (int x = 0; x < Width; ++x) {
    const uint16_t v = LoadBE16(Src + 2 * static_cast<size_t>(x));
    std::memcpy(Dest + (static_cast<size_t>(x) * Stride + Offset) * 2, &v, 2);
  }
}

// The high bytes of big-endian 16-bit samples into byte Offset of each
// Stride-byte pixel.
void StorePsdRowHighBytes(uint8_t* Dest, const uint8_t* Src, int Width, int Stride, int Offset) {
  for (int x = 0; x < Width; ++x) Dest[static_cast<size_t>(x) * Stride + Offset] = Src[2 * static_cast<size_t>(x)];
}

// Lab a and b are stored with 128 added; the container holds them signed.
void ShiftPsdLabRow(uint8_t* Dest, int Width, int Offset) {
  for (int x = 0; x < Width; ++x) Dest[static_cast<size_t>(x) * 3 + Offset] -= 128;
}

void SetPsdTransparentIndexAlpha(const uint8_t* Indices, uint8_t* Alpha, int Width, int TransparentIndex) {
  for (int x = 0; x < Width; ++x) Alpha[x] = Indices[x] == TransparentIndex ? 0 : 255;
}

// PackBits: n in 0..127 copies n + 1 bytes, -127..-1 repeats the next byte
// 1 - n times, -128 does nothing. Output beyond the row is dropped.
void ExpandPackBits(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength) {
  size_t i = 0;
  size_t o = 0;
  while (i < InLength && o < OutLength) {
    const auto n = static_cast<int8_t>(In[i++]);
    if (n >= 0) {
      const size_t count = std::min<size_t>(static_cast<size_t>(n) + 1, InLength - i);
      const size_t kept = std::min(count, OutLength - o);
      std::memcpy(Out + o, In + i, kept);
      i += count;
      o += kept;
    } else if (n != -128) {
      if (i >= InLength) break;
      const uint8_t value = In[i++];
      const size_t kept = std::min<size_t>(static_cast<size_t>(1 - n), OutLength - o);
      std::memset(Out + o, value, kept);
      o += kept;
    }
  }
}

// Inflates all of In into Out (its size is what the channel needs); false
// when the data are damaged or end early.
bool InflatePsdChannel(const std::vector<uint8_t>& In, std::vector<uint8_t>& Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(In.data());
  size_t inLeft = In.size();
  size_t outDone = 0;
  int status = Z_OK;
  while (status == Z_OK && outDone < Out.size()) {
    const auto inPiece = static_cast<uInt>(std::min<size_t>(inLeft, std::numeric_limits<uInt>::max()));
    const auto outPiece = static_cast<uInt>(std::min<size_t>(Out.size() - outDone, std::numeric_limits<uInt>::max()));
    z.avail_in = inPiece;
    z.next_out = Out.data() + outDone;
    z.avail_out = outPiece;
    status = inflate(&z, Z_NO_FLUSH);
    inLeft -= inPiece - z.avail_in;
    outDone += outPiece - z.avail_out;
    if (status == Z_BUF_ERROR && inLeft > 0) status = Z_OK;
  }
  inflateEnd(&z);
  return outDone == Out.size() && (status == Z_OK || status == Z_STREAM_END);
}

// Undoes the horizontal prediction of zip-compressed rows: each sample was
// stored as the difference to its left neighbour (bytes, or big-endian words).
void UndoPsdPrediction(std::vector<uint8_t>& Rows, int64_t RowBytes, int Depth) {
  if (RowBytes <= 0) return;
  for (size_t start = 0; start + static_cast<size_t>(RowBytes) <= Rows.size(); start += static_cast<size_t>(RowBytes)) {
    uint8_t* row = Rows.data() + start;
    if (Depth == 16) {
      uint16_t previous = 0;
      for (int64_t i = 0; i + 1 < RowBytes; i += 2) {
        previous = static_cast<uint16_t>(previous + LoadBE16(row + i));
        StoreBE16(row + i, previous);
      }
    } else {
      for (int64_t i = 1; i < RowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
    }
  }
}

// Where the rows of one channel come from: the stream, by the row-length
// table (raw or PackBits), or a block already inflated.
struct TPsdRows {
  int Compression = pcRaw;
  const std::vector<uint32_t>* Lengths = nullptr;
  size_t* Counter = nullptr;  // runs through the whole table
  const std::vector<uint8_t>* Inflated = nullptr;
  size_t InflatedRow = 0;
};

// ---------------------------------------------------------------------------

class TPsdReader {
public:
  TPsdReader(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress)
      : fStream(Stream), fParams(Params), fProgress(Progress), fSize(Stream.GetSize()) {}

  void Read(TPxBitmap* Bitmap, TPxLayerList* Layers, bool LoadLayers);

private:
  // ---- Stream primitives. A short read zero-fills and marks the file truncated.
  bool ReadBytes(void* Buffer, int64_t Count) {
    const int64_t got = Count > 0 ? std::max<int64_t>(fStream.Read(Buffer, Count), 0) : 0;
    if (got == Count) return true;
    std::memset(static_cast<uint8_t*>(Buffer) + got, 0, static_cast<size_t>(Count - got));
    fTruncated = true;
    return false;
  }
  uint8_t U8() {
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
  }
  uint16_t BE16() {
    uint8_t b[2];
    ReadBytes(b, 2);
    return LoadBE16(b);
  }
  uint32_t BE32() {
    uint8_t b[4];
    ReadBytes(b, 4);
    return LoadBE32(b);
  }
  int32_t SignedBE32() { return static_cast<int32_t>(BE32()); }
  int64_t Position() { return fStream.GetPosition(); }
  int64_t Remaining() { return std::max<int64_t>(fSize - Position(), 0); }
  void SeekTo(int64_t Position) {
    if (Position > fSize) fTruncated = true;
    fStream.Seek(std::min(Position, fSize), TSeekOrigin::soBeginning);
  }
  bool Failed() const { return fFailed || fTruncated || IsAborting(fProgress); }
  void Fail() {
    fFailed = true;
    SetAborting(fProgress);
  }

  bool ReadHeader();
  void ReadPsdColorModeData();
  void ReadPsdImageResources(TPxBitmap* Bitmap);
  void ApplyPsdImageResource(int Id, const std::vector<uint8_t>& Data, TPxBitmap* Bitmap);
  void ReadPsdLayers(TPxLayerList* Layers, bool LoadLayers);
  // Count layer records into Records, with their layers appended to Layers
  // where it is given; false where the file is damaged.
  bool ReadLayerRecords(int Count, std::vector<TPsdLayerRecord>& Records, TPxLayerList* Layers);
  // Sets what loading the document as Params ask (LoadLayers: its layers
  // in place of the merged picture) holds at once, and in what pixel format,
  // from the layers in fWeighedLayers.
  void NoteLoadBytes(bool LoadLayers);
  void ReadMergedImage(TPxBitmap& Bitmap);
  // Decodes channel c (-1: alpha) of a Width x Height picture in Mode at the
  // file's depth, or (AsMask) a user mask as 8-bit gray; false when the
  // channel is not one this format stores. With ReportRows each row is a
  // progress step.
  bool ReadPsdChannel(TPxBitmap& Bitmap, int Width, int Height, int c, int Mode, bool AsMask, TPsdRows& Rows,
                      bool ReportRows);
  bool ReadPsdChannelRow(TPsdRows& Rows, std::vector<uint8_t>& Row, std::vector<uint8_t>& Packed);
  void ConvertToRGB(TPxBitmap& Bitmap);

  TStream& fStream;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  int64_t fSize;
  TPsdHeader fHeader;
  std::array<TRGB, 256> fColorTable{};
  bool fHasColorTable = false;
  int fTransparentIndex = -1;
  bool fHasICCProfile = false;
  bool fThumbnailTaken = false;
  bool fTruncated = false;
  bool fFailed = false;
  // A parameters-only read: what a load holds is weighed from the records
  // of the layers it delivers.
  bool fWeighing = false;
  std::vector<TPsdLayerRecord> fWeighedLayers;
};

bool TPsdReader::ReadHeader() {
  uint8_t h[kPsdHeaderSize];
  if (!ReadBytes(h, kPsdHeaderSize) || std::memcmp(h, "8BPS", 4) != 0 || LoadBE16(h + 4) != 1) return false;
  const uint32_t height = LoadBE32(h + 14);
  const uint32_t width = LoadBE32(h + 18);
  fHeader.Channels = LoadBE16(h + 12);
  fHeader.Depth = LoadBE16(h + 22);
  fHeader.Mode = LoadBE16(h + 24);
  if (fHeader.Channels < 1 || fHeader.Channels > kPsdMaxChannels || fHeader.Depth < 1 || fHeader.Depth > 16 ||
      fHeader.Mode > 9) {
    return false;
  }
  // The container addresses sizes with int.
  if (height > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      width > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  fHeader.Height = static_cast<int>(height);
  fHeader.Width = static_cast<int>(width);
  return true;
}

void TPsdReader::ReadPsdColorModeData() {
  const uint32_t length = BE32();
  const int64_t end = Position() + length;
  if (length == kPsdColorTableSize) {
    uint8_t table[kPsdColorTableSize];
    fHasColorTable = ReadBytes(table, kPsdColorTableSize);
    for (int i = 0; i < 256; ++i) fColorTable[i] = TRGB{table[512 + i], table[256 + i], table[i]};
  }
  SeekTo(end);
}

void TPsdReader::ReadPsdImageResources(TPxBitmap* Bitmap) {
  const uint32_t length = BE32();
  const int64_t end = Position() + length;
  while (!fTruncated && Position() < end) {
    if (Position() % 2 != 0) U8();
    uint8_t signature[4];
    if (!ReadBytes(signature, 4) || std::memcmp(signature, "8BIM", 4) != 0) break;
    const int id = BE16();
    const uint8_t nameLength = U8();
    // The name with its length byte is padded to an even size.
    SeekTo(Position() + nameLength + ((nameLength + 1) % 2));
    const uint32_t size = BE32();
    // A block must lie inside the section and inside the file.
    if (fTruncated || size < 1 || size > std::min(end, fSize) - Position()) break;
    std::vector<uint8_t> data(size);
    if (!ReadBytes(data.data(), size)) break;
    ApplyPsdImageResource(id, data, Bitmap);
    if (size % 2 != 0) U8();
  }
  SeekTo(end);
}

void TPsdReader::ApplyPsdImageResource(int Id, const std::vector<uint8_t>& Data, TPxBitmap* Bitmap) {
  switch (Id) {
    case prResolution:
      if (Data.size() >= 12) {
        // 16.16 fixed point, truncated.
        fParams.SetDpiX(static_cast<int32_t>(LoadBE32(Data.data())) / 65536);
        fParams.SetDpiY(static_cast<int32_t>(LoadBE32(Data.data() + 8)) / 65536);
      }
      break;
    case prIPTC:
      fParams.fIPTC_Info.LoadFromStandardBuffer(Data.data(), static_cast<int64_t>(Data.size()));
      break;
    case prThumbnail: {
      // The document needs no thumbnail: it is read only when asked for in
      // place of the document, so that whatever its JPEG claims never costs
      // the document.
      if (Data.size() <= kThumbnailHeaderSize || !fParams.GetGetThumbnail() || Bitmap == nullptr) break;
      if (fParams.EXIF_Bitmap() == nullptr) fParams.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
      TPxMemStream jpeg(Data.data() + kThumbnailHeaderSize, static_cast<int64_t>(Data.size()) - kThumbnailHeaderSize);
      TIOParamsVals thumbnailParams(nullptr);
      bool thumbnailAborting = false;
      TProgressRec thumbnailProgress;
      thumbnailProgress.Aborting = &thumbnailAborting;
      ReadJpegStream(jpeg, nullptr, *fParams.EXIF_Bitmap(), thumbnailParams, thumbnailProgress, false, false, false,
                     false, false, false, -1, false);
      if (!thumbnailAborting) {
        Bitmap->Assign(*fParams.EXIF_Bitmap());
        fThumbnailTaken = true;
      }
      break;
    }
    case prICCProfile:
      fParams.InputICCProfile().LoadFromBuffer(Data.data(), static_cast<int64_t>(Data.size()));
      fHasICCProfile = true;
      break;
    case prTransparentIndex:
      if (Data.size() >= 2) fTransparentIndex = LoadBE16(Data.data());
      break;
    case prXMP:
      fParams.fXMP_Info.assign(reinterpret_cast<const char*>(Data.data()), Data.size());
      break;
    default:
      break;
  }
}

bool TPsdReader::ReadPsdChannelRow(TPsdRows& Rows, std::vector<uint8_t>& Row, std::vector<uint8_t>& Packed) {
  if (Rows.Inflated != nullptr) {
    std::memcpy(Row.data(), Rows.Inflated->data() + Rows.InflatedRow * Row.size(), Row.size());
    ++Rows.InflatedRow;
    return true;
  }
  if (*Rows.Counter >= Rows.Lengths->size()) {
    fTruncated = true;
    std::fill(Row.begin(), Row.end(), uint8_t{0});
    return false;
  }
  const uint32_t length = (*Rows.Lengths)[(*Rows.Counter)++];
  if (Rows.Compression == pcRaw) {
    const size_t kept = std::min<size_t>(length, Row.size());
    const bool complete = ReadBytes(Row.data(), static_cast<int64_t>(kept));
    std::fill(Row.begin() + static_cast<std::ptrdiff_t>(kept), Row.end(), uint8_t{0});
    if (length > kept) SeekTo(Position() + (length - kept));
    return complete;
  }
  Packed.resize(length);
  const bool complete = ReadBytes(Packed.data(), length);
  std::fill(Row.begin(), Row.end(), uint8_t{0});
  ExpandPackBits(Packed.data(), Packed.size(), Row.data(), Row.size());
  return complete;
}

bool TPsdReader::ReadPsdChannel(TPxBitmap& Bitmap, int Width, int Height, int c, int Mode, bool AsMask, TPsdRows& Rows,
                                bool ReportRows) {
  const int depth = fHeader.Depth;
  if (AsMask && depth != 8 && depth != 16) return false;
  const TPxPixelFormat format = AsMask ? px8g : PsdPixelFormat(depth, Mode);
  const int colours = PsdColourChannels(Mode);
  const bool colour = AsMask || (format != pxnull && c >= 0 && c < colours);
  const bool alpha = !AsMask && format != pxnull && PsdModeHasAlpha(Mode) && (c == -1 || c == colours);
  if (!colour && !alpha) return false;
  if (Width <= 0 || Height <= 0) return true;
  if (!Bitmap.Allocate(Width, Height, format)) {
    Fail();
    return true;
  }
  if (format == px8p) {
    // Without a colour table the indices are gray levels.
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<uint8_t>(i);
      Bitmap.SetPaletteColor(i, fHasColorTable ? fColorTable[i] : TRGB{level, level, level});
    }
  }
  TPxBitmap* alphaChannel = alpha || (format == px8p && fTransparentIndex >= 0) ? Bitmap.GetAlphaChannel() : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(PsdRowBytes(Width, depth)));
  std::vector<uint8_t> packed;
  for (int y = 0; y < Height && !IsAborting(fProgress); ++y) {
    const bool complete = ReadPsdChannelRow(Rows, row, packed);
    if (alpha) {
      uint8_t* dest = alphaChannel->GetScanline(y);
      if (depth == 16)
        StorePsdRowHighBytes(dest, row.data(), Width, 1, 0);
      else
        StorePsdRow8(dest, row.data(), Width, 1, 0);
    } else {
      uint8_t* dest = Bitmap.GetScanline(y);
      switch (format) {
        case px1g:
          for (size_t i = 0; i < row.size(); ++i) dest[i] = static_cast<uint8_t>(~row[i]);
          break;
        case px8g:
          if (depth == 16)
            StorePsdRowHighBytes(dest, row.data(), Width, 1, 0);
          else
            StorePsdRow8(dest, row.data(), Width, 1, 0);
          break;
        case px8p:
          StorePsdRow8(dest, row.data(), Width, 1, 0);
          if (alphaChannel != nullptr)
            SetPsdTransparentIndexAlpha(row.data(), alphaChannel->GetScanline(y), Width, fTransparentIndex);
          break;
        case px24RGB:
          StorePsdRow8(dest, row.data(), Width, 3, 2 - c);
          break;
        case pxCMYK:
          if (depth == 16)
            StorePsdRowHighBytes(dest, row.data(), Width, 4, c);
          else
            StorePsdRow8(dest, row.data(), Width, 4, c);
          break;
        case pxCIELab:
          if (depth == 16)
            StorePsdRowHighBytes(dest, row.data(), Width, 3, c);
          else
            StorePsdRow8(dest, row.data(), Width, 3, c);
          if (c > 0) ShiftPsdLabRow(dest, Width, c);
          break;
        case px16g:
          StorePsdRow16(dest, row.data(), Width, 1, 0);
          break;
        case px48RGB:
          StorePsdRow16(dest, row.data(), Width, 3, c);
          break;
        default:
          break;
      }
    }
    if (ReportRows) StepProgress(fProgress);
    if (!complete) {
      Fail();
      break;
    }
  }
  if (alphaChannel != nullptr) alphaChannel->SyncFull();
  return true;
}

void TPsdReader::ReadMergedImage(TPxBitmap& Bitmap) {
  const int compression = BE16();
  if (compression != pcRaw && compression != pcRLE) {
    // Zip-compressed merged data are written by no known program; unknown
    // codes leave nothing to decode.
    Fail();
    return;
  }
  const int width = fHeader.Width;
  const int height = fHeader.Height;
  const int channels = fHeader.Channels;
  if (width == 0 || height == 0) return;  // an empty picture
  const int64_t rowBytes = PsdRowBytes(width, fHeader.Depth);
  const int64_t rows = int64_t{channels} * height;
  std::vector<uint32_t> lengths;
  int64_t data = 0;
  if (compression == pcRLE) {
    if (rows * 2 > Remaining()) {
      Fail();
      return;
    }
    std::vector<uint8_t> table(static_cast<size_t>(rows * 2));
    ReadBytes(table.data(), rows * 2);
    lengths.resize(static_cast<size_t>(rows));
    for (size_t i = 0; i < lengths.size(); ++i) {
      lengths[i] = LoadBE16(table.data() + 2 * i);
      data += lengths[i];
    }
    // rows x rowBytes may pass 64 bits (24 channels of 2^31 rows of 2^32
    // bytes): compared by division.
    if (data > Remaining() || rows > data * kPackBitsMaxRatio / rowBytes) {
      Fail();
      return;
    }
  } else {
    if (rows > Remaining() / rowBytes || rowBytes > std::numeric_limits<uint32_t>::max()) {
      Fail();
      return;
    }
    lengths.assign(static_cast<size_t>(rows), static_cast<uint32_t>(rowBytes));
  }
  size_t counter = 0;
  TPsdRows source;
  source.Compression = compression;
  source.Lengths = &lengths;
  source.Counter = &counter;
  BeginProgressSteps(fProgress, static_cast<int>(std::min<int64_t>(rows, std::numeric_limits<int>::max())));
  for (int c = 0; c < channels && !Failed(); ++c) {
    ReadPsdChannel(Bitmap, width, height, c, fHeader.Mode, false, source, true);
  }
}

bool TPsdReader::ReadLayerRecords(int Count, std::vector<TPsdLayerRecord>& Records, TPxLayerList* Layers) {
  for (int i = 0; i < Count && !fTruncated; ++i) {
    TPsdLayerRecord record;
    record.Top = SignedBE32();
    record.Left = SignedBE32();
    record.Bottom = SignedBE32();
    record.Right = SignedBE32();
    const int channelCount = BE16();
    if (channelCount > kMaxLayerChannels) {
      if (!fWeighing) Fail();
      return false;
    }
    for (int k = 0; k < channelCount; ++k) {
      TPsdLayerChannel channel;
      channel.Id = static_cast<int16_t>(BE16());
      channel.Length = BE32();
      record.Channels.push_back(channel);
    }
    uint8_t blend[12];  // signature, mode key, opacity, clipping, flags, filler
    ReadBytes(blend, 12);
    const uint32_t extraLength = BE32();
    const int64_t extraStart = Position();
    const int64_t extraEnd = extraStart + extraLength;
    const uint32_t maskLength = BE32();
    const int64_t maskEnd = Position() + maskLength;
    if (maskLength >= 16) {
      record.MaskTop = SignedBE32();
      record.MaskLeft = SignedBE32();
      record.MaskBottom = SignedBE32();
      record.MaskRight = SignedBE32();
    }
    SeekTo(maskEnd);
    const uint32_t blendingRanges = BE32();
    SeekTo(Position() + blendingRanges);
    const uint8_t nameLength = U8();
    std::string name(nameLength, '\0');
    ReadBytes(name.data(), nameLength);
    if (name.size() > kMaxLayerNameLength) name.resize(kMaxLayerNameLength);
    // Additional layer information follows; none of it is used.
    SeekTo(extraEnd);
    if (Layers != nullptr) {
      auto layer = std::make_unique<TPxLayer>();
      layer->PosX = record.Left;
      layer->PosY = record.Top;
      layer->Transparency = blend[8];
      layer->Cropped = blend[9] == 0;
      layer->Visible = (blend[10] & 2) == 0;
      layer->Name = name;
      record.Layer = layer.get();
      Layers->push_back(std::move(layer));
    }
    Records.push_back(std::move(record));
  }
  return !fTruncated;
}

void TPsdReader::ReadPsdLayers(TPxLayerList* Layers, bool LoadLayers) {
  const uint32_t sectionLength = BE32();
  const int64_t sectionEnd = Position() + sectionLength;
  if (sectionLength < 1 || fTruncated) {
    SeekTo(sectionEnd);
    return;
  }
  const uint32_t infoLength = BE32();
  const int count = infoLength > 0 ? std::abs(static_cast<int16_t>(BE16())) : 0;
  const bool delivered = count < 2 || LoadLayers;
  if (!delivered || (Layers == nullptr && !fWeighing)) {
    SeekTo(sectionEnd);
    return;
  }
  std::vector<TPsdLayerRecord> records;
  const bool complete = ReadLayerRecords(count, records, Layers);
  if (Layers == nullptr) {
    // Weighed by the records of the layers a load delivers and how their
    // channels are coded.
    for (TPsdLayerRecord& record : records) {
      for (TPsdLayerChannel& channel : record.Channels) {
        const int64_t start = Position();
        if (channel.Length >= 2) channel.Compression = BE16();
        SeekTo(start + channel.Length);
      }
    }
    if (complete) fWeighedLayers = std::move(records);
    SeekTo(sectionEnd);
    return;
  }

  for (size_t i = 0; i < records.size() && !Failed(); ++i) {
    TPsdLayerRecord& record = records[i];
    for (const TPsdLayerChannel& channel : record.Channels) {
      const int64_t start = Position();
      if (channel.Length > Remaining()) {
        fTruncated = true;
        break;
      }
      const int64_t end = start + channel.Length;
      const bool mask = channel.Id == -2;
      const int64_t width = mask ? int64_t{record.MaskRight} - record.MaskLeft : int64_t{record.Right} - record.Left;
      const int64_t height = mask ? int64_t{record.MaskBottom} - record.MaskTop : int64_t{record.Bottom} - record.Top;
      const int mode = fHeader.Mode;
      const int colours = PsdColourChannels(mode);
      const bool stored = mask || (PsdPixelFormat(fHeader.Depth, mode) != pxnull &&
                                   ((channel.Id >= 0 && channel.Id < colours) ||
                                    (PsdModeHasAlpha(mode) && (channel.Id == -1 || channel.Id == colours))));
      if (channel.Length < 2 || width <= 0 || height <= 0 || !stored) {
        SeekTo(end);
        continue;
      }
      // The rectangle is the container's, whose sides are ints; its sides
      // are bounded before any product of them (2^32 x 2^33 passes 64 bits).
      if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
        Fail();
        break;
      }
      const int compression = BE16();
      const int64_t rowBytes = PsdRowBytes(width, fHeader.Depth);
      const int64_t dataLength = channel.Length - 2;
      // Data that cannot fill the rectangle mean a damaged file.
      std::vector<uint32_t> lengths;
      std::vector<uint8_t> inflated;
      TAllowanceHold inflatedHold, packedHold;
      bool plausible = true;
      if (compression == pcRaw) {
        plausible = height * rowBytes <= dataLength;
        if (plausible) lengths.assign(static_cast<size_t>(height), static_cast<uint32_t>(rowBytes));
      } else if (compression == pcRLE) {
        plausible = height * 2 <= dataLength;
        if (plausible) {
          std::vector<uint8_t> table(static_cast<size_t>(height * 2));
          ReadBytes(table.data(), height * 2);
          lengths.resize(static_cast<size_t>(height));
          int64_t sum = 0;
          for (size_t r = 0; r < lengths.size(); ++r) sum += lengths[r] = LoadBE16(table.data() + 2 * r);
          plausible = sum <= dataLength - height * 2 && sum * kPackBitsMaxRatio >= height * rowBytes;
        }
      } else if (compression == pcZip || compression == pcZipPredicted) {
        plausible = height * rowBytes <= dataLength * kDeflateMaxRatio && height * rowBytes <= PhysicalMemoryCap() &&
                    inflatedHold.Hold(height * rowBytes) && packedHold.Hold(dataLength);
        if (plausible) {
          std::vector<uint8_t> packed(static_cast<size_t>(dataLength));
          ReadBytes(packed.data(), dataLength);
          inflated.resize(static_cast<size_t>(height * rowBytes));
          plausible = InflatePsdChannel(packed, inflated);
          if (compression == pcZipPredicted) UndoPsdPrediction(inflated, rowBytes, fHeader.Depth);
        }
      } else {
        plausible = false;
      }
      if (!plausible || fTruncated) {
        Fail();
        break;
      }
      TPxBitmap* target = record.Layer->Bitmap.get();
      if (mask) {
        auto maskLayer = std::make_unique<TPxLayer>();
        maskLayer->PosX = record.MaskLeft;
        maskLayer->PosY = record.MaskTop;
        maskLayer->IsMask = true;
        maskLayer->Visible = false;
        target = maskLayer->Bitmap.get();
        const auto at = std::find_if(Layers->begin(), Layers->end(),
                                     [&](const std::unique_ptr<TPxLayer>& l) { return l.get() == record.Layer; });
        Layers->insert(at == Layers->end() ? at : at + 1, std::move(maskLayer));
      }
      size_t counter = 0;
      TPsdRows source;
      source.Compression = compression;
      source.Lengths = &lengths;
      source.Counter = &counter;
      source.Inflated = inflated.empty() ? nullptr : &inflated;
      ReadPsdChannel(*target, static_cast<int>(width), static_cast<int>(height), channel.Id, mode, mask, source, false);
      SeekTo(end);
      if (Failed()) break;
    }
    if (fProgress.fOnProgress) {
      BeginProgressSteps(fProgress, static_cast<int>(records.size()));
      fProgress.val = static_cast<int>(i);
      ReportProgress(fProgress);
    }
  }
  SeekTo(sectionEnd);

  // Layers without pixels go, with the mask that follows them.
  for (size_t i = 0; i < Layers->size();) {
    TPxBitmap& bitmap = *(*Layers)[i]->Bitmap;
    if ((*Layers)[i]->IsMask || (bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0)) {
      ++i;
      continue;
    }
    const bool maskFollows = i + 1 < Layers->size() && (*Layers)[i + 1]->IsMask;
    Layers->erase(Layers->begin() + static_cast<std::ptrdiff_t>(i),
                  Layers->begin() + static_cast<std::ptrdiff_t>(i + (maskFollows ? 2 : 1)));
  }
}

void TPsdReader::NoteLoadBytes(bool LoadLayers) {
  const int depth = fHeader.Depth, mode = fHeader.Mode, colours = PsdColourChannels(mode);
  const TPxPixelFormat format = PsdPixelFormat(depth, mode);
  // Every picture but a 1-bit one is made 24-bit, each in turn: beside its
  // colours, their 24-bit form.
  const bool converts = !fParams.IsNativePixelFormat && format != pxnull && format != px1g && format != px24RGB;
  fParams.fLoadPixelFormat = converts ? px24RGB : format;
  struct TPicture {
    int64_t Colour = 0, Converted = 0;
    int64_t Alpha = 0;  // its alpha channel's bytes, where it has none yet
  };
  std::vector<TPicture> pictures;
  int64_t held = 0;
  const auto add = [&](int64_t Width, int64_t Height, bool Alpha) {
    const int64_t alpha = ContainerBytes(Width, Height, px8g);
    pictures.push_back({ContainerBytes(Width, Height, format), converts ? ContainerBytes(Width, Height, px24RGB) : 0,
                        Alpha ? 0 : alpha});
    held = AddBytes(AddBytes(held, pictures.back().Colour), Alpha ? alpha : 0);
  };
  // An indexed picture with a transparent index has an alpha channel too.
  const bool indexAlpha = format == px8p && fTransparentIndex >= 0;
  // The layers, each with its alpha channel and user mask, one channel
  // inflated at a time beside them (the coded bytes and their rows).
  int64_t channel = 0;
  for (const TPsdLayerRecord& record : fWeighedLayers) {
    const int64_t width = int64_t{record.Right} - record.Left, height = int64_t{record.Bottom} - record.Top;
    bool stored = false, alpha = indexAlpha;
    for (const TPsdLayerChannel& c : record.Channels) {
      const bool mask = c.Id == -2;
      const int64_t w = mask ? int64_t{record.MaskRight} - record.MaskLeft : width;
      const int64_t h = mask ? int64_t{record.MaskBottom} - record.MaskTop : height;
      if (w <= 0 || h <= 0) continue;
      if (c.Compression == pcZip || c.Compression == pcZipPredicted)
        channel = std::max(channel, AddBytes(c.Length, MultiplyBytes(h, PsdRowBytes(w, depth))));
      if (mask) {
        held = AddBytes(held, ContainerBytes(w, h, px8g));
        continue;
      }
      const bool isAlpha = PsdModeHasAlpha(mode) && (c.Id == -1 || c.Id == colours);
      stored = stored || (format != pxnull && ((c.Id >= 0 && c.Id < colours) || isAlpha));
      alpha = alpha || isAlpha;
    }
    if (stored && width > 0 && height > 0) add(width, height, alpha);
  }
  int64_t peak = AddBytes(held, channel);
  // The merged picture, unless the layers are delivered in its place.
  const bool layers = LoadLayers && !fWeighedLayers.empty();
  if (!layers) add(fHeader.Width, fHeader.Height, indexAlpha || (PsdModeHasAlpha(mode) && fHeader.Channels > colours));
  peak = std::max(peak, held);
  for (const TPicture& picture : pictures) {
    if (picture.Converted == 0) continue;
    peak = std::max(peak, AddBytes(held, picture.Converted));
    held = AddBytes(held - picture.Colour, picture.Converted);
  }
  // A document's only layer's alpha (made where it has none) placed on the
  // document.
  if (!layers && pictures.size() == 2)
    peak = std::max(
        peak, AddBytes(AddBytes(held, pictures.front().Alpha), ContainerBytes(fHeader.Width, fHeader.Height, px8g)));
  fParams.fLoadBytes = AddBytes(peak, PsdReadBaseBytes());
}

void TPsdReader::ConvertToRGB(TPxBitmap& Bitmap) {
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (Bitmap.IsEmpty() || format == px1g || format == px24RGB) return;
  if (fHasICCProfile && ApplyInputProfiles && fParams.InputICCProfile().IsValid() &&
      !fParams.InputICCProfile().IsApplied() && fParams.OutputICCProfile().IsValid() &&
      fParams.InputICCProfile().ConvertBitmap(Bitmap, px24RGB, fParams.OutputICCProfile())) {
    return;
  }
  Bitmap.SetPixelFormat(px24RGB);
}

void TPsdReader::Read(TPxBitmap* Bitmap, TPxLayerList* Layers, bool LoadLayers) {
  if (fProgress.fOnProgress) fProgress.fOnProgress(fProgress.Sender, 0);
  if (!ReadHeader()) {
    Fail();
    return;
  }
  fParams.SetImageCount(1);
  fParams.fWidth = fParams.fOriginalWidth = fHeader.Width;
  fParams.fHeight = fParams.fOriginalHeight = fHeader.Height;
  fParams.fBitsPerSample = fHeader.Depth;
  fParams.fSamplesPerPixel = fHeader.Channels;
  fParams.SetDpiX(96);
  fParams.SetDpiY(96);

  ReadPsdColorModeData();
  fTransparentIndex = -1;
  ReadPsdImageResources(Bitmap);
  if (fThumbnailTaken) LoadLayers = false;
  fWeighing = Bitmap == nullptr && Layers == nullptr;
  if (fWeighing) LoadLayers = fParams.fPSD_LoadLayers;
  if (!fTruncated) ReadPsdLayers(fThumbnailTaken ? nullptr : Layers, LoadLayers);
  if (fWeighing) NoteLoadBytes(LoadLayers);

  const bool layersDelivered = LoadLayers && Layers != nullptr && !Layers->empty();
  if (Bitmap != nullptr && !layersDelivered && !fThumbnailTaken && !Failed()) ReadMergedImage(*Bitmap);
  if (fTruncated) Fail();

  if (fParams.IsNativePixelFormat) return;
  if (Layers != nullptr) {
    for (const auto& layer : *Layers) {
      if (!layer->IsMask) ConvertToRGB(*layer->Bitmap);
    }
  }
  if (Bitmap != nullptr) ConvertToRGB(*Bitmap);
}

}  // namespace

int64_t PsdReadBaseBytes() { return AddBytes(kPsdReadBuffer, ReadBaseBytes()); }

void ReadPsdStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TPxLayerList* Layers, bool LoadLayers,
                   TProgressRec& Progress) {
  try {
    TPxBufferedReadStream buffered(Stream, kPsdReadBuffer, true);
    TPsdReader reader(buffered, Params, Progress);
    reader.Read(Bitmap, Layers, LoadLayers);
  } catch (const std::exception&) {
    // A stream that fails underneath (or a row outside the container) ends the read.
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
