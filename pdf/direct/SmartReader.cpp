#include "pdf/direct/SmartReader.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "pdf/core/Buffer.h"
#include "pdf/core/Digest.h"
#include "pdf/core/XRef.h"
#include "pdf/direct/HeaderScan.h"
#include "platform/Random.h"
#include "platform/Stream.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kVersionCharacters = "0123456789.";
// Bytes read after a place where a header may start: room for the longest
// header with some white space in it.
constexpr int64_t kHeaderReach = 64;

// The leading run of version characters of up to 10 bytes after Pos;
// nothing when it holds two points or more.
std::optional<std::string> VersionAt(std::string_view Text, size_t Pos) {
  const std::string_view window = Text.substr(std::min(Pos, Text.size()), 10);
  const size_t end = std::min(window.find_first_not_of(kVersionCharacters), window.size());
  const std::string_view run = window.substr(0, end);
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  return std::string(run);
}

// Reads Count bytes at Pos; short at the end of the stream.
std::string ReadRange(folio::TStream& Stream, int64_t Size, int64_t Pos, int64_t Count) {
  std::string text;
  StreamReadAt(Stream, Size, Count, text, Pos);
  return text;
}

}  // namespace

TSmartPDFReader::TSmartPDFReader(folio::TStream& InputStream)
    : FStream(InputStream), FStructure(std::make_unique<TPDFStructure>()) {
  ReadStructure();
}

TSmartPDFReader::~TSmartPDFReader() = default;

// ------------------------------------------------------------- opening

void TSmartPDFReader::ReadStructure() {
  FStreamSize = std::max<int64_t>(FStream.GetSize(), 0);
  if (!ReadHeader()) {
    FErrorCode = TSmartPDFErrorCode::ecBadHeader;
    return;
  }
  if (ReadCrossReference() && !PreviousTrailers.empty()) {
    FTrailerDict = PreviousTrailers.front();
  } else {
    FErrorCode = TSmartPDFErrorCode::ecBadTrailer;
    XRefEntries.clear();
    FObjectCount = 0;
    return;
  }
  FIsEncrypted = FTrailerDict->FindIndexByKeyName("Encrypt") >= 0;
}

bool TSmartPDFReader::ReadHeader() {
  const std::string head = ReadRange(FStream, FStreamSize, 0, 1024);
  const size_t pdf = head.find("%PDF-");
  const size_t postScript = head.find("%!PS-Adobe-");
  if (pdf == std::string::npos && postScript == std::string::npos) return false;
  bool good = false;
  FHeaderPosition = pdf == std::string::npos ? 0 : static_cast<int32_t>(pdf) + 1;
  if (pdf != std::string::npos) {
    if (std::optional<std::string> version = VersionAt(head, pdf + 5)) {
      FVersion = *version;
      good = true;
    }
  }
  if (postScript != std::string::npos) {
    const std::string_view label = std::string_view(head).substr(postScript + 11, 20);
    if (const size_t at = label.find("PDF-"); at != std::string_view::npos) {
      if (std::optional<std::string> version = VersionAt(head, postScript + 11 + at + 4)) {
        FVersion = *version;
        good = true;
      }
    }
  }
  return good;
}

bool TSmartPDFReader::ReadCrossReference() {
  TPDFXRefReader reader(FStream);
  try {
    FLastXRefPos = reader.FindXRefPos();
  } catch (const std::exception&) {
    FLastXRefPos = 0;
  }
  if (FLastXRefPos == 0) return false;
  // The first report of a number wins, and the newest section is read
  // first, so newer entries hide older ones. Entries are kept as they come:
  // a free entry costs its number's flag, and a number named again costs
  // nothing, so that a chain of sections each freeing millions of numbers
  // costs the entries read, not the entries named.
  bool damaged = false;
  reader.OnXRefItem = [&](int32_t O, int64_t N, int32_t G, char T) {
    if (O < 0 || O > kMaxObjectNumber) {
      // A free entry past the highest number names no object: passed over.
      if (T != 'f') damaged = true;
      return;
    }
    FObjectCount = std::max(FObjectCount, O);
    // Every in-use entry bounds the object before its position, also one a
    // newer section hides.
    if (T == 'n') AddObjectPosition(N);
    if (O == 0 || !FNamed.Insert(static_cast<uint32_t>(O))) return;  // slot 0 is never filled
    if (O == 1) FOneHeadsFreeList = N == 0 && G == 65535;
    // A type byte of 0 is a type of no known kind, as any other, not the
    // mark of a slot no section filled.
    if (T != 'f') {
      XRefEntries.push_back(TSlot::Of({O, N, G, T == 0 ? ' ' : T}));
    } else if (FLowestFreed.size() < kFreedNumbersKept || O < FLowestFreed.rbegin()->first) {
      FLowestFreed.emplace(O, G);
      if (FLowestFreed.size() > kFreedNumbersKept) FLowestFreed.erase(std::prev(FLowestFreed.end()));
    }
  };
  reader.OnXRefTrailer = [&](const std::string& Text) {
    if (auto* dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(Text))) PreviousTrailers.push_back(dict);
  };
  bool ok = false;
  try {
    ok = reader.ReadXRef(FLastXRefPos);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || damaged) return false;
  // The table runs up to the highest number the sections give, whatever
  // the trailers say of its size: an update may keep a stale Size, and a
  // trailer may lack one. Numbers are bounded above already.
  std::sort(XRefEntries.begin(), XRefEntries.end(), [](const TSlot& a, const TSlot& b) { return a.O < b.O; });
  // A copy of millions of entries is worth making only to give back much.
  if (XRefEntries.capacity() > XRefEntries.size() + XRefEntries.size() / 2) XRefEntries.shrink_to_fit();
  FixOffByOneTable();
  std::sort(ObjectPosList.begin(), ObjectPosList.end());
  ObjectPosList.erase(std::unique(ObjectPosList.begin(), ObjectPosList.end()), ObjectPosList.end());
  ObjectPosList.shrink_to_fit();
  return true;
}

