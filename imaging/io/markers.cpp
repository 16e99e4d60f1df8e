/*
 * Holds JPEG markers and IPTC records in memory, each list as two parallel vectors that must grow,
 * shrink and reorder together. Markers enter through methods that refuse a payload over the
 * segment limit, and Sort puts them in writing order. Both lists have a little-endian stream form;
 * IPTC records also have a big-endian standard form, which LoadFromStandardBuffer unwraps before
 * ReadDataSets walks it. The loaders clear their list first and keep what they read before any
 * damage, so a false result does not mean an empty list.
 */
#include "imaging/io/markers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

namespace folio::imaging {

namespace {

constexpr char kExifIdentifier[] = "Exif";               // with its terminating zero: 5 bytes
constexpr char kICCProfileIdentifier[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // 13 bytes, a zero follows in the header
constexpr char kIPTCResourceTag[] = "8BIM\x04\x04";      // resource signature and identifier 0x0404
constexpr uint8_t kIPTCTagMarker = 0x1C;
// The largest dataset length the two-byte form holds.
constexpr int64_t kMaxShortDataSetLength = 32767;

// TextLength leaves out the terminating zero, yet TextLength + 1 bytes are compared, so the
// payload must hold the zero too: "Exif" needs five bytes. The size test comes first to keep
// memcmp inside the payload.
bool StartsWithZeroTerminated(std::string_view Payload, const char* Text, size_t TextLength) {
  return Payload.size() >= TextLength + 1 && std::memcmp(Payload.data(), Text, TextLength + 1) == 0;
}

void WriteLE32(TStream& Stream, uint32_t Value) {
  uint8_t bytes[4];
  StoreLE32(bytes, Value);
  Stream.WriteBuffer(bytes, 4);
}

// The value comes back signed, so stored bytes FF FF FF FF read as -1 and the callers' tests for
// negative counts and lengths catch them. Value is untouched when fewer than four bytes arrive.
bool ReadLE32(TStream& Stream, int32_t& Value) {
  uint8_t bytes[4];
  if (Stream.Read(bytes, 4) != 4) return false;
  Value = static_cast<int32_t>(LoadLE32(bytes));
  return true;
}

bool ReadByte(TStream& Stream, uint8_t& Value) { return Stream.Read(&Value, 1) == 1; }

// Reads Length bytes in pieces, so that a length the stream does not back
// costs no more memory than the bytes that really arrive.
bool ReadBytes(TStream& Stream, int64_t Length, std::string& Out) {
  constexpr int64_t kPiece = 65536;
  Out.clear();
  while (static_cast<int64_t>(Out.size()) < Length) {
    const int64_t want = std::min(kPiece, Length - static_cast<int64_t>(Out.size()));
    const size_t old = Out.size();
    // The string grows before the read, so after a short read its tail is zero bytes that never
    // came from the stream; callers must drop Out on false.
    Out.resize(old + static_cast<size_t>(want));
    if (Stream.Read(Out.data() + old, want) != want) return false;
  }
  return true;
}

// High byte first, as the standard IPTC form needs, unlike the stream form: 0x00012345 becomes 00
// 01 23 45.
void AppendBE32(std::string& Out, uint32_t Value) {
  Out.push_back(static_cast<char>(Value >> 24));
  Out.push_back(static_cast<char>(Value >> 16));
  Out.push_back(static_cast<char>(Value >> 8));
  Out.push_back(static_cast<char>(Value));
}

EListError ListIndexError(int Index) {
  std::string message = "List index out of bounds (";
  message += std::to_string(Index);
  message += ')';
  return EListError(message);
}

// Serves record and dataset numbers alike. SaveToStandardBuffer narrows both to one byte, so 256
// would be written as 0.
bool ValidRecordNumber(int Number) { return Number >= 0 && Number <= 255; }

}  // namespace

bool IsExifBlock(std::string_view Payload) {
  return StartsWithZeroTerminated(Payload, kExifIdentifier, sizeof kExifIdentifier - 1);
}

bool IsICCProfileChunk(std::string_view Payload) {
  // The identifier fills bytes 0 to 11, so this size guarantees that byte 12 exists; Sort reads it
  // without a further test.
  return Payload.size() > 13 &&
         StartsWithZeroTerminated(Payload, kICCProfileIdentifier, sizeof kICCProfileIdentifier - 1);
}

// ---------------------------------------------------------------- TPxMarkerList

void TPxMarkerList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw ListIndexError(Index);
}

// The reference points into the list and may become invalid with the next change to it.
const std::string& TPxMarkerList::MarkerData(int Index) const {
  CheckIndex(Index);
  return fData[static_cast<size_t>(Index)];
}

uint8_t TPxMarkerList::MarkerType(int Index) const {
  CheckIndex(Index);
  return fType[static_cast<size_t>(Index)];
}

int TPxMarkerList::MarkerLength(int Index) const { return static_cast<int>(MarkerData(Index).size()); }

int TPxMarkerList::IndexOf(uint8_t Marker) const {
  const auto found = std::find(fType.begin(), fType.end(), Marker);
  return found == fType.end() ? -1 : static_cast<int>(found - fType.begin());
}

int TPxMarkerList::AddMarker(uint8_t Marker, std::string_view Data) {
  // Tested before either vector changes, so a refusal leaves payloads and codes paired.
  if (static_cast<int64_t>(Data.size()) > kMaxMarkerPayload) return -1;
  fData.emplace_back(Data);
  fType.push_back(Marker);
  return Count() - 1;
}

bool TPxMarkerList::InsertMarker(int Index, std::string_view Data, uint8_t Marker) {
  // Index may equal Count, which appends; CheckIndex would reject that.
  if (Index < 0 || Index > Count()) throw ListIndexError(Index);
  if (static_cast<int64_t>(Data.size()) > kMaxMarkerPayload) return false;
  fData.emplace(fData.begin() + Index, Data);
  fType.insert(fType.begin() + Index, Marker);
  return true;
}

bool TPxMarkerList::SetMarker(int Index, uint8_t Marker, std::string_view Data) {
  CheckIndex(Index);
  if (static_cast<int64_t>(Data.size()) > kMaxMarkerPayload) return false;
  fData[static_cast<size_t>(Index)].assign(Data);
  fType[static_cast<size_t>(Index)] = Marker;
  return true;
}

void TPxMarkerList::DeleteMarker(int Index) {
  CheckIndex(Index);
  fData.erase(fData.begin() + Index);
  fType.erase(fType.begin() + Index);
}

void TPxMarkerList::Clear() {
  fData.clear();
  fType.clear();
}

void TPxMarkerList::Assign(const TPxMarkerList* Source) {
  // Without the self test, Clear would empty the source before it is copied.
  if (Source == nullptr || Source == this) return;
  Clear();
  for (int i = 0; i < Source->Count(); ++i)
    AddMarker(Source->fType[static_cast<size_t>(i)], Source->fData[static_cast<size_t>(i)]);
}

void TPxMarkerList::Sort() {
  // Markers of one code keep the order they came in: a payload split over
  // several segments (Photoshop resources over two APP13 markers, an extended
  // XMP packet) is only whole in that order.
  std::vector<size_t> order(fType.size());
  // The sort works on indexes: order[k] is the old position of the marker that ends up at k. The
  // payloads themselves move once, at the end.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](size_t A, size_t B) { return fType[A] < fType[B]; });
  // Finds the stretch of order whose markers carry Code. It relies on order being sorted by code
  // already; when no marker matches, both ends are equal and the steps below do nothing.
  const auto run = [&](uint8_t Code) {
    const auto first = std::find_if(order.begin(), order.end(), [&](size_t Index) { return fType[Index] == Code; });
    return std::pair(first, std::find_if(first, order.end(), [&](size_t Index) { return fType[Index] != Code; }));
  };
  // The chunks of an ICC profile take the places the chunks held among the
  // APP2 markers, in the order of their sequence numbers.
  const auto [app2Begin, app2End] = run(kMarkerAPP2);
  std::vector<size_t> chunks;
  for (auto it = app2Begin; it != app2End; ++it) {
    if (IsICCProfileChunk(fData[*it])) chunks.push_back(*it);
  }
  // The cast to unsigned keeps sequence numbers above 127 behind the lower ones where char is
  // signed. Chunks with equal numbers stay in arrival order.
  std::stable_sort(chunks.begin(), chunks.end(), [this](size_t A, size_t B) {
    return static_cast<uint8_t>(fData[A][12]) < static_cast<uint8_t>(fData[B][12]);
  });
  auto nextChunk = chunks.begin();
  // Chunk 2, another payload, chunk 1 become chunk 1, the other payload, chunk 2. Each place is
  // tested before it is overwritten, so as many places match as chunks were collected and
  // nextChunk never runs past the end.
  for (auto it = app2Begin; it != app2End; ++it) {
    if (IsICCProfileChunk(fData[*it])) *it = *nextChunk++;
  }
  // EXIF blocks lead the APP1 markers (readers expect them first).
  const auto [app1Begin, app1End] = run(kMarkerAPP1);
  // Stability keeps the EXIF blocks, and the payloads behind them, in their earlier order among
  // themselves.
  std::stable_partition(app1Begin, app1End, [this](size_t Index) { return IsExifBlock(fData[Index]); });

  std::vector<std::string> data;
  std::vector<uint8_t> types;
  data.reserve(order.size());
  types.reserve(order.size());
  // One index feeds both new vectors, which keeps payload and code paired. Each index occurs once
  // in order, so no payload is moved from twice.
  for (const size_t index : order) {
    data.push_back(std::move(fData[index]));
    types.push_back(fType[index]);
  }
  fData = std::move(data);
  fType = std::move(types);
}

void TPxMarkerList::SaveToStream(TStream& Stream) const {
  const uint8_t version = 0;
  Stream.WriteBuffer(&version, 1);
  WriteLE32(Stream, static_cast<uint32_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const std::string& data = fData[static_cast<size_t>(i)];
    Stream.WriteBuffer(&fType[static_cast<size_t>(i)], 1);
    WriteLE32(Stream, static_cast<uint32_t>(data.size()));
    Stream.WriteString(data);
  }
}

bool TPxMarkerList::LoadFromStream(TStream& Stream) {
  Clear();
  uint8_t version = 0;
  int32_t count = 0;
  if (!ReadByte(Stream, version) || !ReadLE32(Stream, count) || count < 0) return false;
  std::string data;
  // Nothing is reserved from count, so a count far above the real data costs no memory and ends at
  // the first failed read.
  for (int32_t i = 0; i < count; ++i) {
    uint8_t marker = 0;
    int32_t length = 0;
    if (!ReadByte(Stream, marker) || !ReadLE32(Stream, length)) return false;
    // The limit is tested before the payload is read, so AddMarker cannot refuse it and its result
    // needs no check.
    if (length < 0 || length > kMaxMarkerPayload || !ReadBytes(Stream, length, data)) return false;
    AddMarker(marker, data);
  }
  return true;
}

// ---------------------------------------------------------------- TPxIPTCInfoList

void TPxIPTCInfoList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw ListIndexError(Index);
}

