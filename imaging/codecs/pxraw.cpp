/*
 * Reads a camera raw file in two stages: the metadata and embedded thumbnail first, then the
 * picture through LibRaw. The order matters, because the thumbnail affects the brightness asked of
 * LibRaw, counts in the reported load size and is the target of the final colour match. Metadata
 * comes from a TIFF structure if one is found, otherwise from a CRW heap, whose walk gathers
 * arrays and a JPEG that are stored once it ends. The decoded picture is trimmed, turned upright
 * if it came from a diagonal sensor, and balanced. A failed decode sets the abort flag in the
 * progress record.
 */
#include "imaging/codecs/pxraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/exif.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "imaging/io/rawdatasource.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// No camera makes more pixels than this; a header that claims more is damage.
constexpr int64_t kMaxRawPixels = int64_t{1} << 28;
// Even the best raw compression stays far below this many pixels per byte,
// so a header claiming more than that for its file is refused before the
// library allocates the image.
constexpr int64_t kMaxPixelsPerByte = 64;
// Limits the records taken from one heap; a larger count in the file is cut to this, not refused.
constexpr int kMaxCrwRecords = 256;
// The outermost heap has depth 0. The limit stops the recursion when a damaged heap names itself
// as its own child.
constexpr int kMaxCrwHeapDepth = 8;

// The callback is optional, so progress is dropped when none is set.
void ReportPercent(TProgressRec& Progress, int Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

// The library's data errors (a damaged or truncated file) are remembered;
// the load then fails.
void NoteDataError(void* Data, const char* /*File*/, const int /*Offset*/) { *static_cast<bool*>(Data) = true; }

// LibRaw's name fields are fixed arrays; the length is bounded by Size so that a field filled to
// its last byte, with no closing zero, is not read past its end.
std::string LibraryText(const char* Text, size_t Size) { return std::string(Text, strnlen(Text, Size)); }

// Scales each colour channel of Bitmap so that its mean equals the
// thumbnail's: the colour balance of the camera's own rendering.
void MatchColorsTo(TPxBitmap& Bitmap, TPxBitmap& Thumbnail) {
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  // Without this test an empty picture would lead to a division by zero pixels below. Other pixel
  // formats are left alone because the loops address the rows as TRGB or TRGB48.
  if (Bitmap.IsEmpty() || Thumbnail.IsEmpty() || (format != px24RGB && format != px48RGB)) return;
  std::array<double, 3> target{};
  for (int y = 0; y < Thumbnail.GetHeight(); ++y) {
    for (int x = 0; x < Thumbnail.GetWidth(); ++x) {
      const TRGB c = Thumbnail.GetPixelRGB(x, y);
      target[0] += c.r;
      target[1] += c.g;
      target[2] += c.b;
    }
  }
  const double thumbPixels = static_cast<double>(Thumbnail.GetWidth()) * Thumbnail.GetHeight();
  const bool wide = format == px48RGB;
  const double top = wide ? 65535.0 : 255.0;
  std::array<double, 3> ours{};
  const int width = Bitmap.GetWidth();
  for (int y = 0; y < Bitmap.GetHeight(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      if (wide) {
        const auto* p = reinterpret_cast<const TRGB48*>(row) + x;
        // 65535 / 257 is 255, so 16-bit samples are summed on the thumbnail's 8-bit scale and the
        // two means can be compared.
        ours[0] += p->r / 257.0;
        ours[1] += p->g / 257.0;
        ours[2] += p->b / 257.0;
      } else {
        const auto* p = reinterpret_cast<const TRGB*>(row) + x;
        ours[0] += p->r;
        ours[1] += p->g;
        ours[2] += p->b;
      }
    }
  }
  const double pixels = static_cast<double>(width) * Bitmap.GetHeight();
  std::array<double, 3> factor{};
  for (size_t c = 0; c < 3; ++c) {
    const double mean = ours[c] / pixels;
    // A ratio of means has no scale, so it applies to 8-bit and 16-bit samples alike. A thumbnail
    // mean of 96 against our 64 gives 1.5. A channel that is black throughout keeps the factor 1,
    // which avoids dividing by zero.
    factor[c] = mean > 0 ? (target[c] / thumbPixels) / mean : 1.0;
  }
  // Rounds to the nearest value and stops at the top of the sample range, since the cast back to
  // an integer type would not clip: 200 * 1.5 = 300 is stored as 255 in an 8-bit picture.
  auto scaled = [top](double Value, double Factor) { return std::min(top, std::floor(Value * Factor + 0.5)); };
  for (int y = 0; y < Bitmap.GetHeight(); ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      if (wide) {
        auto* p = reinterpret_cast<TRGB48*>(row) + x;
        p->r = static_cast<uint16_t>(scaled(p->r, factor[0]));
        p->g = static_cast<uint16_t>(scaled(p->g, factor[1]));
        p->b = static_cast<uint16_t>(scaled(p->b, factor[2]));
      } else {
        auto* p = reinterpret_cast<TRGB*>(row) + x;
        p->r = static_cast<uint8_t>(scaled(p->r, factor[0]));
        p->g = static_cast<uint8_t>(scaled(p->g, factor[1]));
        p->b = static_cast<uint8_t>(scaled(p->b, factor[2]));
      }
    }
  }
}