void TSmartPDFReader::AddObjectPosition(int64_t Position) {
  // A place outside the file bounds no object in it.
  if (Position < 0 || Position >= FStreamSize) return;
  ObjectPosList.push_back(Position);
  constexpr size_t kLeastCompacted = 4096;
  if (ObjectPosList.size() < kLeastCompacted || ObjectPosList.size() < 2 * FPositionsUnique) return;
  std::sort(ObjectPosList.begin(), ObjectPosList.end());
  ObjectPosList.erase(std::unique(ObjectPosList.begin(), ObjectPosList.end()), ObjectPosList.end());
  FPositionsUnique = ObjectPosList.size();
}

int64_t TSmartPDFReader::NextObjectPosition(int64_t Position) const {
  const auto next = std::upper_bound(ObjectPosList.begin(), ObjectPosList.end(), Position);
  return next == ObjectPosList.end() ? FStreamSize : *next;
}

void TSmartPDFReader::FixOffByOneTable() {
  // A table that numbers its objects one too high: the free-list head is
  // labelled object 1 and the entry of "object 2" points at "1 0 obj".
  if (FObjectCount < 2 || !FOneHeadsFreeList) return;
  const std::optional<TPDFXRefEntry> two = Entry(2);
  if (ReadRange(FStream, FStreamSize, two->N, 7) != "1 0 obj") return;
  // Every slot moves down one number; the one of object 1 becomes slot 0.
  if (!XRefEntries.empty() && XRefEntries.front().O == 1) XRefEntries.erase(XRefEntries.begin());
  for (TSlot& slot : XRefEntries) --slot.O;
  TPagedFlagSet named;
  for (int32_t number = 2; number <= FObjectCount; ++number) {
    if (FNamed.Contains(static_cast<uint32_t>(number))) named.Insert(static_cast<uint32_t>(number - 1));
  }
  FNamed = std::move(named);
  std::map<int32_t, int32_t> freed;
  for (const auto& [number, generation] : FLowestFreed) {
    if (number > 1) freed.emplace(number - 1, generation);
  }
  FLowestFreed = std::move(freed);
  --FObjectCount;
}

// ------------------------------------------------------------- lookups

TSmartPDFReader::TSlot TSmartPDFReader::TSlot::Of(const TPDFXRefEntry& Entry) {
  // Positions past what the field keeps lie past every file all the same.
  constexpr int64_t kLargest = (int64_t{1} << 55) - 1;
  const int64_t n = std::clamp<int64_t>(Entry.N, -kLargest, kLargest);
  return TSlot{n * 256 + static_cast<unsigned char>(Entry.T), Entry.O, Entry.G};
}

TSmartPDFReader::TPDFXRefEntry TSmartPDFReader::TSlot::Entry() const {
  return TPDFXRefEntry{O, PositionAndType >> 8, G, static_cast<char>(PositionAndType & 0xFF)};
}

std::optional<TSmartPDFReader::TPDFXRefEntry> TSmartPDFReader::Entry(int32_t ObjNum) const {
  if (ObjNum < 1 || ObjNum > FObjectCount) return std::nullopt;
  const auto slot = std::lower_bound(XRefEntries.begin(), XRefEntries.end(), ObjNum,
                                     [](const TSlot& Item, int32_t Number) { return Item.O < Number; });
  if (slot != XRefEntries.end() && slot->O == ObjNum) return slot->Entry();
  if (FNamed.Contains(static_cast<uint32_t>(ObjNum))) return TPDFXRefEntry{ObjNum, 0, 0, 'f'};
  return TPDFXRefEntry{};
}

