// The TIFF directory chain and the pages it describes.
#include "pdf/content/TIFF.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "pdf/core/Buffer.h"
#include "pdf/core/Flate.h"
#include "pdf/core/LZW.h"
#include "pdf/core/Predictors.h"
#include "pdf/core/Structure.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

constexpr uint32_t kMaxPages = 65535;
constexpr uint64_t kEntrySize = 12;

constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr int32_t kUnitCentimetre = 3;
constexpr int64_t kFileCIELab = 8;

// Reads numbers of the file's byte order; every read is checked by the
// caller with Has.
class TTIFFData {
public:
  TTIFFData(std::string_view Data, bool BigEndian) : FData(Data), FBigEndian(BigEndian) {}

  bool Has(uint64_t Offset, uint64_t Count) const { return Offset <= FData.size() && Count <= FData.size() - Offset; }
  // A field of 1, 2, 4 or 8 bytes in the data's byte order.
  uint64_t Unsigned(uint64_t Offset, int Bytes) const {
    const char* at = FData.data() + Offset;
    switch (Bytes) {
      case 1:
        return static_cast<uint8_t>(*at);
      case 2:
        return folio::Load16(at, FBigEndian);
      case 4:
        return folio::Load32(at, FBigEndian);
      default:
        return folio::Load64(at, FBigEndian);
    }
  }
  uint16_t Word(uint64_t Offset) const { return folio::Load16(FData.data() + Offset, FBigEndian); }
  uint32_t Long(uint64_t Offset) const { return folio::Load32(FData.data() + Offset, FBigEndian); }
  bool BigEndian() const { return FBigEndian; }
  uint64_t Size() const { return FData.size(); }

  // The entry count of the directory at Offset, 0 when it lies outside the data.
  uint64_t EntryCount(uint64_t Offset) const { return Has(Offset, 2) ? Word(Offset) : 0; }
  // The entries of a directory that lie wholly inside the data.
  uint64_t EntriesInside(uint64_t Offset) const {
    const uint64_t count = EntryCount(Offset);
    const uint64_t room = Has(Offset, 2) ? (FData.size() - Offset - 2) / kEntrySize : 0;
    return count < room ? count : room;
  }
  // The next-directory field of the directory at Offset; 0 when outside the data.
  uint32_t NextDirectory(uint64_t Offset) const {
    const uint64_t field = Offset + 2 + kEntrySize * EntryCount(Offset);
    return Has(field, 4) ? Long(field) : 0;
  }

private:
  std::string_view FData;
  bool FBigEndian;
};