int TPxIPTCInfoList::RecordNumber(int Index) const {
  CheckIndex(Index);
  return fInfo[static_cast<size_t>(Index)].RecordNumber;
}

int TPxIPTCInfoList::DataSet(int Index) const {
  CheckIndex(Index);
  return fInfo[static_cast<size_t>(Index)].DataSet;
}

std::string_view TPxIPTCInfoList::GetItemData(int Index) const {
  // Here a wrong index gives an empty view, not an exception. The view refers to the list's own
  // string and must not be kept across a change to the list.
  if (Index < 0 || Index >= Count()) return {};
  return fBuffer[static_cast<size_t>(Index)];
}

int TPxIPTCInfoList::GetItemLength(int Index) const { return static_cast<int>(GetItemData(Index).size()); }

int TPxIPTCInfoList::AddStringItem(int ARecordNumber, int ADataSet, std::string_view Value) {
  // Guards the narrowing to int below, which could make a larger size negative or too small.
  if (Value.size() > static_cast<size_t>(INT32_MAX)) return -1;
  return AddBufferItem(ARecordNumber, ADataSet, Value.data(), static_cast<int>(Value.size()));
}

int TPxIPTCInfoList::AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, int BufferLength) {
  // A null Buffer is accepted with length 0 and makes a record without data.
  if (!ValidRecordNumber(ARecordNumber) || !ValidRecordNumber(ADataSet) || BufferLength < 0 ||
      (Buffer == nullptr && BufferLength > 0))
    return -1;
  fBuffer.emplace_back(static_cast<const char*>(Buffer), static_cast<size_t>(BufferLength));
  fInfo.push_back({ARecordNumber, ADataSet});
  fUserChanged = true;
  return Count() - 1;
}