// The library's processed image into Bitmap, less Border pixels on each side.
bool StoreProcessedImage(const libraw_processed_image_t& Image, int Border, TPxBitmap& Bitmap, TIOParamsVals& Params) {
  // The copy below relies on three interleaved samples of 8 or 16 bits; anything else is refused
  // before Bitmap is touched.
  if (Image.type != LIBRAW_IMAGE_BITMAP || Image.colors != 3 || (Image.bits != 8 && Image.bits != 16)) return false;
  const int width = Image.width - 2 * Border;
  const int height = Image.height - 2 * Border;
  if (width <= 0 || height <= 0) return false;
  const bool wide = Image.bits == 16;
  if (!Bitmap.Allocate(width, height, wide ? px48RGB : px24RGB)) return false;
  // LibRaw's rows follow each other without padding, so the step is computed from the full width,
  // border included. Bitmap's rows are reached through GetScanline instead, as their length may
  // differ.
  const size_t sourceRow = static_cast<size_t>(Image.width) * 3 * (wide ? 2 : 1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = Image.data + static_cast<size_t>(y + Border) * sourceRow;
    uint8_t* row = Bitmap.GetScanline(y);
    if (wide) {
      const auto* words = reinterpret_cast<const uint16_t*>(source) + 3 * Border;
      std::memcpy(row, words, static_cast<size_t>(width) * 6);
    } else {
      const uint8_t* rgb = source + 3 * Border;
      auto* pixels = reinterpret_cast<TRGB*>(row);
      // LibRaw delivers red, green, blue while TRGB is filled blue first, so 8-bit samples change
      // places. The 16-bit rows above keep LibRaw's order and are copied whole.
      for (int x = 0; x < width; ++x) pixels[x] = TRGB{rgb[3 * x + 2], rgb[3 * x + 1], rgb[3 * x]};
    }
  }
  Params.fBitsPerSample = wide ? 16 : 8;
  Params.fSamplesPerPixel = 3;
  return true;
}

// ---------------------------------------------------------------------------
// CRW metadata heap

class TCrwReader {
public:
  TCrwReader(folio::TStream& Stream, TIOParamsVals& Params, bool BigEndian)
      : fStream(Stream), fParams(Params), fBigEndian(BigEndian), fSize(Stream.GetSize()) {}