bool TSmartPDFReader::Holds(int32_t ObjNum) const {
  const auto slot = std::lower_bound(XRefEntries.begin(), XRefEntries.end(), ObjNum,
                                     [](const TSlot& Item, int32_t Number) { return Item.O < Number; });
  return slot != XRefEntries.end() && slot->O == ObjNum;
}

TSmartPDFReader::TNewNumber TSmartPDFReader::NumberForNewObject() const {
  if (FObjectCount < kMaxObjectNumber) return {FObjectCount + 1, 0};
  return FreeNumberFrom(1).value_or(TNewNumber{kMaxObjectNumber + 1, 0});
}

std::optional<TSmartPDFReader::TNewNumber> TSmartPDFReader::FreeNumberFrom(
    int32_t From, const std::function<bool(int32_t)>& Taken) const {
  // The held numbers ascend: walked beside the candidates.
  auto held = std::lower_bound(XRefEntries.begin(), XRefEntries.end(), From,
                               [](const TSlot& Item, int32_t Number) { return Item.O < Number; });
  // Past the freed numbers kept, a freed number's generation is unknown.
  const int32_t freedKnownUpTo =
      FLowestFreed.size() < kFreedNumbersKept ? kMaxObjectNumber : FLowestFreed.rbegin()->first;
  for (int32_t number = std::max(From, 1); number <= kMaxObjectNumber; ++number) {
    while (held != XRefEntries.end() && held->O < number) ++held;
    if (held != XRefEntries.end() && held->O == number) continue;
    if (Taken && Taken(number)) continue;
    if (!FNamed.Contains(static_cast<uint32_t>(number))) return TNewNumber{number, 0};
    if (number > freedKnownUpTo) continue;
    const auto freed = FLowestFreed.find(number);
    if (freed == FLowestFreed.end() || freed->second < 0 || freed->second >= 65535) continue;
    return TNewNumber{number, freed->second};
  }
  return std::nullopt;
}

std::vector<int32_t> TSmartPDFReader::ObjectNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(XRefEntries.size());
  for (const TSlot& slot : XRefEntries) numbers.push_back(slot.O);
  return numbers;
}

int64_t TSmartPDFReader::GetObjectPosition(int32_t ObjectNumber) const {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjectNumber);
  return !entry || entry->T == 'c' ? -1 : entry->N;
}

int32_t TSmartPDFReader::GetGenNum(int32_t ObjectNumber) const {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjectNumber);
  return !entry || entry->T == 'c' ? 0 : entry->G;
}

bool TSmartPDFReader::IsCompact(int32_t ObjNum) const {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjNum);
  return entry && entry->T == 'c';
}

// ------------------------------------------------------- objects by tokens

TObjectTokens TSmartPDFReader::Tokens() {
  return TObjectTokens(FStream, FStreamSize, FDataEnds,
                       [this](int32_t ObjNum, int32_t) { return ReferencedLength(ObjNum); });
}

std::optional<int64_t> TSmartPDFReader::ReferencedLength(int32_t ObjNum) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjNum);
  if (!entry || entry->T == 0 || entry->T == 'f') return std::nullopt;
  std::optional<int64_t> value;
  if (entry->T == 'c') {
    // No object stream is read for the rows, which read no object, nor for
    // the Length of an object stream: its data never depend on another.
    if (FScanningRows || FReadingObjectStream || entry->N < 1 || entry->N > kMaxObjectNumber) return std::nullopt;
    folio::TMemoryStream text(GetObjectSourceFromStream(static_cast<int32_t>(entry->N), ObjNum, entry->G));
    TDataEndSearch ends;
    value = TObjectTokens(text, text.GetSize(), ends, {}).IntegerAt(0);
  } else {
    TObjectTokens tokens = Tokens();
    tokens.ReadAhead(entry->N, 2 * kHeaderReach);
    std::optional<int64_t> body;
    if (const std::optional<THeaderAt> header = HeaderAtPosition(tokens, entry->N);
        header && header->ObjNum == ObjNum) {
      body = header->Body;
    } else if (!FScanningRows) {
      ScanHeaders();
      if (const THeaderRow* row = RowFor(ObjNum, entry->G, nullptr)) body = row->Body;
    }
    if (body) value = tokens.IntegerAt(*body);
  }
  // A size: a negative one counts 0.
  if (!value) return std::nullopt;
  return std::max<int64_t>(*value, 0);
}