// Bytes per value of the field types 1 to 12; 0 for any other type.
uint64_t TypeSize(uint16_t Type) {
  switch (Type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// What reading a TIFF structure may still take of its bytes, counted as
// they are read: 12 for each directory entry, and the bytes of the values
// that stand outside their entries (values inside an entry come with it).
// The directories and value arrays of a sound file never share bytes, so
// they fit within what the file holds; where directories or values name
// the same bytes again and again, what is past the budget is not read.
class TReadBudget {
public:
  explicit TReadBudget(uint64_t Bytes) : FLeft(Bytes) {}
  // Takes Bytes; false, taking nothing, when fewer are left.
  bool Take(uint64_t Bytes) {
    if (Bytes > FLeft) return false;
    FLeft -= Bytes;
    return true;
  }
  // How many of Count items of Size bytes are left to take, taken.
  uint64_t TakeUpTo(uint64_t Count, uint64_t Size) {
    const uint64_t taken = std::min(Count, FLeft / Size);
    FLeft -= taken * Size;
    return taken;
  }

private:
  uint64_t FLeft;
};

// One directory entry, its values read only as a tag that a page uses asks
// for them. Numbers are integers (byte, short, long and their signed forms)
// or reals (rationals, floats, doubles); ASCII and undefined values are
// text. A count of 0 stands for one value 0 of either kind; a type outside
// 1 to 12, or values outside the data, give none.
class TTIFFEntry {
public:
  TTIFFEntry(const TTIFFData& Data, std::string_view Source, uint64_t Entry, TReadBudget& Budget)
      : FData(Data), FSource(Source), FBudget(Budget) {
    Tag = Data.Word(Entry);
    TagType = Data.Word(Entry + 2);
    Length = Data.Long(Entry + 4);
    FSize = TypeSize(TagType);
    if (FSize == 0) return;
    if (Length == 0) {
      FZero = true;
      return;
    }
    FInside = uint64_t{Length} * FSize <= 4;
    FAt = FInside ? Entry + 8 : Data.Long(Entry + 8);
    // Values past the end of the data are not there.
    if (Data.Has(FAt, FSize)) FCount = std::min<uint64_t>(Length, (Data.Size() - FAt) / FSize);
  }

  uint16_t Tag = 0;
  uint16_t TagType = 0;
  uint32_t Length = 0;

  bool IsText() const { return TagType == 2 || TagType == 7; }
  // How many values stand in the data.
  uint64_t Count() const { return FZero ? 1 : IsText() ? 0 : FCount; }
  bool Integers() const { return FZero || (FSize > 0 && !IsText() && !Reals()); }
  bool Reals() const { return FZero || TagType == 5 || TagType == 10 || TagType == 11 || TagType == 12; }

  // The first value; false when there is none (or the budget is spent).
  bool First(double& Value) { return Number(0, Value); }
  // Every integer value, as far as the budget goes.
  std::vector<int64_t> AllIntegers() {
    std::vector<int64_t> values;
    if (!Integers()) return values;
    if (FZero) return {0};
    const uint64_t count = FInside ? FCount : FBudget.TakeUpTo(FCount, FSize);
    values.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) values.push_back(IntegerAt(FAt + i * FSize));
    return values;
  }
  // The reals when there are exactly Count of them; else empty.
  std::vector<double> RealsIfCount(uint64_t Count) {
    std::vector<double> values;
    if (!Reals() || this->Count() != Count || (!FInside && !FBudget.Take(Count * FSize))) return values;
    for (uint64_t i = 0; i < Count; ++i) values.push_back(FZero ? 0 : RealAt(FAt + i * FSize));
    return values;
  }
  // The same for integers.
  std::vector<int64_t> IntegersIfCount(uint64_t Count) {
    std::vector<int64_t> values;
    if (!Integers() || this->Count() != Count || (!FInside && !FBudget.Take(Count * FSize))) return values;
    for (uint64_t i = 0; i < Count; ++i) values.push_back(FZero ? 0 : IntegerAt(FAt + i * FSize));
    return values;
  }
  // Text without its terminator, undefined bytes as they are; empty for
  // other types or past the budget.
  std::string_view Text() {
    if (!IsText() || FCount == 0 || (!FInside && !FBudget.Take(FCount))) return {};
    return FSource.substr(static_cast<size_t>(FAt), static_cast<size_t>(TagType == 2 ? FCount - 1 : FCount));
  }

private:
  bool Number(uint64_t Index, double& Value) {
    if (FZero && Index == 0) {
      Value = 0;
      return true;
    }
    if (Index >= FCount || IsText() || (!FInside && !FBudget.Take(FSize))) return false;
    const uint64_t at = FAt + Index * FSize;
    Value = Reals() ? RealAt(at) : static_cast<double>(IntegerAt(at));
    return true;
  }
  int64_t IntegerAt(uint64_t At) const {
    switch (TagType) {
      case 6:
        return static_cast<int8_t>(FData.Unsigned(At, 1));
      case 8:
        return static_cast<int16_t>(FData.Word(At));
      case 9:
        return static_cast<int32_t>(FData.Long(At));
      default:
        return static_cast<int64_t>(FData.Unsigned(At, static_cast<int>(FSize)));
    }
  }
  double RealAt(uint64_t At) const {
    switch (TagType) {
      case 5: {
        const uint32_t denominator = FData.Long(At + 4);
        return denominator == 0 ? 0 : static_cast<double>(FData.Long(At)) / denominator;
      }
      case 10: {
        const auto denominator = static_cast<int32_t>(FData.Long(At + 4));
        return denominator == 0 ? 0 : static_cast<double>(static_cast<int32_t>(FData.Long(At))) / denominator;
      }
      case 11:
        return std::bit_cast<float>(FData.Long(At));
      default:
        return std::bit_cast<double>(FData.Unsigned(At, 8));
    }
  }

  const TTIFFData& FData;
  std::string_view FSource;
  TReadBudget& FBudget;
  uint64_t FSize = 0;
  uint64_t FAt = 0;
  uint64_t FCount = 0;  // values inside the data
  bool FInside = false;
  bool FZero = false;
};

int32_t ToInt32(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

TTIFFCompression CompressionOf(int64_t Value) {
  switch (Value) {
    case 1:
      return TTIFFCompression::ttNone;
    case 3:
      return TTIFFCompression::ttCCITT31d;
    case 4:
      return TTIFFCompression::ttCCITT4;
    case 5:
      return TTIFFCompression::ttComp;
    case 6:
    case 7:
      return TTIFFCompression::ttJPEG;
    case 8:
    case 32946:
      return TTIFFCompression::ttDeflate;
    case 32773:
      return TTIFFCompression::ttPackbits;
    default:
      return TTIFFCompression::ttUnknown;
  }
}

bool NearlyEqual(double Value, double Expected) { return std::abs(Value - Expected) <= 1e-12 * std::abs(Expected); }

// The tags whose first value a page takes.
bool UsesFirstValue(uint16_t Tag) {
  switch (Tag) {
    case 256:
    case 257:
    case 258:
    case 259:
    case 262:
    case 266:
    case 277:
    case 278:
    case kTagXResolution:
    case kTagYResolution:
    case 284:
    case 292:
    case kTagResolutionUnit:
    case 317:
    case 322:
    case 323:
    case 338:
      return true;
    default:
      return false;
  }
}

// A value as an integer; 0 for a rational 0/0 or a stored NaN.
int64_t IntegerOf(double Value) {
  return std::isnan(Value) ? 0 : static_cast<int64_t>(std::clamp(Value, -9.0e18, 9.0e18));
}

// What parsing a page found besides the page itself.
struct TPageOutcome {
  bool Valid = true;
  bool JPEGTags = false;
};

// The JPEG tables of tag 347 without their start and end markers.
std::string_view JPEGTablesOf(std::string_view Tables) {
  if (Tables.substr(0, 2) == "\xFF\xD8") Tables.remove_prefix(2);
  if (Tables.size() >= 2 && Tables.substr(Tables.size() - 2) == "\xFF\xD9") Tables.remove_suffix(2);
  return Tables;
}

// The page of the directory at Offset. StripBudget is what the strips may
// still take of the cap on decoded data.
TTIFFPage ReadPage(const TTIFFData& Data, std::string_view Source, uint64_t Offset, TReadBudget& Budget,
                   uint64_t& StripBudget, TPageOutcome& Outcome) {
  TTIFFPage page;
  page.BigEndian = Data.BigEndian();
  double xRes = 0, yRes = 0, unit = 2;
  std::vector<int64_t> offsets, counts;
  std::string jpegHeader;
  bool unusualSubsampling = false;
  const uint64_t entries = Data.EntriesInside(Offset);
  // Entries past the budget are not read: the directory ends there.
  for (uint64_t i = 0; i < entries && Budget.Take(kEntrySize); ++i) {
    TTIFFEntry entry(Data, Source, Offset + 2 + kEntrySize * i, Budget);
    double real = 0;
    const bool hasValue = UsesFirstValue(entry.Tag) && entry.First(real);
    const int64_t value = hasValue ? IntegerOf(real) : 0;
    switch (entry.Tag) {
      case 256:
        if (hasValue) page.Width = ToInt32(value);
        break;
      case 257:
        if (hasValue) page.Height = ToInt32(value);
        break;
      case 258:
        if (hasValue) page.BitsPerSample = ToInt32(value);
        break;
      case 259:
        if (hasValue) page.Compression = CompressionOf(value);
        // Old-style JPEG data carry no tables a PDF filter can use.
        if (value == 6) Outcome.JPEGTags = true;
        break;
      case 262:
        // CIE L*a*b* is 8 in the file; 7 and the later values (ICC and
        // ITU Lab, LogLuv ...) are no interpretation the import knows.
        if (hasValue && value >= 0 && value <= 6) {
          page.PhotometricInterpretation = static_cast<int32_t>(value);
          page.Reversed = value == 1;
        } else if (hasValue) {
          page.PhotometricInterpretation = value == kFileCIELab ? piCIELab : piUnknown;
        }
        break;
      case 266:
        if (hasValue) page.FillOrder = ToInt32(value);
        break;
      case 273:
        offsets = entry.AllIntegers();
        if (page.StripsAreTiles) Outcome.Valid = false;
        break;
      case 277:
        if (hasValue) page.SamplesPerPixel = ToInt32(value);
        break;
      case 278:
        if (page.StripsAreTiles) Outcome.Valid = false;
        if (hasValue) page.RowsPerStrip = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (offsets.size() == 1 && value <= 1) page.RowsPerStrip = page.Height;
        break;
      case 279:
        counts = entry.AllIntegers();
        if (page.StripsAreTiles) Outcome.Valid = false;
        break;
      case kTagXResolution:
        if (hasValue) xRes = real;
        break;
      case kTagYResolution:
        if (hasValue) yRes = real;
        break;
      case 284:
        if (value == 2) page.PlanarConfiguration = TTIFFPlanarConfiguration::pcPlanar;
        break;
      case 292:
        if (page.Compression == TTIFFCompression::ttCCITT31d) {
          if (value & 1) page.Compression = TTIFFCompression::ttCCITT32d;
          page.EncodedByteAlign = (value & 4) != 0;
        }
        break;
      case kTagResolutionUnit:
        if (hasValue) unit = real;
        break;
      case 317:
        if (hasValue) page.Predictor = ToInt32(value);
        break;
      case 320: {
        const std::vector<int64_t> values = entry.AllIntegers();
        page.PaletteValues.assign(values.begin(), values.end());
        break;
      }
      case 322:
        if (hasValue) page.ColumnsPerTile = ToInt32(value);
        break;
      case 323:
        if (hasValue) page.RowsPerTile = ToInt32(value);
        break;
      case 324:
      case 325: {
        std::vector<int64_t>& list = entry.Tag == 324 ? offsets : counts;
        if (list.empty()) {
          page.StripsAreTiles = true;
          list = entry.AllIntegers();
        } else {
          Outcome.Valid = false;
        }
        break;
      }
      case 318:
        if (const std::vector<double> white = entry.RealsIfCount(2); !white.empty()) {
          page.WhitePointX = white[0];
          page.WhitePointY = white[1];
        }
        break;
      case 338:
        if (hasValue) page.ExtraSamples = ToInt32(value);
        break;
      case 347:
        if (const std::string_view tables = entry.Text(); tables.size() < 3)
          Outcome.JPEGTags = true;
        else
          jpegHeader.append(JPEGTablesOf(tables));
        break;
      case 519:
      case 520:
      case 521:
        Outcome.JPEGTags = true;
        break;
      case 529: {
        const std::vector<double> coefficients = entry.RealsIfCount(3);
        Outcome.JPEGTags = !(coefficients.size() == 3 && NearlyEqual(coefficients[0], 0.2989) &&
                             NearlyEqual(coefficients[1], 0.5867) && NearlyEqual(coefficients[2], 0.1144));
        break;
      }
      case 530: {
        const std::vector<int64_t> subsampling = entry.IntegersIfCount(2);
        if (subsampling.size() == 2) {
          page.YCbCrSubsamplingX = ToInt32(subsampling[0]);
          page.YCbCrSubsamplingY = ToInt32(subsampling[1]);
        }
        // Only JPEG data need their subsampling to be one a JPEG decoder takes.
        unusualSubsampling = !(subsampling.size() == 2 && (subsampling[0] == 1 || subsampling[0] == 2) &&
                               (subsampling[1] == 1 || subsampling[1] == 2));
        break;
      }
      default:
        break;
    }
  }
  if (unusualSubsampling && page.Compression == TTIFFCompression::ttJPEG) Outcome.JPEGTags = true;
  // Adobe's APP14 marker with transform 0: the samples are RGB.
  if (page.Compression == TTIFFCompression::ttJPEG && page.PhotometricInterpretation == piRGB)
    jpegHeader.append(
        "\xFF\xEE\x00\x0E"
        "Adobe\x00\x64\x80\x00\x00\x00\x00",
        16);

  if (entries > 0) {
    counts.resize(std::max(counts.size(), offsets.size()), 0);
    page.Strips.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      // As far as the data go.
      const auto at = static_cast<uint64_t>(std::max<int64_t>(offsets[i], 0));
      const auto count = static_cast<uint64_t>(std::max<int64_t>(counts[i], 0));
      std::string_view bytes =
          at < Source.size() ? Source.substr(at, std::min<uint64_t>(count, Source.size() - at)) : std::string_view();
      std::string strip;
      if (page.Compression == TTIFFCompression::ttJPEG && !jpegHeader.empty()) {
        if (bytes.substr(0, 2) == "\xFF\xD8") bytes.remove_prefix(2);
        strip.reserve(bytes.size() + jpegHeader.size() + 2);
        strip.append("\xFF\xD8").append(jpegHeader).append(bytes);
      } else {
        strip.assign(bytes);
      }
      if (strip.size() > StripBudget) {
        Outcome.Valid = false;
        page.Strips.clear();
        break;
      }
      StripBudget -= strip.size();
      page.Strips.push_back(std::move(strip));
    }
  }

  // Inch and "no unit" are both taken as inches.
  if (RoundToInt32Saturated(unit) == kUnitCentimetre) {
    xRes *= 2.54;
    yRes *= 2.54;
  }
  page.XRes = RoundToInt32Saturated(xRes);
  page.YRes = RoundToInt32Saturated(yRes);

  const bool fax = page.Compression == TTIFFCompression::ttCCITT4 || page.Compression == TTIFFCompression::ttCCITT31d ||
                   page.Compression == TTIFFCompression::ttCCITT32d;
  if (page.BitsPerSample == 0) page.BitsPerSample = fax ? 1 : 8;
  if (page.Strips.size() == 1) {
    if (page.StripsAreTiles) {
      if (page.RowsPerTile <= 1) page.RowsPerTile = page.Height;
      if (page.ColumnsPerTile <= 1) page.ColumnsPerTile = page.Width;
    } else if (page.RowsPerStrip <= 1) {
      page.RowsPerStrip = page.Height;
    }
  }
  if (page.BitsPerSample > 32) page.BitsPerSample = page.Compression == TTIFFCompression::ttPackbits ? 1 : 0;
  return page;
}

}  // namespace