  // Walks the heap that starts at A and is L bytes long. Its last four bytes give the offset of
  // the record table, counted from A; the table is a 16-bit count followed by 10-byte records of
  // tag, size and offset. For A = 26 and a stored offset of 1000, the table is at 1026. A heap
  // that does not fit in the stream is ignored.
  void ParseHeap(int64_t A, int64_t L, int Depth) {
    if (Depth > kMaxCrwHeapDepth || A < 0 || L < 4 || A + L > fSize) return;
    uint8_t word[4];
    if (!ReadAt(A + L - 4, word, 4)) return;
    const int64_t table = A + Load32(word);
    uint8_t countBytes[2];
    if (!ReadAt(table, countBytes, 2)) return;
    const int count = std::min<int>(Load16(countBytes), kMaxCrwRecords);
    for (int i = 0; i < count; ++i) {
      uint8_t record[10];
      if (!ReadAt(table + 2 + 10 * int64_t{i}, record, 10)) return;
      const uint16_t rawTag = Load16(record);
      int64_t size = Load32(record + 2);
      int64_t at = A + Load32(record + 6);
      std::string inRecord;
      // The top two bits of the tag tell where the data are. With 01 the eight bytes after the tag
      // are the data themselves: 0x5810 is tag 0x1810 held in its record. The position -1 marks
      // this case for the code below.
      if ((rawTag >> 14) == 1) {
        inRecord.assign(reinterpret_cast<const char*>(record + 2), 8);
        size = 8;
        at = -1;
      } else if (at > fSize) {
        return;  // a heap that points outside the stream ends here
      }
      const uint16_t tag = rawTag & 0x3FFF;
      auto data = [&]() -> std::string {
        if (at < 0) return inRecord;
        // Cuts a size that runs past the end down to what the stream holds. The test of the offset
        // above keeps fSize - at from being negative, which clamp needs for a valid range.
        const int64_t n = std::clamp<int64_t>(size, 0, fSize - at);
        std::string bytes(static_cast<size_t>(n), '\0');
        if (n > 0 && !ReadAt(at, bytes.data(), n)) bytes.clear();
        return bytes;
      };
      switch (tag) {
        case 0x0805:
          fParams.fEXIF_ImageDescription = Text(data(), 0);
          break;
        case 0x080A: {
          const std::string both = data();
          fParams.fEXIF_Make = Text(both, 0);
          // Make and model are two zero-terminated texts in one record, so the model starts one
          // byte after the make's zero. For a make of 5 characters that is byte 6.
          fParams.fEXIF_Model = Text(both, fParams.fEXIF_Make.size() + 1);
          break;
        }
        case 0x080B:
          fParams.fEXIF_Software = Text(data(), 0);
          break;
        case 0x102A:
        case 0x102D: {
          const std::string bytes = data();
          std::vector<uint16_t> values(bytes.size() / 2);
          for (size_t k = 0; k < values.size(); ++k)
            values[k] = Load16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * k);
          // The arrays are kept under the numbers 4 and 1, which StoreMakerNote writes as the
          // directory's tags, in the order in which the heap lists them.
          fArrays.push_back({static_cast<uint16_t>(tag == 0x102A ? 4 : 1), std::move(values)});
          break;
        }
        case 0x1810: {
          const std::string bytes = data();
          if (bytes.size() >= 8) {
            fParams.SetEXIF_ExifImageWidth(static_cast<int>(Load32(reinterpret_cast<const uint8_t*>(bytes.data()))));
            fParams.SetEXIF_ExifImageHeight(
                static_cast<int>(Load32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4)));
          }
          break;
        }
        case 0x2007:
        case 0x2008:
          ConsiderThumbnail(data());
          break;
        case 0x2800:
        case 0x2807:
        case 0x3000:
        case 0x3002:
        case 0x3003:
        case 0x3004:
        case 0x300A:
        case 0x300B:
          // These records are heaps themselves, with offsets counted from their own start, so the
          // child's position becomes the new A. Data held in the record (at is -1) cannot be a
          // heap and are passed over.
          if (at >= 0) ParseHeap(at, std::min<int64_t>(size, fSize - at), Depth + 1);
          break;
        default:
          break;
      }
    }
  }

  // Decodes the JPEG that ConsiderThumbnail kept, so it must run after the heap walk. The old
  // thumbnail is emptied first and a failed decode empties it again, because callers take a bitmap
  // that is not empty as a usable thumbnail.
  void LoadThumbnail() {
    if (fParams.EXIF_Bitmap() == nullptr) fParams.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
    TPxBitmap& thumbnail = *fParams.EXIF_Bitmap();
    thumbnail.FreeImage(true);
    if (fThumbnail.empty()) return;
    folio::TMemoryStream jpeg(fThumbnail);
    // The JPEG's own parameters go to a scratch record; written into fParams, they would mix with
    // those of the raw file.
    TIOParamsVals scratch(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    try {
      ReadJpegForLoad(jpeg, thumbnail, scratch, progress, false);
    } catch (const std::exception&) {
      aborting = true;
    }
    if (aborting) thumbnail.FreeImage(true);
  }

  // The kept arrays as a directory of SHORT entries.
  void StoreMakerNote() {
    // Builds the directory in memory, little-endian whatever the byte order of the CRW file: a
    // 16-bit count, twelve bytes an entry, then the values that do not fit in their entries.
    // Update runs last, once the bytes are in place.
    TPxTagsHandler& note = fParams.fEXIF_MakerNote;
    note.Clear();
    std::string directory;
    auto le16 = [&directory](uint32_t v) {
      directory += static_cast<char>(v & 0xFF);
      directory += static_cast<char>((v >> 8) & 0xFF);
    };
    auto le32 = [&le16](uint32_t v) {
      le16(v & 0xFFFF);
      le16(v >> 16);
    };
    le16(static_cast<uint32_t>(fArrays.size()));
    // The values start right behind the entries. With two arrays that is 2 + 12 * 2 = 26; if the
    // first holds 10 values, they take 20 bytes and the second array's values begin at 46.
    uint32_t valuesAt = 2 + 12 * static_cast<uint32_t>(fArrays.size());
    std::string values;
    for (const auto& [tag, array] : fArrays) {
      le16(tag);
      // 3 is the TIFF type SHORT.
      le16(3);
      le32(static_cast<uint32_t>(array.size()));
      // Up to two values fit in the entry's four-byte value field and are stored there, padded
      // with zeros; longer arrays put an offset in that field.
      if (array.size() <= 2) {
        le16(array.empty() ? 0 : array[0]);
        le16(array.size() < 2 ? 0 : array[1]);
        continue;
      }
      le32(valuesAt + static_cast<uint32_t>(values.size()));
      for (const uint16_t v : array) {
        values += static_cast<char>(v & 0xFF);
        values += static_cast<char>(v >> 8);
      }
    }
    directory += values;
    note.Data().Write(directory.data(), static_cast<int64_t>(directory.size()));
    note.Update();
  }

private:
  // Succeeds only when all Count bytes are there. The bound is written as a subtraction so that a
  // large Position cannot overflow the sum.
  bool ReadAt(int64_t Position, void* Buffer, int64_t Count) {
    if (Position < 0 || Count < 0 || Position > fSize - Count) return false;
    fStream.Seek(Position, folio::TSeekOrigin::soBeginning);
    return fStream.Read(Buffer, Count) == Count;
  }
  uint16_t Load16(const uint8_t* P) const { return fBigEndian ? folio::LoadBE16(P) : folio::LoadLE16(P); }
  uint32_t Load32(const uint8_t* P) const { return fBigEndian ? folio::LoadBE32(P) : folio::LoadLE32(P); }
  static std::string Text(const std::string& Bytes, size_t From) {
    // A start at or past the end gives an empty text, as when a make has no zero behind it and so
    // no model follows.
    if (From >= Bytes.size()) return {};
    const size_t end = Bytes.find('\0', From);
    return Bytes.substr(From, end == std::string::npos ? std::string::npos : end - From);
  }

  // An embedded JPEG becomes the thumbnail when it is smaller both ways
  // than the best one so far.
  void ConsiderThumbnail(std::string Jpeg) {
    // Reads the sizes of the candidate into a throwaway record and bitmap. A JPEG that fails to
    // read or has no size is dropped, and the best one so far stays.
    folio::TMemoryStream stream(Jpeg);
    TIOParamsVals header(nullptr);
    TPxBitmap none;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    try {
      ReadJpegForLoad(stream, none, header, progress, true);
    } catch (const std::exception&) {
      aborting = true;
    }
    if (aborting || header.fWidth <= 0 || header.fHeight <= 0) return;
    // Both sides must be strictly smaller: after 640 by 480, a 160 by 120 JPEG takes its place,
    // but a 160 by 100 one after that does not, since its width is equal.
    if (header.fWidth < fBestWidth && header.fHeight < fBestHeight) {
      fBestWidth = header.fWidth;
      fBestHeight = header.fHeight;
      fThumbnail = std::move(Jpeg);
    }
  }

  folio::TStream& fStream;
  TIOParamsVals& fParams;
  bool fBigEndian;
  int64_t fSize;
  // Tag and values of each array for the maker note, collected during the walk.
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> fArrays;
  std::string fThumbnail;
  // Start values close to the largest int, so that the first readable JPEG is taken whatever its
  // size.
  int fBestWidth = 2147483646;
  int fBestHeight = 2147483646;
};

}  // namespace