bool TPxIPTCInfoList::InsertStringItem(int Index, int ARecordNumber, int ADataSet, std::string_view Value) {
  if (Index < 0 || Index > Count()) throw ListIndexError(Index);
  if (!ValidRecordNumber(ARecordNumber) || !ValidRecordNumber(ADataSet) ||
      Value.size() > static_cast<size_t>(INT32_MAX))
    return false;
  fBuffer.emplace(fBuffer.begin() + Index, Value);
  fInfo.insert(fInfo.begin() + Index, TItem{ARecordNumber, ADataSet});
  fUserChanged = true;
  return true;
}

int TPxIPTCInfoList::IndexOf(int ARecordNumber, int ADataSet) const {
  for (int i = 0; i < Count(); ++i) {
    const TItem& item = fInfo[static_cast<size_t>(i)];
    if (item.RecordNumber == ARecordNumber && item.DataSet == ADataSet) return i;
  }
  return -1;
}

void TPxIPTCInfoList::DeleteItem(int Index) {
  CheckIndex(Index);
  fBuffer.erase(fBuffer.begin() + Index);
  fInfo.erase(fInfo.begin() + Index);
  fUserChanged = true;
}

void TPxIPTCInfoList::Clear() {
  fBuffer.clear();
  fInfo.clear();
  fUserChanged = true;
}