std::optional<TSmartPDFReader::THeaderAt> TSmartPDFReader::HeaderAtPosition(TObjectTokens& Tokens, int64_t Position) {
  for (const auto& [position, header] : FHeadersAt) {
    if (position == Position) return header;
  }
  std::optional<THeaderAt> found;
  if (Position >= 0 && Position < FStreamSize) {
    // Most headers stand at once; white space and comments before one are
    // read up to kHeaderLead bytes.
    std::string head = Tokens.Text(Position, Position + 2 * kHeaderReach);
    size_t lead = LeadingWhiteAndComments(head);
    if (lead + kHeaderReach > head.size() && head.size() == 2 * kHeaderReach) {
      head = Tokens.Text(Position, Position + static_cast<int64_t>(kHeaderLead) + kHeaderReach);
      lead = LeadingWhiteAndComments(std::string_view(head).substr(0, kHeaderLead));
    }
    const int64_t start = Position + static_cast<int64_t>(lead);
    if (const std::optional<TTokenHeader> header = Tokens.HeaderAt(start)) {
      found = THeaderAt{start, header->Body, header->ObjNum, header->GenNum};
    }
  }
  constexpr size_t kKept = 4;
  if (FHeadersAt.size() >= kKept) FHeadersAt.erase(FHeadersAt.begin());
  FHeadersAt.emplace_back(Position, found);
  return found;
}

std::optional<int64_t> TSmartPDFReader::ObjectEndBeforeNext(TObjectTokens& Tokens, const THeaderAt& Header) {
  for (const TObjectEnd& known : FObjectEnds) {
    if (known.Start == Header.Start && known.InObjectStreamRead == FReadingObjectStream) return known.End;
  }
  const std::optional<int64_t> end = Tokens.ObjectEnd(Header.Body, NextObjectPosition(Header.Start));
  constexpr size_t kKept = 8;
  if (end) {
    if (FObjectEnds.size() >= kKept) FObjectEnds.erase(FObjectEnds.begin());
    FObjectEnds.push_back({Header.Start, FReadingObjectStream, *end});
  }
  return end;
}

void TSmartPDFReader::ScanHeaders() {
  if (FRowsScanned || FScanningRows) return;
  FScanningRows = true;
  struct TScanning {
    bool& Flag;
    ~TScanning() { Flag = false; }
  } scanning{FScanningRows};
  FRows = Tokens().Headers();
  FRowsScanned = true;
  FRowsByNumber.resize(FRows.size());
  for (size_t i = 0; i < FRows.size(); ++i) FRowsByNumber[i] = static_cast<uint32_t>(i);
  // By number and generation, then in file order.
  std::sort(FRowsByNumber.begin(), FRowsByNumber.end(), [&](uint32_t a, uint32_t b) {
    return std::tuple(FRows[a].ObjNum, FRows[a].GenNum, a) < std::tuple(FRows[b].ObjNum, FRows[b].GenNum, b);
  });
  // Of each number's rows, the last in the file.
  for (const uint32_t index : FRowsByNumber) {
    if (!FLastRowOfNumber.empty() && FLastRowOfNumber.back().first == FRows[index].ObjNum) {
      FLastRowOfNumber.back().second = std::max(FLastRowOfNumber.back().second, index);
    } else {
      FLastRowOfNumber.emplace_back(FRows[index].ObjNum, index);
    }
  }
}

const THeaderRow* TSmartPDFReader::RowAt(int64_t Start) const {
  const auto row = std::lower_bound(FRows.begin(), FRows.end(), Start,
                                    [](const THeaderRow& Row, int64_t Position) { return Row.Start < Position; });
  return row != FRows.end() && row->Start == Start ? &*row : nullptr;
}

const THeaderRow* TSmartPDFReader::RowFor(int32_t ObjNum, int32_t GenNum, const THeaderRow* At) const {
  if (At && At->ObjNum == ObjNum && At->GenNum == GenNum) return At;
  // The last row of the number and generation.
  const auto after = std::upper_bound(FRowsByNumber.begin(), FRowsByNumber.end(), std::pair(ObjNum, GenNum),
                                      [&](std::pair<int32_t, int32_t> Key, uint32_t Index) {
                                        return Key < std::pair(FRows[Index].ObjNum, FRows[Index].GenNum);
                                      });
  if (after != FRowsByNumber.begin()) {
    const THeaderRow& row = FRows[*std::prev(after)];
    if (row.ObjNum == ObjNum && row.GenNum == GenNum) return &row;
  }
  if (At && At->ObjNum == ObjNum) return At;
  const auto last = std::lower_bound(FLastRowOfNumber.begin(), FLastRowOfNumber.end(), std::pair(ObjNum, 0u));
  if (last != FLastRowOfNumber.end() && last->first == ObjNum) return &FRows[last->second];
  return nullptr;
}