// The 14-byte header holds the byte order mark, the 32-bit offset of the outermost heap at byte 2
// and the signature at byte 6. If they do not match, Params stay untouched.
void ReadCrwMetadata(folio::TStream& Stream, TIOParamsVals& Params) {
  try {
    uint8_t header[14];
    const int64_t start = Stream.GetPosition();
    if (Stream.Read(header, 14) != 14) return;
    const bool intel = header[0] == 'I' && header[1] == 'I';
    const bool motorola = header[0] == 'M' && header[1] == 'M';
    if ((!intel && !motorola) || std::memcmp(header + 6, "HEAPCCDR", 8) != 0) return;
    // Heap offsets count from the header.
    Stream.Seek(start, folio::TSeekOrigin::soBeginning);
    TPxBufferedReadStream file(Stream, 8192, true);
    TCrwReader reader(file, Params, motorola);
    // The outermost heap reaches from this offset to the end of the file. An offset beyond the end
    // makes the length negative, which ParseHeap turns away.
    const int64_t h = motorola ? folio::LoadBE32(header + 2) : folio::LoadLE32(header + 2);
    reader.ParseHeap(h, file.GetSize() - h, 0);
    // Both steps use what the walk collected and run even if it found nothing, so a thumbnail or
    // maker note from an earlier read does not survive.
    reader.LoadThumbnail();
    reader.StoreMakerNote();
  } catch (const std::exception&) {
    // A stream that fails keeps what was read.
  }
}