void TPxIPTCInfoList::Assign(const TPxIPTCInfoList* Source) {
  if (Source == nullptr || Source == this) return;
  Clear();
  for (int i = 0; i < Source->Count(); ++i) {
    const std::string& data = Source->fBuffer[static_cast<size_t>(i)];
    const TItem& item = Source->fInfo[static_cast<size_t>(i)];
    // Copying through AddBufferItem marks this list as changed, whatever the flag of Source says.
    AddBufferItem(item.RecordNumber, item.DataSet, data.data(), static_cast<int>(data.size()));
  }
}

void TPxIPTCInfoList::SaveToStream(TStream& Stream) const {
  WriteLE32(Stream, 0);
  WriteLE32(Stream, static_cast<uint32_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const TItem& item = fInfo[static_cast<size_t>(i)];
    const std::string& data = fBuffer[static_cast<size_t>(i)];
    WriteLE32(Stream, static_cast<uint32_t>(item.RecordNumber));
    WriteLE32(Stream, static_cast<uint32_t>(item.DataSet));
    WriteLE32(Stream, static_cast<uint32_t>(data.size()));
    Stream.WriteString(data);
  }
}

bool TPxIPTCInfoList::LoadFromStream(TStream& Stream) {
  // Clear raises the change flag and nothing here lowers it, so a list read from this form counts
  // as changed.
  Clear();
  int32_t version = 0;
  int32_t count = 0;
  if (!ReadLE32(Stream, version) || !ReadLE32(Stream, count) || count < 0) return false;
  std::string data;
  for (int32_t i = 0; i < count; ++i) {
    int32_t recordNumber = 0;
    int32_t dataSet = 0;
    int32_t length = 0;
    if (!ReadLE32(Stream, recordNumber) || !ReadLE32(Stream, dataSet) || !ReadLE32(Stream, length)) return false;
    if (length < 0 || !ReadBytes(Stream, length, data)) return false;
    // A record or dataset number outside 0..255 is refused here and ends the read like any other
    // damage.
    if (AddBufferItem(recordNumber, dataSet, data.data(), length) < 0) return false;
  }
  return true;
}

std::string TPxIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
  if (Count() == 0) return {};
  std::string out;
  if (WriteHeader) {
    out.append(kPhotoshopSignature, sizeof kPhotoshopSignature);  // with its zero byte
    out.append(kIPTCResourceTag, sizeof kIPTCResourceTag - 1);
    out.append(2, '\0');  // empty resource name, padded to two bytes
    out.append(4, '\0');  // resource size, filled in below
  } else {
    // One complete dataset: tag marker 1C, record 2, dataset 0, length 2, value 2.
    out.append("\x1C\x02\x00\x00\x02\x00\x02", 7);
  }
  uint64_t written = 0;
  for (int i = 0; i < Count(); ++i) {
    const TItem& item = fInfo[static_cast<size_t>(i)];
    const std::string& data = fBuffer[static_cast<size_t>(i)];
    // The record version comes from the header above (or is left out).
    if ((item.RecordNumber == 2 && item.DataSet == 0) || data.empty()) continue;
    const size_t headerStart = out.size();
    out.push_back(static_cast<char>(kIPTCTagMarker));
    out.push_back(static_cast<char>(item.RecordNumber));
    out.push_back(static_cast<char>(item.DataSet));
    // 32767 is stored as 7F FF. In 32768 the top bit would be set, which marks the extended form,
    // so it is written as 80 04 00 00 80 00: the count of length bytes, then the length.
    if (static_cast<int64_t>(data.size()) <= kMaxShortDataSetLength) {
      out.push_back(static_cast<char>(data.size() >> 8));
      out.push_back(static_cast<char>(data.size()));
    } else {
      out.push_back(static_cast<char>(0x80));
      out.push_back(static_cast<char>(0x04));
      AppendBE32(out, static_cast<uint32_t>(data.size()));
    }
    out += data;
    // Counts dataset headers and data, but neither the wrapper nor the pad byte added after the
    // loop.
    written += out.size() - headerStart;
  }
  if (out.size() % 2 != 0) out.push_back('\0');
  if (WriteHeader) {
    // The resource size field is 32 bits wide.
    if (written > UINT32_MAX) return {};
    std::string size;
    AppendBE32(size, static_cast<uint32_t>(written));
    // The size field starts at offset 22: 14 signature bytes, 6 tag bytes and 2 name bytes precede
    // it.
    out.replace(22, 4, size);
  }
  return out;
}