std::optional<TSmartPDFReader::TObjectPlace> TSmartPDFReader::PlaceOf(TObjectTokens& Tokens, int32_t ObjNum,
                                                                      const TPDFXRefEntry& Entry) {
  const std::optional<THeaderAt> header = HeaderAtPosition(Tokens, Entry.N);
  std::optional<TObjectPlace> place;
  if (header && header->ObjNum == ObjNum && header->GenNum == Entry.G) {
    // An entry that stands on a header of its number and generation is
    // read there, as qpdf reads it, whatever stands around it: its own
    // tokens tell where it ends, before the next place where an object
    // begins in a sound file; else the pass over the file, where it found
    // the header; else (a header the pass found inside another object)
    // its text runs to the next place, so that such headers cost what lies
    // between the places, not what their tokens would run over.
    if (const std::optional<int64_t> end = ObjectEndBeforeNext(Tokens, *header)) {
      place = TObjectPlace{header->Body, *end, header->GenNum};
    } else {
      ScanHeaders();
      const THeaderRow* row = RowAt(header->Start);
      place =
          row ? TObjectPlace{row->Body, row->End, row->GenNum}
              : TObjectPlace{header->Body, std::max(NextObjectPosition(header->Start), header->Body), header->GenNum};
    }
  } else {
    // Otherwise the rows of a pass over the file tell where the object
    // starts and ends: the header at the entry where it is a row of the
    // object's number, else the object's last row in the file.
    ScanHeaders();
    if (const THeaderRow* row = RowFor(ObjNum, Entry.G, header ? RowAt(header->Start) : nullptr)) {
      place = TObjectPlace{row->Body, row->End, row->GenNum};
    }
  }
  if (place) {
    FPlaced.Insert(static_cast<uint32_t>(ObjNum));
    if (place->GenNum != Entry.G) FReadGenerations.emplace(ObjNum, place->GenNum);
  }
  return place;
}

std::string TSmartPDFReader::ObjectTextOf(int32_t ObjNum, const TPDFXRefEntry& Entry) {
  TObjectTokens tokens = Tokens();
  // One read holds a sound object's header and its whole text.
  tokens.ReadAhead(Entry.N, NextObjectPosition(Entry.N) - Entry.N + kHeaderReach);
  const std::optional<TObjectPlace> place = PlaceOf(tokens, ObjNum, Entry);
  return place ? tokens.Text(place->Body, place->End) : std::string();
}

int32_t TSmartPDFReader::ReadGenNum(int32_t ObjNum) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjNum);
  if (!entry || entry->T == 'c') return 0;
  if (entry->T == 0 || entry->T == 'f') return entry->G;
  if (!FPlaced.Contains(static_cast<uint32_t>(ObjNum)) && !CannotBeRead(ObjNum)) {
    TObjectTokens tokens = Tokens();
    // An object found nowhere is not looked for again, as after a read.
    if (!PlaceOf(tokens, ObjNum, *entry) && FParsing.empty()) FUnreadable.Insert(static_cast<uint32_t>(ObjNum));
  }
  const auto found = FReadGenerations.find(ObjNum);
  return found == FReadGenerations.end() ? entry->G : found->second;
}

int32_t TSmartPDFReader::CopiedGenNum(int32_t ObjNum, int32_t GenNum) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjNum);
  if (!entry || entry->T == 0 || entry->T == 'c' || entry->T == 'f' || entry->G == GenNum) return GenNum;
  return ReadGenNum(ObjNum) == GenNum ? entry->G : GenNum;
}

std::string TSmartPDFReader::GetObjectSource(int32_t ObjectNumber) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjectNumber);
  // A number no section names, or one its section frees, has no object.
  if (!entry || entry->T == 0 || entry->T == 'f' || CannotBeRead(ObjectNumber)) return {};
  std::string text;
  if (entry->T != 'c') {
    text = ObjectTextOf(ObjectNumber, *entry);
  } else if (entry->N >= 1 && entry->N <= kMaxObjectNumber) {
    text = GetObjectSourceFromStream(static_cast<int32_t>(entry->N), ObjectNumber, entry->G);
  }
  // Only a read that no other read holds in its guards tells for sure.
  if (text.empty() && FParsing.size() <= 1) FUnreadable.Insert(static_cast<uint32_t>(ObjectNumber));
  return text;
}