// What reading the file LibRaw has opened holds, by what it says of the
// picture: LibRaw's raw data (a 16-bit value a pixel of a mosaic, up to
// four for other sensors), its 16-bit image of four values a pixel (of a
// quarter of the pixels at half size), the processed picture (three samples
// of 8 bits, or 16 for the native layout), and the container the reader
// copies it into, with LibRaw's tables; a picture to be turned upright
// (Fuji's) is turned through a grid and a picture of its own. Library:
// LibRaw's part alone.
struct TRawLoad {
  int64_t Library = 0;
  int64_t Bytes = 0;
  TPxPixelFormat Format = px24RGB;
};
// Estimates the memory from the sizes known once the file is open, before LibRaw unpacks anything.
// Its rules for half size and border must match those ReadCameraRawStream applies when it decodes.
TRawLoad RawLoadOf(const LibRaw& Raw, bool HalfSize, bool Native, bool Fuji) {
  const libraw_image_sizes_t& sizes = Raw.imgdata.sizes;
  const bool mosaic = Raw.imgdata.idata.filters != 0;
  const int shrink = HalfSize && mosaic ? 1 : 0;
  // Halving rounds up: 4001 pixels become (4001 + 1) >> 1 = 2001.
  const int64_t width = (int64_t{sizes.width} + shrink) >> shrink;
  const int64_t height = (int64_t{sizes.height} + shrink) >> shrink;
  const int64_t raw = MultiplyBytes(MultiplyBytes(sizes.raw_width, sizes.raw_height), mosaic ? 2 : 8);
  const int sampleBytes = Native ? 2 : 1;
  TRawLoad load;
  load.Format = Native ? px48RGB : px24RGB;
  // LibRaw's tables (its curve, the histograms) come beside them.
  constexpr int64_t kTables = int64_t{1} << 20;
  // For a 6000 by 4000 mosaic with 8-bit output and raw sizes equal to these, the raw data take 48
  // million bytes, the four-value image 192 million and the processed picture 72 million, plus the
  // tables.
  load.Library = AddBytes(AddBytes(AddBytes(raw, kTables), MultiplyBytes(MultiplyBytes(width, height), 8)),
                          MultiplyBytes(MultiplyBytes(width, height), 3 * sampleBytes));
  // Interpolated mosaic pictures lose their one-pixel border.
  const int border = mosaic && shrink == 0 ? 1 : 0;
  const int64_t picture = ContainerBytes(width - 2 * border, height - 2 * border, load.Format);
  // The grid is twice as many rows as the picture is wide by as many
  // columns, and the upright picture twice as wide as that.
  const int64_t side = std::max(width, height);
  // With the longer side s, the grid has 2s * s cells and the upright picture 2s * 2s, which
  // together make the factor 6.
  const int64_t turned = Fuji ? MultiplyBytes(MultiplyBytes(MultiplyBytes(side, side), 6), 3 * sampleBytes) : 0;
  load.Bytes = AddBytes(AddBytes(load.Library, picture), turned);
  return load;
}