void TPDFTIFF::LoadFromString(std::string_view Source, int32_t ReqPageNo) {
  FValidTIFF = false;
  FHasJPEGTags = false;
  FPageCount = 0;
  FFirstIFDPosition = 0;
  FPages.clear();
  FBitmap = TPDFBitmap{};
  if (Source.size() < 4) return;
  const bool little = Source.substr(0, 2) == "II";
  if (!little && Source.substr(0, 2) != "MM") return;
  const TTIFFData data(Source, !little);
  FValidTIFF = data.Word(2) == 42;
  if (!FValidTIFF) return;
  constexpr int32_t kFirstDirectoryPointer = 4;
  FFirstIFDPosition = kFirstDirectoryPointer;

  // The chain of directories, each once: a cycle or a directory outside the
  // data ends it.
  std::vector<uint32_t> chain;
  std::unordered_set<uint32_t> visited;
  uint32_t directory = data.Has(kFirstDirectoryPointer, 4) ? data.Long(kFirstDirectoryPointer) : 0;
  while (directory != 0 && chain.size() < kMaxPages && data.Has(directory, 2) && visited.insert(directory).second) {
    chain.push_back(directory);
    directory = data.NextDirectory(directory);
  }
  if (chain.empty()) return;
  FPageCount = static_cast<uint16_t>(chain.size());

  // The directories' entries and values are read once each in a sound
  // file; the strips' bytes stay within the cap on decoded data.
  TReadBudget directoryBudget(Source.size());
  uint64_t stripBudget = DecodedSizeLimit();
  const auto parse = [&](uint32_t Offset) {
    TPageOutcome outcome;
    FPages.push_back(ReadPage(data, Source, Offset, directoryBudget, stripBudget, outcome));
    FValidTIFF = FValidTIFF && outcome.Valid;
    FHasJPEGTags = FHasJPEGTags || outcome.JPEGTags;
  };
  if (ReqPageNo >= 0) {
    // A page beyond the last one gives the last.
    parse(chain[std::min(static_cast<size_t>(ReqPageNo), chain.size() - 1)]);
    return;
  }
  for (uint32_t offset : chain) {
    parse(offset);
    // A directory without entries ends the walk, and so does an invalid page.
    if (data.EntryCount(offset) == 0 || !FValidTIFF) break;
  }
}