TSmartPDFReader::TObjectStream* TSmartPDFReader::ObjectStreamOf(int32_t StreamObjectNum) {
  for (TObjectStream& known : FObjectStreams) {
    if (known.Number == StreamObjectNum) return known.Stream ? &known : nullptr;
  }
  // An object stream is never held in an object stream. It is read at
  // once, whatever is being read: its data need no object of another
  // object stream (see ReferencedLength), so this read leads to no other.
  TObjectStream entry;
  entry.Number = StreamObjectNum;
  const std::optional<TPDFXRefEntry> slot = Entry(StreamObjectNum);
  if (slot && slot->T != 0 && slot->T != 'f' && slot->T != 'c') {
    FReadingObjectStream = true;
    struct TReading {
      bool& Flag;
      ~TReading() { Flag = false; }
    } reading{FReadingObjectStream};
    TObjectTokens tokens = Tokens();
    tokens.ReadAhead(slot->N, NextObjectPosition(slot->N) - slot->N + kHeaderReach);
    if (const std::optional<TObjectPlace> place = PlaceOf(tokens, StreamObjectNum, *slot)) {
      auto* dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(tokens.Text(place->Body, place->End)));
      const std::optional<TStreamData> data = dict ? tokens.StreamOf(place->Body, place->End) : std::nullopt;
      if (data) entry.Stream = FStructure->NewStreamWithDict(tokens.Text(data->Start, data->Start + data->Size), dict);
    }
  }
  TPDFStream* stream = entry.Stream;
  if (!stream) {
    // Known to hold none: not read again.
    FObjectStreams.push_back(std::move(entry));
    return nullptr;
  }
  // The cache holds the stream kept, as a read of its number would.
  CacheObject(StreamObjectNum, stream);
  if (FIsEncrypted && OnObjStreamDecrypt) OnObjStreamDecrypt(StreamObjectNum, stream);
  // Decoded once, keeping what its filters give of damaged data: the
  // objects whose text they hold whole are read (a stream refused for the
  // cap on decoded data holds nothing).
  std::string decoded = stream->GetDecodedStream(entry.Whole);
  stream->SetTo(decoded, false);
  decoded = std::string();
  const TPDFDictionary* dict = stream->Dictionary();
  const TPDFObject* n = dict->FindValueByKeyName("N");
  const TPDFObject* first = dict->FindValueByKeyName("First");
  const int64_t count = PDFNumberToInt64(n);
  entry.First = PDFNumberToInt64(first);
  const std::string_view data = stream->Data();
  if (dict->DictType() == "ObjStm" && n && n->SpyType == 'n' && first && first->SpyType == 'n' && count > 0 &&
      entry.First >= 0 && entry.First <= static_cast<int64_t>(data.size())) {
    TPDFStructure scratch;
    std::string header = "[ ";
    header.append(data.substr(0, static_cast<size_t>(entry.First)));
    header += " ]";
    const auto* array = dynamic_cast<const TPDFArray*>(scratch.Decode(header));
    if (array && static_cast<int64_t>(array->Items.size()) >= 2 * count) {
      entry.Pairs.reserve(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) {
        const int64_t number = PDFNumberToInt64(array->Items[static_cast<size_t>(2 * i)]);
        const int64_t offset = PDFNumberToInt64(array->Items[static_cast<size_t>(2 * i + 1)]);
        entry.Pairs.emplace_back(static_cast<int32_t>(std::clamp<int64_t>(number, 0, kMaxObjectNumber)), offset);
        entry.Offsets.push_back(offset);
      }
      std::sort(entry.Offsets.begin(), entry.Offsets.end());
      entry.Offsets.erase(std::unique(entry.Offsets.begin(), entry.Offsets.end()), entry.Offsets.end());
    }
  }
  FObjectStreams.push_back(std::move(entry));
  return &FObjectStreams.back();
}