// Works in two steps: the pixels on the picture's diagonals are gathered into the rows and columns
// of a grid, then the grid is spread over an upright picture in a checkerboard whose gaps are
// interpolated. The black ends of the first row show where the diamond's top corner lies, so the
// black surround must still be there.
void RotateFujiImage(TPxBitmap& Bitmap) {
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (format != px24RGB && format != px48RGB) return;
  const int bytes = format == px48RGB ? 6 : 3;
  const int w = Bitmap.GetWidth();
  const int h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  auto isBlack = [bytes](const uint8_t* P) { return std::all_of(P, P + bytes, [](uint8_t b) { return b == 0; }); };
  const uint8_t* first = Bitmap.GetScanline(0);
  int leading = 0;
  while (leading < w && isBlack(first + leading * bytes)) ++leading;
  int rt = 0;
  for (int x = w - 1; x >= 0; --x) {
    if (!isBlack(first + x * bytes)) {
      rt = x;
      break;
    }
  }
  // A first row that is black throughout gives leading = w and so -4 rows, and the picture is left
  // as it is. With w = 200 and leading = 80 there are 236 rows.
  const int rows = 2 * (w - leading) - 4;
  if (rows <= 0 || rt <= 0) return;
  // The grid G, zeroed.
  std::vector<uint8_t> grid(static_cast<size_t>(rows) * static_cast<size_t>(rt) * static_cast<size_t>(bytes), 0);
  auto cell = [&](int Row, int Column) {
    return grid.data() + (static_cast<size_t>(Row) * static_cast<size_t>(rt) + static_cast<size_t>(Column)) * bytes;
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      // A step right and up keeps d and raises e by one; a step right and down keeps e and raises
      // d by two. With rt = 100, the pixel at x = 100, y = 0 goes to row 5, column 99, and the one
      // at x = 99, y = 1 to row 5, column 98. The unsigned casts turn -1 into 65535, so the one
      // comparison with the upper bound also rejects small negative positions.
      const auto d = static_cast<uint16_t>(y + x - rt + 5);
      const auto e = static_cast<uint16_t>((x - y + rt - 1) / 2);
      if (d < rows && e < rt) std::memcpy(cell(d, e), row + x * bytes, static_cast<size_t>(bytes));
    }
  }
  // The new image starts zeroed: its first column and last row are never written.
  TPxBitmap upright;
  if (!upright.Allocate(2 * rt, rows, format)) return;
  for (int y = 0; y < rows; ++y) std::memset(upright.GetScanline(y), 0, static_cast<size_t>(upright.GetRowLen()));
  const int channels = 3;
  const int channelBytes = bytes / channels;
  auto channel = [channelBytes](const uint8_t* P, int C) -> uint32_t {
    if (channelBytes == 1) return P[C];
    uint16_t v;
    std::memcpy(&v, P + 2 * C, 2);
    return v;
  };
  auto setChannel = [channelBytes](uint8_t* P, int C, uint32_t V) {
    if (channelBytes == 1) {
      P[C] = static_cast<uint8_t>(V);
    } else {
      const auto v = static_cast<uint16_t>(V);
      std::memcpy(P + 2 * C, &v, 2);
    }
  };
  // Each output row starts as a copy of the one before, so a pixel that neither branch below
  // writes, in the last column or for the last k, repeats the value above it.
  std::vector<uint8_t> previous(static_cast<size_t>(2 * rt) * static_cast<size_t>(bytes), 0);
  for (int k = 1; k < rows; ++k) {
    uint8_t* out = upright.GetScanline(k - 1);
    std::memcpy(out, previous.data(), previous.size());
    for (int m = 1; m < 2 * rt; ++m) {
      const int column = m / 2;
      const uint8_t* p = cell(k, column);
      uint8_t* target = out + m * bytes;
      // Where k + m is even, a grid pixel lands directly. The other places take the mean of their
      // four neighbours; the bounds keep row k + 1 inside the grid.
      if ((k + m) % 2 == 0) {
        std::memcpy(target, p, static_cast<size_t>(bytes));
      } else if (k - 1 < rows - 2 && m - 1 < 2 * rt - 2) {
        // The left and right neighbours depend on the row's parity. For k = 3, m = 4 they are
        // columns 1 and 2 of row 3; for k = 4, m = 5 they are columns 2 and 3 of row 4. The upper
        // and lower ones are in column m / 2 in both cases.
        const uint8_t* q = (k % 2 == 1) ? (column > 0 ? cell(k, column - 1) : p) : p;
        const int qColumn = (k % 2 == 1 && column > 0) ? column - 1 : column;
        const uint8_t* above = cell(k - 1, column);
        const uint8_t* below = cell(k + 1, column);
        const uint8_t* afterQ = cell(k, std::min(qColumn + 1, rt - 1));
        for (int c = 0; c < channels; ++c)
          setChannel(target, c, (channel(above, c) + channel(q, c) + channel(below, c) + channel(afterQ, c)) / 4);
      }
    }
    std::memcpy(previous.data(), out, previous.size());
  }
  Bitmap.AssignImage(upright);
}