void TPDFTIFF::LoadFromStream(folio::TStream& InStream, int32_t ReqPageNo) {
  InStream.SetPosition(0);
  LoadFromString(InStream.ReadToEnd(), ReqPageNo);
}

void TPDFTIFF::LoadFromFile(const std::u16string& FileName) {
  std::string data;
  if (std::unique_ptr<TTarnwickWideFileStream> file = OpenWideFileForReading(FileName)) {
    try {
      data = file->ReadToEnd();
    } catch (const std::exception&) {
      data.clear();
    }
  }
  LoadFromString(data, -1);
}

const TTIFFPage* TPDFTIFF::Page(int32_t Page) const {
  if (Page < 1 || static_cast<size_t>(Page) > FPages.size()) return nullptr;
  return &FPages[static_cast<size_t>(Page - 1)];
}

void TPDFTIFF::GetPage(int32_t Page, TTIFFPage& Rec) const {
  if (Page < 1 || static_cast<size_t>(Page) > FPages.size()) return;
  Rec = FPages[static_cast<size_t>(Page - 1)];
}

// ------------------------------------------------------ decoding strips

std::string UnpackBits(std::string_view Data, size_t Limit) {
  std::string out;
  size_t pos = 0;
  while (pos < Data.size() && out.size() < Limit) {
    const auto header = static_cast<int8_t>(Data[pos++]);
    if (header >= 0) {
      const size_t count = std::min<size_t>(static_cast<size_t>(header) + 1, Data.size() - pos);
      out.append(Data.substr(pos, count));
      pos += count;
    } else if (header != -128) {  // -128 is no operation
      if (pos >= Data.size()) break;
      out.append(static_cast<size_t>(1 - header), Data[pos++]);
    }
  }
  return out;
}