std::string TSmartPDFReader::GetObjectSourceFromStream(int32_t StreamObjectNum, int32_t ObjNum, int32_t Index) {
  if (StreamObjectNum == ObjNum) return {};
  TObjectStream* objStm = ObjectStreamOf(StreamObjectNum);
  if (!objStm) return {};
  const auto& pairs = objStm->Pairs;
  // The pair the index names; where it names another object (an index
  // field too narrow for it, a stream that lists itself), the first pair
  // that names the object, as a reader that maps the stream's numbers
  // finds it. The stream's numbers are indexed once for such lookups.
  size_t at = Index >= 0 && static_cast<size_t>(Index) < pairs.size() ? static_cast<size_t>(Index) : pairs.size();
  if (at == pairs.size() || pairs[at].first != ObjNum) {
    auto& byNumber = objStm->PairsByNumber;
    if (byNumber.empty()) {
      byNumber.reserve(pairs.size());
      for (size_t i = 0; i < pairs.size(); ++i) byNumber.emplace_back(pairs[i].first, static_cast<uint32_t>(i));
      std::sort(byNumber.begin(), byNumber.end());
    }
    const auto found = std::lower_bound(byNumber.begin(), byNumber.end(), std::pair<int32_t, uint32_t>(ObjNum, 0));
    if (found == byNumber.end() || found->first != ObjNum) return {};
    at = found->second;
  }
  const int64_t offset = pairs[at].second;
  const std::string_view data = objStm->Stream->Data();
  const int64_t begin = objStm->First + offset;
  if (offset < 0 || begin > static_cast<int64_t>(data.size())) return {};
  // The text runs to the next larger offset of any pair, in whatever order
  // the pairs list them, or to the end of the data.
  int64_t end = static_cast<int64_t>(data.size());
  const auto larger = std::upper_bound(objStm->Offsets.begin(), objStm->Offsets.end(), offset);
  if (larger != objStm->Offsets.end()) end = std::clamp<int64_t>(objStm->First + *larger, begin, end);
  // Where damaged data end, the text they hold of an object may be cut.
  if (!objStm->Whole && end == static_cast<int64_t>(data.size())) return {};
  return std::string(data.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

bool TSmartPDFReader::IsStream(const std::string& Content, int64_t& SStart, int64_t& SLen) {
  SStart = 0;
  SLen = 0;
  folio::TMemoryStream text(Content);
  TDataEndSearch ends;
  TObjectTokens tokens(text, text.GetSize(), ends,
                       [this](int32_t ObjNum, int32_t) { return ReferencedLength(ObjNum); });
  const std::optional<TStreamData> data = tokens.StreamOf(0, text.GetSize());
  if (!data) return false;
  SStart = data->Start + 1;
  SLen = data->Size;
  return true;
}

bool TSmartPDFReader::Parsing(int32_t ObjNum) const {
  return std::find(FParsing.begin(), FParsing.end(), ObjNum) != FParsing.end();
}

TPDFObject* TSmartPDFReader::GetRawObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  if (CannotBeRead(ObjectNumber) || Parsing(ObjectNumber) || FParsing.size() >= kMaxNestedReads) return nullptr;
  FParsing.push_back(ObjectNumber);
  struct TParsingGuard {
    std::vector<int32_t>& Numbers;
    ~TParsingGuard() { Numbers.pop_back(); }
  } guard{FParsing};
  TPDFStructure& target = Structure ? *Structure : *FStructure;
  const std::optional<TPDFXRefEntry> entry = Entry(ObjectNumber);
  if (entry && entry->T == 'c') {
    // An object of an object stream is never a stream.
    const std::string source = GetObjectSource(ObjectNumber);
    return source.empty() ? nullptr : target.Decode(source);
  }
  if (!entry || entry->T == 0 || entry->T == 'f') return nullptr;
  TObjectTokens tokens = Tokens();
  // One read holds a sound object's header and its whole text.
  tokens.ReadAhead(entry->N, NextObjectPosition(entry->N) - entry->N + kHeaderReach);
  const std::optional<TObjectPlace> place = PlaceOf(tokens, ObjectNumber, *entry);
  std::string source = place ? tokens.Text(place->Body, place->End) : std::string();
  if (source.empty()) {
    if (FParsing.size() <= 1) FUnreadable.Insert(static_cast<uint32_t>(ObjectNumber));
    return nullptr;
  }
  TPDFObject* obj = target.Decode(source);
  if (obj->SpyType != 'D') return obj;
  const std::optional<TStreamData> data = tokens.StreamOf(place->Body, place->End);
  if (!data) return obj;
  const int64_t from = data->Start - place->Body;
  if (from + data->Size <= static_cast<int64_t>(source.size())) {
    // The data are cut out of the text in place: large streams are not copied.
    source.resize(static_cast<size_t>(from + data->Size));
    source.erase(0, static_cast<size_t>(from));
  } else {
    // Data whose Length runs past the text the pass over the file gave.
    source = tokens.Text(data->Start, data->Start + data->Size);
  }
  return target.NewStreamWithDict(std::move(source), static_cast<TPDFDictionary*>(obj));
}

void TSmartPDFReader::CacheObject(int32_t ObjNum, TPDFObject* Obj) {
  for (auto& [number, obj] : FObjectCache) {
    if (number == ObjNum && obj) {
      obj = Obj;
      return;
    }
  }
  // First in, first out (the oldest place taken next).
  if (FObjectCache.size() < static_cast<size_t>(kObjectCacheSize)) {
    FObjectCache.emplace_back(ObjNum, Obj);
  } else {
    FObjectCache[FOldestCached] = {ObjNum, Obj};
    FOldestCached = (FOldestCached + 1) % FObjectCache.size();
  }
}

TPDFObject* TSmartPDFReader::GetCachedObject(int32_t ObjectNumber) {
  // A number known to have no object has no hit to look for.
  if (!CannotBeRead(ObjectNumber)) {
    for (const auto& [number, obj] : FObjectCache) {
      if (number == ObjectNumber && obj) return obj;
    }
  }
  // A hit does not refresh an entry's age; a nil result takes a place too,
  // but never counts as a hit.
  TPDFObject* obj = GetRawObject(ObjectNumber, nullptr);
  CacheObject(ObjectNumber, obj);
  return obj;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  return Structure ? GetRawObject(ObjectNumber, Structure) : GetCachedObject(ObjectNumber);
}

bool TSmartPDFReader::IsLost(int32_t ObjNum) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjNum);
  if (!entry || entry->T == 0 || entry->T == 'f') return false;
  // A read that found nothing is remembered: most numbers asked about were just read in vain.
  if (!CannotBeRead(ObjNum) && !GetObjectSource(ObjNum).empty()) return false;
  if (entry->T == 'c') {
    // An object stream is never held in another one, so this goes one level deep.
    if (entry->N < 1 || entry->N > kMaxObjectNumber || IsCompact(static_cast<int32_t>(entry->N))) return false;
    const auto streamNumber = static_cast<int32_t>(entry->N);
    if (const TObjectStream* objStm = ObjectStreamOf(streamNumber); objStm && !objStm->Pairs.empty()) {
      return std::any_of(objStm->Pairs.begin(), objStm->Pairs.end(),
                         [&](const std::pair<int32_t, int64_t>& Pair) { return Pair.first == ObjNum; });
    }
    // A table that cannot be read loses the objects of a stream the file holds.
    if (IsLost(streamNumber)) return true;
    const TPDFObject* held = GetCachedObject(streamNumber);
    const auto* dict = held && held->SpyType == 'S' ? static_cast<const TPDFStream*>(held)->Dictionary()
                                                    : dynamic_cast<const TPDFDictionary*>(held);
    return dict && dict->DictType() == "ObjStm";
  }
  TObjectTokens tokens = Tokens();
  if (const std::optional<THeaderAt> header = HeaderAtPosition(tokens, entry->N); header && header->ObjNum == ObjNum) {
    return true;
  }
  ScanHeaders();
  return RowFor(ObjNum, entry->G, nullptr) != nullptr;
}