int TPxIPTCInfoList::ReadDataSets(const uint8_t* Data, int64_t Start, int64_t End) {
  int64_t i = Start;
  // To the first tag marker; on a run of them, to the last one.
  while (i < End && Data[i] != kIPTCTagMarker) ++i;
  while (i + 1 < End && Data[i + 1] == kIPTCTagMarker) ++i;
  int added = 0;
  while (i < End) {
    // Bytes are skipped only in the search above. Once the sequence has begun, anything but a tag
    // marker where the next dataset should start, such as a pad byte, ends it.
    if (Data[i] != kIPTCTagMarker) break;
    // The five header bytes and at least one byte after them.
    if (End - i < 6) break;
    const int recordNumber = Data[i + 1];
    const int dataSet = Data[i + 2];
    int64_t length = 0;
    int64_t dataStart = 0;
    if ((Data[i + 3] & 0x80) != 0) {
      // Extended form: the low 15 bits count the length bytes that follow.
      const int lengthBytes = (Data[i + 3] & 0x7F) << 8 | Data[i + 4];
      if (lengthBytes < 1 || lengthBytes > 4 || End - i < 5 + lengthBytes) break;
      uint32_t value = 0;
      for (int k = 0; k < lengthBytes; ++k) value = value << 8 | Data[i + 5 + k];
      length = value;
      // A four-byte length with its top bit set counts by its absolute value.
      if (lengthBytes == 4) length = std::abs(static_cast<int64_t>(static_cast<int32_t>(value)));
      dataStart = i + 5 + lengthBytes;
    } else {
      length = static_cast<int64_t>(Data[i + 3]) << 8 | Data[i + 4];
      dataStart = i + 5;
    }
    // Comparing with the room left keeps the data inside the buffer. The second test protects the
    // cast to int: length bytes 80 00 00 00 give 2147483648, one too many.
    if (length > End - dataStart || length > INT32_MAX) break;
    AddBufferItem(recordNumber, dataSet, Data + dataStart, static_cast<int>(length));
    ++added;
    i = dataStart + length;
  }
  return added;
}

bool TPxIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength) {
  Clear();
  if (Buffer == nullptr || BufferLength <= 0) return false;
  const auto* data = static_cast<const uint8_t*>(Buffer);
  int64_t start = 0;
  const size_t signatureLength = sizeof kPhotoshopSignature - 1;
  if (BufferLength >= static_cast<int64_t>(signatureLength) &&
      std::memcmp(data, kPhotoshopSignature, signatureLength) == 0) {
    // The datasets are the data of the first IPTC image resource: behind its
    // tag come its name (a Pascal string padded to an even length) and its
    // 32-bit size. The bytes of the size are never taken for datasets.
    const size_t tagLength = sizeof kIPTCResourceTag - 1;
    // Stands when the wrapper has no IPTC resource or is cut short: starting at the end makes
    // ReadDataSets find nothing, where a start at 0 could take wrapper bytes for datasets.
    start = BufferLength;
    for (int64_t i = 0; i + static_cast<int64_t>(tagLength) <= BufferLength; ++i) {
      if (std::memcmp(data + i, kIPTCResourceTag, tagLength) != 0) continue;
      int64_t position = i + static_cast<int64_t>(tagLength);
      if (position < BufferLength) {
        // The count byte plus the name: an empty name gives 1, padded to 2, while a name of three
        // characters gives 4 and needs no padding.
        int64_t nameField = 1 + data[position];
        if (nameField % 2 != 0) ++nameField;
        position += nameField;
        if (BufferLength - position >= 4) start = position + 4;
      }
      break;
    }
  }
  const int added = ReadDataSets(data, start, BufferLength);
  // Clear and AddBufferItem have raised the flag, so it is lowered after them; freshly loaded
  // records do not count as changes.
  fUserChanged = false;
  return added > 0;
}

}  // namespace folio::imaging