void ReverseBitOrder(std::string& Data) {
  for (char& byte : Data) {
    auto b = static_cast<uint8_t>(byte);
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    byte = static_cast<char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  }
}

namespace {

// The samples of one strip or tile, decompressed: no more than the Needed
// bytes a piece holds are decoded.
std::string InflatePiece(const TTIFFPage& Page, std::string_view Raw, size_t Needed) {
  std::string data(Raw);
  if (Page.FillOrder == 2) ReverseBitOrder(data);
  std::string samples;
  switch (Page.Compression) {
    case TTIFFCompression::ttNone:
      return data;
    case TTIFFCompression::ttComp: {
      TPDFLZWDecompressor lzw;
      lzw.SetFillOrder(TPDFLZWFillOrder::foTop);
      lzw.SetEarlyChange(true);
      lzw.SetInitialCodeSize(9);
      lzw.DecompressBounded(data, Needed, samples);
      return samples;
    }
    case TTIFFCompression::ttDeflate:
      if (FlateDecompressBounded(data, Needed, samples) == TDecodeEnd::deFailed) samples.clear();
      return samples;
    case TTIFFCompression::ttPackbits:
      return UnpackBits(data, Needed);
    default:
      return {};
  }
}

// Undoes horizontal differencing on Rows rows of Columns pixels of Samples
// samples of Bits (8 or 16) bits.
void UndoHorizontalDifferencing(std::string& Data, size_t Columns, size_t Samples, int32_t Bits, bool BigEndian) {
  const size_t sampleBytes = Bits == 16 ? 2 : 1;
  const size_t rowBytes = Columns * Samples * sampleBytes;
  if (rowBytes == 0) return;
  for (size_t row = 0; row + rowBytes <= Data.size(); row += rowBytes) {
    auto* p = reinterpret_cast<uint8_t*>(Data.data() + row);
    if (sampleBytes == 1) {
      for (size_t i = Samples; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - Samples]);
      continue;
    }
    for (size_t i = Samples; i < Columns * Samples; ++i) {
      const uint16_t left = folio::Load16(p + 2 * (i - Samples), BigEndian);
      const auto value = static_cast<uint16_t>(folio::Load16(p + 2 * i, BigEndian) + left);
      p[2 * i + (BigEndian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
      p[2 * i + (BigEndian ? 1 : 0)] = static_cast<uint8_t>(value & 0xFF);
    }
  }
}

// A full-range YCbCr sample (TIFF's default coefficients 0.299, 0.587,
// 0.114 and reference black and white) as blue, green, red.
void YCbCrToBGR(uint8_t Y, uint8_t Cb, uint8_t Cr, uint8_t* Out) {
  const double cb = Cb - 128.0, cr = Cr - 128.0;
  const auto clamp = [](double Value) { return static_cast<uint8_t>(std::clamp(std::nearbyint(Value), 0.0, 255.0)); };
  Out[0] = clamp(Y + 1.772 * cb);
  Out[1] = clamp(Y - 0.344136 * cb - 0.714136 * cr);
  Out[2] = clamp(Y + 1.402 * cr);
}

// A linear sRGB component as an 8-bit sRGB sample.
uint8_t SRGBByte(double Linear) {
  const double c = Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::clamp(std::nearbyint(c * 255), 0.0, 255.0));
}

}  // namespace

