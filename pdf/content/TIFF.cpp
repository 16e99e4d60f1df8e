// The TIFF directory chain and the resolution tags of each page.
#include "pdf/content/TIFF.h"

#include <bit>
#include <string_view>
#include <unordered_set>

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

// The first number of the entry at Entry; false when it has none (a type
// outside 1 to 12, text, or a value outside the data). A count of 0 counts
// as the value 0.
bool FirstNumber(const TTIFFData& Data, uint64_t Entry, double& Value) {
  const uint16_t type = Data.Word(Entry + 2);
  const uint64_t size = TypeSize(type);
  if (size == 0 || type == 2 || type == 7) return false;
  const uint64_t count = Data.Long(Entry + 4);
  if (count == 0) {
    Value = 0;
    return true;
  }
  const uint64_t at = count * size <= 4 ? Entry + 8 : Data.Long(Entry + 8);
  if (!Data.Has(at, size)) return false;
  switch (type) {
    case 1:
    case 3:
    case 4:
      Value = static_cast<double>(Data.Unsigned(at, static_cast<int>(size)));
      break;
    case 6:
      Value = static_cast<int8_t>(Data.Unsigned(at, 1));
      break;
    case 8:
      Value = static_cast<int16_t>(Data.Word(at));
      break;
    case 9:
      Value = static_cast<int32_t>(Data.Long(at));
      break;
    case 5: {
      const uint32_t denominator = Data.Long(at + 4);
      Value = denominator == 0 ? 0 : static_cast<double>(Data.Long(at)) / denominator;
      break;
    }
    case 10: {
      const auto denominator = static_cast<int32_t>(Data.Long(at + 4));
      Value = denominator == 0 ? 0 : static_cast<double>(static_cast<int32_t>(Data.Long(at))) / denominator;
      break;
    }
    case 11:
      Value = std::bit_cast<float>(Data.Long(at));
      break;
    case 12:
      Value = std::bit_cast<double>(Data.Unsigned(at, 8));
      break;
    default:
      return false;
  }
  return true;
}

// The page of the directory at Offset.
TTIFFPage ReadPage(const TTIFFData& Data, uint64_t Offset) {
  double xRes = 0, yRes = 0, unit = 2;
  const uint64_t entries = Data.EntriesInside(Offset);
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t entry = Offset + 2 + kEntrySize * i;
    const uint16_t tag = Data.Word(entry);
    double value = 0;
    if (tag != kTagXResolution && tag != kTagYResolution && tag != kTagResolutionUnit) continue;
    if (!FirstNumber(Data, entry, value)) continue;
    if (tag == kTagXResolution)
      xRes = value;
    else if (tag == kTagYResolution)
      yRes = value;
    else
      unit = value;
  }
  // Inch and "no unit" are both taken as inches.
  if (RoundToInt32Saturated(unit) == kUnitCentimetre) {
    xRes *= 2.54;
    yRes *= 2.54;
  }
  return TTIFFPage{RoundToInt32Saturated(xRes), RoundToInt32Saturated(yRes)};
}

}  // namespace

void TPDFTIFF::LoadFromString(std::string_view Source, int32_t ReqPageNo) {
  FValidTIFF = false;
  FPageCount = 0;
  FPages.clear();
  if (Source.size() < 4) return;
  const bool little = Source.substr(0, 2) == "II";
  if (!little && Source.substr(0, 2) != "MM") return;
  const TTIFFData data(Source, !little);
  FValidTIFF = data.Word(2) == 42;
  if (!FValidTIFF) return;

  // The chain of directories, each once: a cycle or a directory outside the
  // data ends it.
  std::vector<uint32_t> chain;
  std::unordered_set<uint32_t> visited;
  uint32_t directory = data.Has(4, 4) ? data.Long(4) : 0;
  while (directory != 0 && chain.size() < kMaxPages && data.Has(directory, 2) && visited.insert(directory).second) {
    chain.push_back(directory);
    directory = data.NextDirectory(directory);
  }
  if (chain.empty()) return;

  if (ReqPageNo >= 0) {
    // A page beyond the last one gives the first.
    const auto wanted = static_cast<size_t>(ReqPageNo);
    FPageCount = 1;
    FPages.push_back(ReadPage(data, wanted < chain.size() ? chain[wanted] : chain.front()));
    return;
  }
  FPageCount = static_cast<uint16_t>(chain.size());
  for (uint32_t offset : chain) {
    FPages.push_back(ReadPage(data, offset));
    // A directory without entries ends the walk.
    if (data.EntryCount(offset) == 0) break;
  }
}

void TPDFTIFF::GetPage(int32_t Page, TTIFFPage& Rec) const {
  if (Page < 1 || static_cast<size_t>(Page) > FPages.size()) return;
  Rec = FPages[static_cast<size_t>(Page - 1)];
}

}  // namespace folio::pdf
