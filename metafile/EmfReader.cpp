/*
 * Checks the header of an enhanced metafile, then steps from record to record by their size
 * fields, handing each out as a view into the caller's bytes. Nothing is copied for a record, so
 * those bytes must outlive the reader and its records. A record's typed getters pass through
 * Field, the one bounds check that throws, while framing errors are kept as state in the reader
 * instead. The remaining functions turn raw fields into usable values: frame sizes into pixels,
 * colour values into colours, and a partial bitmap into a whole one.
 */
#include "metafile/EmfReader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ByteOrder.h"

namespace folio::metafile {
namespace {

// 0.01 mm to pixels at 96 per inch, rounded half away from zero.
int64_t FrameUnitsToPixels(int64_t Units) {
  // An inch is 2540 units, so adding 1270 before the division rounds to nearest: 13 units give 0
  // pixels and 14 give 1. Division truncates toward zero, hence negative values are negated first,
  // and -14 gives -1.
  const int64_t scaled = Units * 96;
  return scaled >= 0 ? (scaled + 1270) / 2540 : -((-scaled + 1270) / 2540);
}

// The RGNDATAHEADER: size, type, count, region size, bounds.
constexpr uint32_t kRegionHeaderSize = 32;

}  // namespace

// Widened before the subtraction, as the difference of two 32-bit edges may not fit 32 bits.
int64_t TEmfHeader::WidthPixels() const { return FrameUnitsToPixels(static_cast<int64_t>(Frame.Right) - Frame.Left); }

int64_t TEmfHeader::HeightPixels() const { return FrameUnitsToPixels(static_cast<int64_t>(Frame.Bottom) - Frame.Top); }

// ---------------------------------------------------------------- a record

const uint8_t* TEmfRecord::Field(size_t At, size_t Count) const {
  if (!Holds(At, Count)) throw ERecordError("metafile record field past its record");
  return fBytes.data() + At;
}

// Answers 0 rather than throwing when there are no four bytes to read, as in a default-constructed
// record.
uint32_t TEmfRecord::Type() const { return fBytes.size() >= 4 ? LoadLE32(fBytes.data()) : 0; }

uint8_t TEmfRecord::U8(size_t At) const { return *Field(At, 1); }
uint16_t TEmfRecord::U16(size_t At) const { return LoadLE16(Field(At, 2)); }
uint32_t TEmfRecord::U32(size_t At) const { return LoadLE32(Field(At, 4)); }
float TEmfRecord::F32(size_t At) const { return std::bit_cast<float>(U32(At)); }

TEmfRect TEmfRecord::Rect(size_t At) const {
  // Checking all 16 bytes first also ensures that the offsets added to At below cannot wrap.
  Field(At, 16);
  return {I32(At), I32(At + 4), I32(At + 8), I32(At + 12)};
}

TEmfPoint TEmfRecord::Point(size_t At) const {
  Field(At, 8);
  return {I32(At), I32(At + 4)};
}

TEmfXForm TEmfRecord::XForm(size_t At) const {
  Field(At, 24);
  return {F32(At), F32(At + 4), F32(At + 8), F32(At + 12), F32(At + 16), F32(At + 20)};
}

std::vector<TEmfPoint> TEmfRecord::Points16(size_t At, uint32_t Count) const {
  // Count is widened before it is multiplied: in 32 bits, 0x40000001 points of 4 bytes would wrap
  // to 4 bytes and pass the check.
  const uint8_t* p = Field(At, static_cast<size_t>(Count) * 4);
  std::vector<TEmfPoint> points(Count);
  for (uint32_t i = 0; i < Count; ++i, p += 4)
    points[i] = {static_cast<int16_t>(LoadLE16(p)), static_cast<int16_t>(LoadLE16(p + 2))};
  return points;
}

std::vector<TEmfPoint> TEmfRecord::Points32(size_t At, uint32_t Count) const {
  const uint8_t* p = Field(At, static_cast<size_t>(Count) * 8);
  std::vector<TEmfPoint> points(Count);
  for (uint32_t i = 0; i < Count; ++i, p += 8)
    points[i] = {static_cast<int32_t>(LoadLE32(p)), static_cast<int32_t>(LoadLE32(p + 4))};
  return points;
}

std::vector<int32_t> TEmfRecord::Int32s(size_t At, uint32_t Count) const {
  const uint8_t* p = Field(At, static_cast<size_t>(Count) * 4);
  std::vector<int32_t> values(Count);
  for (uint32_t i = 0; i < Count; ++i, p += 4) values[i] = static_cast<int32_t>(LoadLE32(p));
  return values;
}

std::u16string TEmfRecord::Utf16(size_t At, uint32_t Chars) const {
  const uint8_t* p = Field(At, static_cast<size_t>(Chars) * 2);
  std::u16string text(Chars, u'\0');
  for (uint32_t i = 0; i < Chars; ++i, p += 2) text[i] = static_cast<char16_t>(LoadLE16(p));
  return text;
}

std::string TEmfRecord::Bytes8(size_t At, uint32_t Count) const {
  const uint8_t* p = Field(At, Count);
  return std::string(reinterpret_cast<const char*>(p), Count);
}

TDibView TEmfRecord::Dib(size_t InfoOffsetAt, size_t InfoSizeAt, size_t BitsOffsetAt, size_t BitsSizeAt) const {
  const uint32_t infoOffset = U32(InfoOffsetAt), infoSize = U32(InfoSizeAt);
  const uint32_t bitsOffset = U32(BitsOffsetAt), bitsSize = U32(BitsSizeAt);
  TDibView view;
  // For a size of 0 the offset is not looked at, so a meaningless offset beside it raises nothing.
  if (infoSize > 0) view.Info = {Field(infoOffset, infoSize), infoSize};
  if (bitsSize > 0) view.Bits = {Field(bitsOffset, bitsSize), bitsSize};
  return view;
}

std::optional<TDibBand> SetDibitsBand(const TEmfRecord& Record, const TDibView& Dib) {
  // The height is read and rewritten as 32 bits at offset 8, a layout that the shorter 12-byte
  // core header does not have.
  if (Dib.Info.size() < 40) return std::nullopt;
  const int32_t ySrc = Record.I32(36), cy = Record.I32(44);
  const uint32_t startScan = Record.U32(68), scans = Record.U32(72);
  // The bits may hold a band of the bitmap's rows, scans of them from
  // startScan: the header then gets the band's height.
  TDibBand band{{Dib.Info.begin(), Dib.Info.end()}, 0};
  // Held in 64 bits so that the absolute value of the lowest 32-bit height does not overflow. A
  // negative height marks a top-down bitmap, and its sign is kept when the band's height is
  // stored.
  const int64_t height = static_cast<int32_t>(LoadLE32(band.Info.data() + 8));
  const bool bottomUp = height > 0;
  int64_t bandRows = std::abs(height);
  if (scans > 0 && scans < bandRows) {
    bandRows = scans;
    StoreLE32(band.Info.data() + 8, static_cast<uint32_t>(bottomUp ? bandRows : -bandRows));
  }
  // A bottom-up bitmap counts source rows from its last row.
  band.Top =
      bottomUp ? static_cast<int64_t>(std::min<uint64_t>(startScan, 1u << 30)) + bandRows - ySrc - cy : int64_t{ySrc};
  if (band.Top < INT32_MIN || band.Top > INT32_MAX) return std::nullopt;
  return band;
}

std::vector<TEmfRect> TEmfRecord::RegionRects(size_t At, uint32_t DataSize) const {
  Field(At, DataSize);
  // Has to come before the count check, whose unsigned subtraction would wrap for a DataSize below
  // 32. That check then limits the count before the vector is allocated: 64 bytes of data allow at
  // most 2 rectangles.
  if (DataSize < kRegionHeaderSize) throw ERecordError("metafile region data too short");
  const uint32_t count = U32(At + 8);
  if (count > (DataSize - kRegionHeaderSize) / 16) throw ERecordError("metafile region count past its data");
  std::vector<TEmfRect> rects(count);
  for (uint32_t i = 0; i < count; ++i) rects[i] = Rect(At + kRegionHeaderSize + static_cast<size_t>(i) * 16);
  return rects;
}

std::u16string TEmfRecord::FaceName(size_t At) const {
  // All 64 bytes must lie in the record even when the name ends early; a name without a 0 keeps
  // its 32 units.
  std::u16string name = Utf16(At, 32);
  const size_t end = name.find(u'\0');
  if (end != std::u16string::npos) name.resize(end);
  return name;
}

// ------------------------------------------------------------------ the walk

uint32_t ResolveColorRef(uint32_t Value) {
  if ((Value >> 24) != 1) return Value & 0xFFFFFF;
  static constexpr uint32_t kSystemColors[20] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                                 0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
                                                 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  const uint32_t index = Value & 0xFF;
  if (index < 10) return kSystemColors[index];
  if (index < 20) return kSystemColors[index];
  // The last ten table entries answer to indexes 246 to 255 as well as 10 to 19: 250 gives entry
  // 14, 0x00FF00.
  if (index >= 246) return kSystemColors[index - 236];
  return index;
}

std::optional<TEmfHeader> ReadEmfHeader(std::span<const uint8_t> Data) {
  if (Data.size() < kEmfHeaderMinSize) return std::nullopt;
  const uint32_t size = LoadLE32(Data.data() + 4);
  if (LoadLE32(Data.data()) != EMR_HEADER || size < kEmfHeaderMinSize || size % 4 != 0 || size > Data.size() ||
      LoadLE32(Data.data() + 40) != kEmfSignature)
    return std::nullopt;
  // The size is at least 88 here and the last field read ends at byte 88, so none of the reads
  // below can throw.
  const TEmfRecord record(Data.first(size), 0);
  TEmfHeader header;
  header.Bounds = record.Rect(8);
  header.Frame = record.Rect(24);
  header.Bytes = record.U32(48);
  header.Records = record.U32(52);
  header.Handles = record.U16(56);
  header.DeviceCx = record.U32(72);
  header.DeviceCy = record.U32(76);
  header.MillimetersCx = record.U32(80);
  header.MillimetersCy = record.U32(84);
  return header;
}

TEmfReader::TEmfReader(std::span<const uint8_t> Data) : fData(Data) {
  const std::optional<TEmfHeader> header = ReadEmfHeader(Data);
  if (!header) return;
  fHeader = *header;
  fValid = true;
  // A header that claims less than the data holds ends the walk there; one
  // that claims more is held to the data.
  const uint32_t headerSize = LoadLE32(Data.data() + 4);
  // A claimed size smaller than the header record itself, such as 0, is ignored; cutting to it
  // would lose the header that Next must deliver first.
  if (fHeader.Bytes >= headerSize && fHeader.Bytes < fData.size()) fData = fData.first(fHeader.Bytes);
}

void TEmfReader::Rewind() {
  fPosition = 0;
  // An invalid metafile stays finished, so rewinding does not make its bytes readable as records.
  fDone = !fValid;
  fFramingError = false;
  fErrorOffset = 0;
}

bool TEmfReader::Next(TEmfRecord& Record) {
  if (!fValid || fDone) return false;
  const size_t remaining = fData.size() - fPosition;
  // Running out of data exactly at a record's end is a normal finish, even without an EMR_EOF.
  if (remaining == 0) {
    fDone = true;
    return false;
  }
  const uint32_t size = remaining >= 8 ? LoadLE32(fData.data() + fPosition + 4) : 0;
  // A size of at least 8 makes each step advance, and one within the remaining bytes keeps
  // fPosition from passing the end, on which the subtraction above relies. One to seven leftover
  // bytes count as a framing error.
  if (remaining < 8 || size < 8 || size % 4 != 0 || size > remaining) {
    fDone = true;
    fFramingError = true;
    fErrorOffset = fPosition;
    return false;
  }
  Record = TEmfRecord(fData.subspan(fPosition, size), fPosition);
  fPosition += size;
  // The EMR_EOF record itself is still handed out; the next call answers false, whatever bytes
  // follow it.
  if (Record.Type() == EMR_EOF) fDone = true;
  return true;
}

}  // namespace folio::metafile