TLabConverter::TLabConverter(double WhitePointX, double WhitePointY) {
  // D65 (the white sRGB is made for), give or take the rounding of the tag.
  FD65 = std::abs(WhitePointX - 0.3127) < 0.001 && std::abs(WhitePointY - 0.329) < 0.001;
}

void TLabConverter::ToBGR(uint8_t L, int8_t A, int8_t B, uint8_t* Out) const {
  const double fy = (L * 100.0 / 255 + 16) / 116;
  const double fx = fy + A / 500.0, fz = fy - B / 200.0;
  const auto inverse = [](double F) { return F > 6.0 / 29 ? F * F * F : 3 * (6.0 / 29) * (6.0 / 29) * (F - 4.0 / 29); };
  if (FD65) {
    const double x = 0.95047 * inverse(fx), y = inverse(fy), z = 1.08883 * inverse(fz);
    Out[2] = SRGBByte(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
    Out[1] = SRGBByte(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
    Out[0] = SRGBByte(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
    return;
  }
  // The D50 white of ICC colour management; sRGB's matrix adapted to it by
  // the Bradford transform.
  const double x = 0.96422 * inverse(fx), y = inverse(fy), z = 0.82521 * inverse(fz);
  Out[2] = SRGBByte(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
  Out[1] = SRGBByte(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z);
  Out[0] = SRGBByte(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
}

namespace {

// The layout of the strips or tiles of a page that DecodeStrips and
// Samples16 walk.
struct TPieceLayout {
  int64_t Width = 0;   // pixels of a piece
  int64_t Height = 0;  // rows of a piece
  int64_t Across = 1;  // pieces side by side
  size_t RowBytes = 0;
};

// The piece size of a page whose pieces are no larger than the cap on
// decoded data allows; false for any other page.
bool PieceLayoutOf(const TTIFFPage& Page, TPieceLayout& Layout) {
  const bool tiles = Page.StripsAreTiles;
  Layout.Width = tiles ? Page.ColumnsPerTile : Page.Width;
  Layout.Height = tiles ? Page.RowsPerTile : Page.RowsPerStrip;
  if (!tiles && (Layout.Height <= 0 || Layout.Height > Page.Height)) Layout.Height = Page.Height;
  if (Layout.Width <= 0 || Layout.Height <= 0 || Page.SamplesPerPixel < 1 || Page.BitsPerSample < 1 ||
      !ImageSizeFits(static_cast<uint64_t>(Layout.Width), static_cast<uint64_t>(Layout.Height),
                     static_cast<uint64_t>(Page.SamplesPerPixel) * static_cast<uint64_t>(Page.BitsPerSample)))
    return false;
  Layout.Across = tiles ? (Page.Width + Layout.Width - 1) / Layout.Width : 1;
  const uint64_t rowBits = static_cast<uint64_t>(Layout.Width) * static_cast<uint64_t>(Page.SamplesPerPixel) *
                           static_cast<uint64_t>(Page.BitsPerSample);
  Layout.RowBytes = static_cast<size_t>((rowBits + 7) / 8);
  return true;
}

// Calls Piece(X0, Y0, Columns, Rows, Data) for each strip or tile inside
// the page, in file order: its position, the pixels of it inside the page,
// and its samples inflated, padded with 0xFF to Needed bytes (missing
// bytes read as 0xFF) and, with Predictor 2, undifferenced.
template <class TPieceFunction>
void ForEachPiece(const TTIFFPage& Page, const TPieceLayout& Layout, size_t Needed, TPieceFunction&& Piece) {
  for (size_t n = 0; n < Page.Strips.size(); ++n) {
    const int64_t x0 =
        Page.StripsAreTiles ? static_cast<int64_t>(n % static_cast<size_t>(Layout.Across)) * Layout.Width : 0;
    const int64_t y0 =
        (Page.StripsAreTiles ? static_cast<int64_t>(n / static_cast<size_t>(Layout.Across)) : static_cast<int64_t>(n)) *
        Layout.Height;
    if (y0 >= Page.Height) break;
    if (x0 >= Page.Width) continue;
    std::string data = InflatePiece(Page, Page.Strips[n], Needed);
    if (data.size() < Needed) data.resize(Needed, '\xFF');
    if (Page.Predictor == 2 && Page.BitsPerSample >= 8)
      UndoHorizontalDifferencing(data, static_cast<size_t>(Layout.Width), static_cast<size_t>(Page.SamplesPerPixel),
                                 Page.BitsPerSample, Page.BigEndian);
    Piece(x0, y0, std::min<int64_t>(Layout.Width, Page.Width - x0), std::min<int64_t>(Layout.Height, Page.Height - y0),
          data);
  }
}

// Chroma subsampling a decoder of uncompressed YCbCr data takes: 1, 2 or 4
// luma samples across and down per chroma pair, never more down than across.
bool DecodableSubsampling(int32_t X, int32_t Y) {
  const auto allowed = [](int32_t Value) { return Value == 1 || Value == 2 || Value == 4; };
  return allowed(X) && allowed(Y) && Y <= X;
}

}  // namespace

void TPDFTIFF::DecodeStrips(int32_t PageNo) {
  FBitmap = TPDFBitmap{};
  const TTIFFPage* found = Page(PageNo);
  if (!found) return;
  const TTIFFPage& page = *found;
  const int32_t bits = page.BitsPerSample;
  const int32_t samples = page.SamplesPerPixel;
  const int32_t photometric = page.PhotometricInterpretation;
  if (page.PlanarConfiguration != TTIFFPlanarConfiguration::pcChunky && samples > 1) return;
  if (samples < 1 || samples > 64 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) return;
  if (bits < 8 && samples != 1) return;
  int32_t format = 0;
  int32_t colours = 1;
  bool subsampled = false;
  switch (photometric) {
    case piWhiteIsZero:
    case piBlackIsZero:
      format = bits == 1 ? 1 : 8;
      break;
    case piRGBPalette:
      // 16-bit indexes name more colours than an 8-bit bitmap holds: RGB.
      format = bits == 16 ? 24 : 8;
      break;
    case piRGB:
    case piCIELab:
      format = 24;
      colours = 3;
      break;
    case piCMYK:
      format = 32;
      colours = 4;
      break;
    case piYCbCr:
      if (bits != 8 || !DecodableSubsampling(page.YCbCrSubsamplingX, page.YCbCrSubsamplingY)) return;
      subsampled = page.YCbCrSubsamplingX != 1 || page.YCbCrSubsamplingY != 1;
      // Subsampled data come in blocks of luma samples and one chroma pair.
      if (subsampled && (samples != 3 || page.Predictor != 1)) return;
      format = 24;
      colours = 3;
      break;
    default:
      return;
  }
  TPieceLayout layout;
  if (samples < colours || !PieceLayoutOf(page, layout) || !FBitmap.SetSize(page.Width, page.Height, format)) {
    FBitmap = TPDFBitmap{};
    return;
  }
  if (photometric == piRGBPalette && bits <= 8) {
    // The map's high bytes; as many entries as the indexes can name.
    const size_t entries = std::min<size_t>(page.PaletteValues.size() / 3, size_t{1} << bits);
    const size_t stride = page.PaletteValues.size() / 3;
    for (size_t i = 0; i < entries; ++i)
      FBitmap.Palette().push_back({static_cast<uint8_t>(page.PaletteValues[i] >> 8 & 0xFF),
                                   static_cast<uint8_t>(page.PaletteValues[stride + i] >> 8 & 0xFF),
                                   static_cast<uint8_t>(page.PaletteValues[2 * stride + i] >> 8 & 0xFF)});
  }
  if (subsampled) {
    DecodeSubsampledYCbCr(page, layout.Width, layout.Height, layout.Across);
    return;
  }

  const size_t sampleBytes = bits == 16 ? 2 : 1;
  const size_t highByte = bits == 16 && !page.BigEndian ? 1 : 0;
  const int32_t maxValue = (1 << std::min(bits, 8)) - 1;
  const TLabConverter lab(page.WhitePointX, page.WhitePointY);
  const size_t needed = layout.RowBytes * static_cast<size_t>(layout.Height);
  ForEachPiece(
      page, layout, needed, [&](int64_t x0, int64_t y0, int64_t columns, int64_t rows, const std::string& data) {
        for (int64_t r = 0; r < rows; ++r) {
          const auto* in = reinterpret_cast<const uint8_t*>(data.data()) + static_cast<size_t>(r) * layout.RowBytes;
          uint8_t* out = FBitmap.Row(static_cast<int32_t>(y0 + r));
          if (format == 1) {
            // Whole bytes only at a tile's left edge: 1-bit tiles are multiples of 16 wide.
            if (x0 % 8 == 0)
              std::copy_n(in, std::min<size_t>(layout.RowBytes, FBitmap.RowBytes() - static_cast<size_t>(x0 / 8)),
                          out + x0 / 8);
            continue;
          }
          for (int64_t c = 0; c < columns; ++c) {
            const auto pixel = static_cast<size_t>(c) * static_cast<size_t>(samples);
            const auto sample = [&](size_t Index) -> uint8_t {
              if (bits >= 8) return in[(pixel + Index) * sampleBytes + highByte];
              const size_t bit = (pixel + Index) * static_cast<size_t>(bits);
              return static_cast<uint8_t>((in[bit / 8] >> (8 - bits - bit % 8)) & maxValue);
            };
            const auto x = static_cast<size_t>(x0 + c);
            switch (format) {
              case 8: {
                uint8_t value = sample(0);
                if (photometric != piRGBPalette) {
                  if (bits < 8) value = static_cast<uint8_t>(value * 255 / maxValue);
                  if (photometric == piWhiteIsZero) value = static_cast<uint8_t>(255 - value);
                }
                out[x] = value;
                break;
              }
              case 24:
                if (photometric == piRGBPalette) {
                  // The map's high bytes; an index past the map is black.
                  const size_t stride = page.PaletteValues.size() / 3;
                  const size_t index = folio::Load16(in + pixel * sampleBytes, page.BigEndian);
                  for (size_t channel = 0; channel < 3 && index < stride; ++channel)
                    out[3 * x + 2 - channel] =
                        static_cast<uint8_t>(page.PaletteValues[channel * stride + index] >> 8 & 0xFF);
                } else if (photometric == piYCbCr) {
                  YCbCrToBGR(sample(0), sample(1), sample(2), out + 3 * x);
                } else if (photometric == piCIELab) {
                  // a* and b* are signed; of 16-bit samples the high byte is.
                  lab.ToBGR(sample(0), static_cast<int8_t>(sample(1)), static_cast<int8_t>(sample(2)), out + 3 * x);
                } else {
                  out[3 * x] = sample(2);
                  out[3 * x + 1] = sample(1);
                  out[3 * x + 2] = sample(0);
                }
                break;
              default:
                for (size_t i = 0; i < 4; ++i) out[4 * x + i] = sample(3 - i);
                break;
            }
          }
        }
      });
}

void TPDFTIFF::DecodeSubsampledYCbCr(const TTIFFPage& Page, int64_t PieceWidth, int64_t PieceHeight, int64_t Across) {
  // Each block holds SubX x SubY luma samples, row by row, then Cb and Cr;
  // blocks run across the piece, then down, partial at its right and
  // bottom edges.
  const int64_t subX = Page.YCbCrSubsamplingX, subY = Page.YCbCrSubsamplingY;
  const int64_t blocksAcross = (PieceWidth + subX - 1) / subX;
  const int64_t blocksDown = (PieceHeight + subY - 1) / subY;
  const auto blockBytes = static_cast<size_t>(subX * subY + 2);
  const size_t needed = blockBytes * static_cast<size_t>(blocksAcross) * static_cast<size_t>(blocksDown);
  TTIFFPage page = Page;
  page.Predictor = 1;
  const TPieceLayout layout{PieceWidth, PieceHeight, Across, 0};
  ForEachPiece(page, layout, needed,
               [&](int64_t x0, int64_t y0, int64_t columns, int64_t rows, const std::string& data) {
                 const auto* in = reinterpret_cast<const uint8_t*>(data.data());
                 for (int64_t by = 0; by < blocksDown; ++by)
                   for (int64_t bx = 0; bx < blocksAcross; ++bx) {
                     const uint8_t* block = in + static_cast<size_t>(by * blocksAcross + bx) * blockBytes;
                     const uint8_t cb = block[subX * subY], cr = block[subX * subY + 1];
                     for (int64_t dy = 0; dy < subY; ++dy)
                       for (int64_t dx = 0; dx < subX; ++dx) {
                         const int64_t row = by * subY + dy, column = bx * subX + dx;
                         if (row >= rows || column >= columns) continue;
                         YCbCrToBGR(block[dy * subX + dx], cb, cr,
                                    FBitmap.Row(static_cast<int32_t>(y0 + row)) + 3 * static_cast<size_t>(x0 + column));
                       }
                   }
               });
}

std::string TPDFTIFF::Samples16(int32_t PageNo) const {
  const TTIFFPage* found = Page(PageNo);
  if (!found) return {};
  const TTIFFPage& page = *found;
  int32_t colours = 0;
  switch (page.PhotometricInterpretation) {
    case piWhiteIsZero:
    case piBlackIsZero:
      colours = 1;
      break;
    case piRGB:
      colours = 3;
      break;
    case piCMYK:
      colours = 4;
      break;
    default:
      return {};
  }
  TPieceLayout layout;
  if (page.BitsPerSample != 16 || page.SamplesPerPixel < colours || page.SamplesPerPixel > 64 ||
      (page.PlanarConfiguration != TTIFFPlanarConfiguration::pcChunky && page.SamplesPerPixel > 1) ||
      !PieceLayoutOf(page, layout) ||
      !ImageSizeFits(static_cast<uint64_t>(page.Width), static_cast<uint64_t>(page.Height),
                     16 * static_cast<uint64_t>(colours)))
    return {};
  const auto pixelBytes = static_cast<size_t>(2 * colours);
  const size_t rowBytes = static_cast<size_t>(page.Width) * pixelBytes;
  std::string samples(rowBytes * static_cast<size_t>(page.Height), '\0');
  const size_t needed = layout.RowBytes * static_cast<size_t>(layout.Height);
  ForEachPiece(
      page, layout, needed, [&](int64_t x0, int64_t y0, int64_t columns, int64_t rows, const std::string& data) {
        for (int64_t r = 0; r < rows; ++r) {
          const char* in = data.data() + static_cast<size_t>(r) * layout.RowBytes;
          char* out = samples.data() + static_cast<size_t>(y0 + r) * rowBytes + static_cast<size_t>(x0) * pixelBytes;
          for (int64_t c = 0; c < columns; ++c)
            for (int32_t i = 0; i < colours; ++i) {
              const uint16_t value = folio::Load16(
                  in +
                      2 * (static_cast<size_t>(c) * static_cast<size_t>(page.SamplesPerPixel) + static_cast<size_t>(i)),
                  page.BigEndian);
              *out++ = static_cast<char>(value >> 8);
              *out++ = static_cast<char>(value & 0xFF);
            }
        }
      });
  return samples;
}

}  // namespace folio::pdf