void ReadCameraRawStream(folio::TStream& InputStream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                         TProgressRec& Progress) {
  // The thumbnail short cut: a thumbnail in the file stands for the image.
  if (Params.fRAW_GetExifThumbnail) {
    if (Params.EXIF_Bitmap() != nullptr) Params.EXIF_Bitmap()->FreeImage(true);
    const int64_t start = InputStream.GetPosition();
    // The flag is cleared for the nested call, which would otherwise enter this branch again
    // without end, and set again afterwards for the caller. If there is no thumbnail, the stream
    // goes back to its start and the full read follows.
    Params.fRAW_GetExifThumbnail = false;
    TPxBitmap none;
    ReadCameraRawStream(InputStream, none, Params, true, Progress);
    Params.fRAW_GetExifThumbnail = true;
    if (!IsAborting(Progress) && Params.EXIF_Bitmap() != nullptr && !Params.EXIF_Bitmap()->IsEmpty()) {
      Bitmap.Assign(*Params.EXIF_Bitmap());
      return;
    }
    if (IsAborting(Progress)) return;
    InputStream.Seek(start, folio::TSeekOrigin::soBeginning);
  }

  TPxBufferedReadStream in(InputStream, 8192, true);
  const int64_t fileSize = std::max<int64_t>(in.GetSize(), 0);
  // The EXIF fields and thumbnail of an embedded TIFF structure, or of a CRW heap.
  in.Seek(0, folio::TSeekOrigin::soBeginning);
  const int64_t tiffAt = FindTiffHeaderInStream(in);
  if (tiffAt >= 0) {
    in.Seek(tiffAt, folio::TSeekOrigin::soBeginning);
    ReadRawExifAndThumbnail(in, Params);
    const double f = Params.fEXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    Params.SetDpiX(static_cast<int>(std::trunc(Params.GetEXIF_XResolution() * f)));
    Params.SetDpiY(static_cast<int>(std::trunc(Params.GetEXIF_YResolution() * f)));
  } else {
    in.Seek(0, folio::TSeekOrigin::soBeginning);
    ReadCrwMetadata(in, Params);
  }
  const bool haveThumbnail = Params.EXIF_Bitmap() != nullptr && !Params.EXIF_Bitmap()->IsEmpty();

  in.Seek(0, folio::TSeekOrigin::soBeginning);
  TRawDataSource source(in);
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  bool dataError = false;
  raw->set_dataerror_handler(NoteDataError, &dataError);
  libraw_output_params_t& options = raw->imgdata.params;
  options.gamm[0] = Params.fRAW_Gamma;
  options.gamm[1] = 0;
  // When MatchColorsTo will run, it sets the final level of each channel from the thumbnail, so a
  // fixed brightness replaces the caller's.
  options.bright = static_cast<float>(Params.fRAW_AutoAdjustColors && haveThumbnail ? 0.5 : Params.fRAW_Bright);
  options.four_color_rgb = Params.fRAW_FourColorRGB ? 1 : 0;
  options.use_auto_wb = Params.fRAW_UseAutoWB ? 1 : 0;
  options.use_camera_wb = Params.fRAW_UseCameraWB ? 1 : 0;
  options.user_qual = 0;  // the fast (bilinear) interpolation, whatever fRAW_QuickInterpolate holds
  options.output_bps = Params.IsNativePixelFormat ? 16 : 8;
  options.max_raw_memory_mb = 2048;

  // Sides below 3 are refused because the reported size is two pixels less each way and must stay
  // positive.
  if (raw->open_datastream(&source) != LIBRAW_SUCCESS || raw->imgdata.sizes.width < 3 ||
      raw->imgdata.sizes.height < 3) {
    SetAborting(Progress);
    return;
  }
  const libraw_iparams_t& id = raw->imgdata.idata;
  const std::string make = LibraryText(id.make, sizeof id.make);
  Params.fRAW_Camera = make + " " + LibraryText(id.model, sizeof id.model) + " " +
                       LibraryText(raw->imgdata.color.model2, sizeof raw->imgdata.color.model2);
  Params.SetDpiX(DefaultDpiX);
  Params.SetDpiY(DefaultDpiY);
  Params.FreeColorMap();
  const int width = raw->imgdata.sizes.width;
  const int height = raw->imgdata.sizes.height;
  Params.fWidth = width - 2;
  Params.fHeight = height - 2;
  Params.fOriginalWidth = Params.fWidth;
  Params.fOriginalHeight = Params.fHeight;
  const bool fuji = raw->is_fuji_rotated() != 0;
  const TRawLoad load = RawLoadOf(*raw, Params.fRAW_HalfSize, Params.IsNativePixelFormat, fuji);
  // The thumbnail read above is kept beside the picture.
  const int64_t thumbnail =
      haveThumbnail ? int64_t{Params.EXIF_Bitmap()->GetRowLen()} * Params.EXIF_Bitmap()->GetHeight() : 0;
  Params.fLoadPixelFormat = load.Format;
  Params.fLoadBytes = AddBytes(load.Bytes, thumbnail);

  if (!ParamsOnly) {
    const int64_t pixels = int64_t{raw->imgdata.sizes.raw_width} * raw->imgdata.sizes.raw_height;
    // What LibRaw will hold, weighed against the allowance of the picture
    // being read before it is asked.
    TAllowanceHold library;
    // The tests run from left to right before unpack allocates anything. A file of 1,000,000 bytes
    // may claim at most 64,000,000 pixels.
    if (pixels > kMaxRawPixels || pixels > kMaxPixelsPerByte * fileSize || !library.Hold(load.Library) ||
        !SpendLoadWork(pixels * 4)) {
      SetAborting(Progress);
      return;
    }
    const bool mosaic = id.filters != 0;
    options.half_size = Params.fRAW_HalfSize && mosaic ? 1 : 0;
    // With both scales at 1 the user multipliers are not set, and the white balance options above
    // decide alone. A red multiplier of 2.0 with a scale of 1.2 becomes 2.4; the two greens stay
    // as they are.
    if (Params.fRAW_RedScale != 1.0 || Params.fRAW_BlueScale != 1.0) {
      // The camera's multipliers with red and blue scaled.
      const float* pre = raw->imgdata.color.pre_mul;
      options.user_mul[0] = static_cast<float>(pre[0] * Params.fRAW_RedScale);
      options.user_mul[1] = pre[1];
      options.user_mul[2] = static_cast<float>(pre[2] * Params.fRAW_BlueScale);
      options.user_mul[3] = pre[3];
    }
    // The white point from the brightest 1 % of the pixels (0.5 % for Fuji).
    options.auto_bright_thr = make == "FUJIFILM" ? 0.005f : 0.01f;
    // LibRaw's own rotation is switched off for these sensors because RotateFujiImage does it
    // afterwards and needs the diagonal layout as input.
    options.use_fuji_rotate = fuji ? 0 : 1;

    // Forgets short reads from opening the file, so that the test below counts only those of
    // unpack.
    source.ClearShortRead();
    bool processed = false;
    try {
      // The return code alone is not enough: damage noted by the error handler or a short read
      // also fails the load, before any time goes into processing.
      processed = raw->unpack() == LIBRAW_SUCCESS && !dataError && !source.ShortRead();
      ReportPercent(Progress, 70);
      processed = processed && raw->dcraw_process() == LIBRAW_SUCCESS;
    } catch (const std::exception&) {
      processed = false;
    }
    if (!processed) {
      SetAborting(Progress);
      return;
    }
    ReportPercent(Progress, 85);
    Params.SetImageCount(1);
    int error = 0;
    // LibRaw allocates this image, so it must be released with dcraw_clear_mem on every way out of
    // the block.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
        raw->dcraw_make_mem_image(&error), &LibRaw::dcraw_clear_mem);
    // Interpolated mosaic images lose their one-pixel border.
    const int border = mosaic && !options.half_size ? 1 : 0;
    if (image == nullptr || error != LIBRAW_SUCCESS || !StoreProcessedImage(*image, border, Bitmap, Params)) {
      SetAborting(Progress);
      return;
    }
    ReportPercent(Progress, 90);
    if (fuji) RotateFujiImage(Bitmap);
  }
  // Comes after the rotation, so that the black corners of the diagonal layout do not pull the
  // picture's mean down and the factors up.
  if (Params.fRAW_AutoAdjustColors && haveThumbnail) MatchColorsTo(Bitmap, *Params.EXIF_Bitmap());
  ReportPercent(Progress, 100);
}

}  // namespace folio::imaging