// ------------------------------------------------------------ trailers

TPDFObject* TSmartPDFReader::Resolve(TPDFObject* Value) {
  if (Value && Value->SpyType == 'I') return GetCachedObject(static_cast<TPDFIndRef*>(Value)->ObjNum);
  return Value;
}

TPDFObject* TSmartPDFReader::FindTrailerValue(std::string_view Name, bool ResolveValue) {
  if (!FTrailerDict) return nullptr;
  TPDFObject* raw = FTrailerDict->FindValueByKeyName(Name);
  TPDFObject* value = ResolveValue ? Resolve(raw) : raw;
  for (size_t i = 0; !value && i < PreviousTrailers.size(); ++i) {
    raw = PreviousTrailers[i]->FindValueByKeyName(Name);
    value = ResolveValue ? Resolve(raw) : raw;
  }
  return value;
}

TPDFDictionary* TSmartPDFReader::FindDict(std::string_view Name) {
  return dynamic_cast<TPDFDictionary*>(FindTrailerValue(Name, true));
}

TPDFIndRef* TSmartPDFReader::FindDictRef(std::string_view Name) {
  return dynamic_cast<TPDFIndRef*>(FindTrailerValue(Name, false));
}

void TSmartPDFReader::FixTrailer() {
  if (!FTrailerDict) return;
  TPDFStructure& s = *FStructure;
  TPDFDictionary& trailer = *FTrailerDict;
  trailer.SetEntry(s.NewCommonName("Size"), s.NewNumeric(ObjectCount() + 1));
  for (const std::string_view key : {"Info", "Root"}) {
    if (trailer.FindIndexByKeyName(key) >= 0) continue;
    // Only a real reference, or a direct dictionary, is added: an entry
    // without a value is never written.
    if (TPDFIndRef* ref = FindDictRef(key)) {
      trailer.Add(key, s.NewIndirectRef(ref->ObjNum, ref->GenNum));
    } else if (auto* direct = dynamic_cast<TPDFDictionary*>(FindTrailerValue(key, false))) {
      trailer.Add(key, direct);
    }
  }
  const std::string id = MD5DigestToBytes(MD5OfString(GenerateUniqueID() + SecureRandomString(16)));
  auto* ids = dynamic_cast<TPDFArray*>(Resolve(trailer.FindValueByKeyName("ID")));
  if (trailer.FindIndexByKeyName("ID") >= 0) {
    if (ids && ids->Count() >= 2 && ids->Items[1]->SpyType == 's') {
      auto* second = static_cast<TPDFString*>(ids->Items[1]);
      second->SetTo(id);
      second->StringMode = TPDFStringMode::smHex;
    }
  } else {
    trailer.Add("ID", s.NewArray({s.NewString(id, TPDFStringMode::smHex), s.NewString(id, TPDFStringMode::smHex)}));
    if (OnIDChange) OnIDChange(this);
  }
  // A trailer taken from a cross-reference stream or from a chain becomes
  // a plain one; XRefStm would point into the old file.
  for (const std::string_view key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm"}) {
    trailer.DeleteEntryByKeyName(key);
  }
}

}  // namespace folio::pdf
