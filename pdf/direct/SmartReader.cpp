#include "pdf/direct/SmartReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "pdf/core/Buffer.h"
#include "pdf/core/Digest.h"
#include "pdf/core/XRef.h"
#include "pdf/direct/HeaderScan.h"
#include "platform/Random.h"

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

// Whether Text holds a whole object: "endobj" after the object, and for a
// stream after its "endstream". Text without "obj" is complete (nothing
// more will make it an object).
bool ObjectTextComplete(std::string_view Text) {
  const size_t obj = Text.find("obj");
  if (obj == std::string_view::npos) return !Text.empty();
  const size_t endobj = Text.find("endobj", obj + 3);
  const size_t stream = Text.find("stream", obj + 3);
  if (stream == std::string_view::npos || (endobj != std::string_view::npos && endobj < stream)) {
    return endobj != std::string_view::npos;
  }
  const size_t endstream = Text.rfind("endstream");
  return endstream != std::string_view::npos && endstream > stream &&
         Text.find("endobj", endstream) != std::string_view::npos;
}

// Whether the text after a header reaches "endstream" before any "stream"
// of its own: the header may stand inside another object's stream data.
bool EndsAStreamItDidNotStart(std::string_view Text) {
  const size_t end = Text.find("endstream");
  return end != std::string_view::npos && Text.find("stream") == end + 3;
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
    if (T != 'f') {
      XRefEntries.push_back({O, N, G, T});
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
  std::sort(XRefEntries.begin(), XRefEntries.end(),
            [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.O < b.O; });
  XRefEntries.shrink_to_fit();
  FixOffByOneTable();
  std::sort(ObjectPosList.begin(), ObjectPosList.end());
  ObjectPosList.erase(std::unique(ObjectPosList.begin(), ObjectPosList.end()), ObjectPosList.end());
  ObjectPosList.shrink_to_fit();
  for (size_t i = 0; i < XRefEntries.size(); ++i) {
    if (XRefEntries[i].T == 'n') FEntriesByPosition.push_back(static_cast<uint32_t>(i));
  }
  std::sort(FEntriesByPosition.begin(), FEntriesByPosition.end(), [&](uint32_t a, uint32_t b) {
    return std::pair(XRefEntries[a].N, XRefEntries[a].O) < std::pair(XRefEntries[b].N, XRefEntries[b].O);
  });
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
  for (TPDFXRefEntry& slot : XRefEntries) --slot.O;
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

std::optional<TSmartPDFReader::TPDFXRefEntry> TSmartPDFReader::Entry(int32_t ObjNum) const {
  if (ObjNum < 1 || ObjNum > FObjectCount) return std::nullopt;
  const auto slot = std::lower_bound(XRefEntries.begin(), XRefEntries.end(), ObjNum,
                                     [](const TPDFXRefEntry& Item, int32_t Number) { return Item.O < Number; });
  if (slot != XRefEntries.end() && slot->O == ObjNum) return *slot;
  if (FNamed.Contains(static_cast<uint32_t>(ObjNum))) return TPDFXRefEntry{ObjNum, 0, 0, 'f'};
  return TPDFXRefEntry{};
}

bool TSmartPDFReader::Holds(int32_t ObjNum) const {
  return std::binary_search(XRefEntries.begin(), XRefEntries.end(), TPDFXRefEntry{ObjNum, 0, 0, 0},
                            [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.O < b.O; });
}

TSmartPDFReader::TNewNumber TSmartPDFReader::NumberForNewObject() const {
  if (FObjectCount < kMaxObjectNumber) return {FObjectCount + 1, 0};
  return FreeNumberFrom(1).value_or(TNewNumber{kMaxObjectNumber + 1, 0});
}

std::optional<TSmartPDFReader::TNewNumber> TSmartPDFReader::FreeNumberFrom(
    int32_t From, const std::function<bool(int32_t)>& Taken) const {
  // The held numbers ascend: walked beside the candidates.
  auto held = std::lower_bound(XRefEntries.begin(), XRefEntries.end(), From,
                               [](const TPDFXRefEntry& Item, int32_t Number) { return Item.O < Number; });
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
  for (const TPDFXRefEntry& slot : XRefEntries) numbers.push_back(slot.O);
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

std::string TSmartPDFReader::ReadObjectText(int64_t Start, int64_t End) {
  if (End - Start <= kWholeRangeRead) return ReadRange(FStream, FStreamSize, Start, End - Start);
  // A large range (a big stream, or a gap before the next object) is read
  // in growing pieces until the object is complete, so that a gap of
  // gigabytes is not read for a small object. A stream whose Length leads
  // to "endstream" is read past its data first: data may hold "endstream"
  // and "endobj" of their own (an embedded PDF).
  int64_t pos = Start;
  if (const std::optional<int64_t> endstream = EndstreamByDirectLength(Start, End - Start, true);
      endstream && *endstream < End) {
    pos = std::min(End, *endstream + 9);
  }
  std::string text = ReadRange(FStream, FStreamSize, Start, pos - Start);
  for (int64_t piece = kWholeRangeRead; pos < End && !ObjectTextComplete(text); piece *= 2) {
    const int64_t count = std::min(piece, End - pos);
    text += ReadRange(FStream, FStreamSize, pos, count);
    pos += count;
  }
  return text;
}

bool TSmartPDFReader::HeaderStandsAt(int32_t ObjNum, int64_t Position) {
  if (Position < 0 || Position >= FStreamSize) return false;
  const int64_t reach = NextObjectPosition(Position) - Position;
  // Most headers stand at once; white space and comments before one are
  // read up to kHeaderLead bytes.
  std::string head = ReadRange(FStream, FStreamSize, Position, std::min<int64_t>(reach, 2 * kHeaderReach));
  size_t lead = LeadingWhiteAndComments(head);
  if (lead + kHeaderReach > head.size() && static_cast<int64_t>(head.size()) < reach) {
    head = ReadRange(FStream, FStreamSize, Position,
                     std::min<int64_t>(reach, static_cast<int64_t>(kHeaderLead) + kHeaderReach));
    lead = LeadingWhiteAndComments(std::string_view(head).substr(0, kHeaderLead));
  }
  const std::optional<TObjectHeader> header = ObjectHeaderAt(std::string_view(head).substr(lead));
  return header && header->ObjNum == ObjNum;
}

TSmartPDFReader::TTextStart& TSmartPDFReader::TextStartSlot(size_t Index) {
  if (FTextStarts.empty()) FTextStarts.assign(FEntriesByPosition.size(), TTextStart{});
  return FTextStarts[Index];
}

bool TSmartPDFReader::HeaderAtEntry(size_t Index) {
  TTextStart& known = TextStartSlot(Index);
  if (known.State == TTextStart::kUnknown) {
    const TPDFXRefEntry& item = EntryAtPosition(Index);
    if (HeaderStandsAt(item.O, item.N) && !InsideStreamBefore(Index)) {
      known = {TTextStart::kAtEntry, item.N};
    } else {
      known.State = TTextStart::kNotAtEntry;
    }
  }
  return known.State == TTextStart::kAtEntry;
}

bool TSmartPDFReader::InsideStreamBefore(size_t Index) {
  const int64_t position = EntryAtPosition(Index).N;
  size_t before = Index;
  while (before > 0 && EntryAtPosition(before - 1).N == position) --before;
  if (before == 0) return false;
  const TPDFXRefEntry& previous = EntryAtPosition(before - 1);
  // The stream's dictionary and keyword stand before the position when the
  // position is inside its data.
  if (!HeaderStandsAt(previous.O, previous.N)) return false;
  const std::optional<int64_t> endstream = EndstreamByDirectLength(previous.N, position - previous.N);
  return endstream && position < *endstream;
}

std::optional<int64_t> TSmartPDFReader::ScanStartBefore(int64_t First) {
  size_t index = static_cast<size_t>(
      std::lower_bound(FEntriesByPosition.begin(), FEntriesByPosition.end(), First,
                       [&](uint32_t Item, int64_t Position) { return XRefEntries[Item].N < Position; }) -
      FEntriesByPosition.begin());
  for (int looked = 0; index > 0 && looked < kEndEntriesLooked; ++looked) {
    --index;
    if (HeaderAtEntry(index)) return EntryAtPosition(index).N;
    // A header found near its entry and told from the objects before it
    // is as good a place to read on from.
    const TTextStart& known = TextStartSlot(index);
    if (known.State == TTextStart::kFound && known.Start < First) return known.Start;
  }
  if (index == 0) return 0;
  return std::nullopt;
}

std::optional<int64_t> TSmartPDFReader::HeaderNear(int32_t ObjNum, int32_t GenNum, int64_t Position, int64_t End,
                                                   bool& Told) {
  Told = false;
  const int64_t from = std::max<int64_t>(Position - kHeaderSlackBefore, 0);
  const int64_t last = std::min(FStreamSize, Position + kHeaderSlackAfter);
  // The byte before the window tells whether a header starts on its first byte.
  const int64_t readFrom = std::max<int64_t>(from - 1, 0);
  const std::string window = ReadRange(FStream, FStreamSize, readFrom, last - readFrom + kHeaderReach);
  std::vector<int64_t> candidates;
  std::vector<int64_t> ends;
  for (int64_t at = from; at < last && at - readFrom < static_cast<int64_t>(window.size()); ++at) {
    const auto i = static_cast<size_t>(at - readFrom);
    // A header starts a token: its number follows white space or a
    // delimiter (or the file's start), never another digit or letter.
    if (!IsDecimalDigit(window[i])) continue;
    if (at > 0 && !IsPDFWhitespace(window[i - 1]) && !IsPDFDelimiter(window[i - 1])) continue;
    const std::optional<TObjectHeader> header = ObjectHeaderAt(std::string_view(window).substr(i));
    if (!header || header->ObjNum != ObjNum || header->GenNum != GenNum) continue;
    candidates.push_back(at);
    ends.push_back(at + static_cast<int64_t>(header->End));
  }
  if (candidates.empty()) return std::nullopt;
  // Read forward from an object before them, a header inside a string, a
  // stream's data or a comment is no header; of those left, the later one
  // is what a scan of the whole file keeps, wherever the next entry
  // stands (when every entry is off alike, so is the next one). Without
  // such an object (many entries in a row whose headers are nowhere) the
  // later one that ends before the next entry is taken.
  const std::optional<int64_t> scanFrom = ScanStartBefore(candidates.front());
  if (!scanFrom) {
    for (size_t i = candidates.size(); i-- > 0;) {
      if (ends[i] <= End) return candidates[i];
    }
    return std::nullopt;
  }
  Told = true;
  const std::vector<bool> free = HeadersStandFree(FStream, FStreamSize, *scanFrom, candidates);
  for (size_t i = candidates.size(); i-- > 0;) {
    if (free[i]) return candidates[i];
  }
  return std::nullopt;
}

std::optional<int64_t> TSmartPDFReader::TextStartOfEntry(size_t Index) {
  if (HeaderAtEntry(Index)) return EntryAtPosition(Index).N;
  if (TextStartSlot(Index).State == TTextStart::kNotAtEntry) FindTextStarts(Index);
  const TTextStart& known = TextStartSlot(Index);
  if (known.State == TTextStart::kNone) return std::nullopt;
  return known.Start;
}

void TSmartPDFReader::FindTextStarts(size_t Index) {
  // The entries right before that miss their headers too are found first,
  // from the earliest on, so that each is told from the object before it
  // (a table whose entries are all off alike), without recursion.
  size_t first = Index;
  while (first > 0 && !HeaderAtEntry(first - 1) && TextStartSlot(first - 1).State == TTextStart::kNotAtEntry) --first;
  for (size_t i = first; i <= Index; ++i) {
    TTextStart& known = TextStartSlot(i);
    if (known.State != TTextStart::kNotAtEntry) continue;
    const TPDFXRefEntry& item = EntryAtPosition(i);
    bool told = false;
    const std::optional<int64_t> found = HeaderNear(item.O, item.G, item.N, NextObjectPosition(item.N), told);
    if (!found) {
      known.State = TTextStart::kNone;
    } else {
      known = {told ? TTextStart::kFound : TTextStart::kTaken, *found};
    }
  }
}

std::optional<size_t> TSmartPDFReader::IndexOfEntry(int32_t ObjNum, int64_t Position) const {
  const auto at = std::lower_bound(FEntriesByPosition.begin(), FEntriesByPosition.end(), std::pair(Position, ObjNum),
                                   [&](uint32_t Item, std::pair<int64_t, int32_t> Key) {
                                     return std::pair(XRefEntries[Item].N, XRefEntries[Item].O) < Key;
                                   });
  if (at == FEntriesByPosition.end() || XRefEntries[*at].N != Position || XRefEntries[*at].O != ObjNum) {
    return std::nullopt;
  }
  return static_cast<size_t>(at - FEntriesByPosition.begin());
}

int64_t TSmartPDFReader::TextEnd(int64_t Start) {
  const auto after = [&](int64_t Position) {
    return static_cast<size_t>(
        std::upper_bound(FEntriesByPosition.begin(), FEntriesByPosition.end(), Position,
                         [&](int64_t Value, uint32_t Item) { return Value < XRefEntries[Item].N; }) -
        FEntriesByPosition.begin());
  };
  // An entry up to kHeaderSlackAfter bytes before Start may name a header
  // after it; one whose text starts at most kHeaderSlackBefore bytes before
  // it cannot end the object sooner than entries before it.
  size_t it = after(Start - kHeaderSlackAfter);
  int64_t end = FStreamSize;
  int looked = 0;
  while (it < FEntriesByPosition.size() && EntryAtPosition(it).N - kHeaderSlackBefore < end) {
    const int64_t position = EntryAtPosition(it).N;
    if (looked >= kEndEntriesLooked) {
      if (position > Start) end = std::min(end, position);
      break;
    }
    const size_t group = after(position);
    std::optional<int64_t> textStart;
    for (; it != group && !textStart && looked < kEndEntriesLooked; ++it, ++looked) textStart = TextStartOfEntry(it);
    // An entry whose header is not found near it names no object there, and
    // one whose text starts at or before Start (the object's own, or another
    // entry of its header) does not bound it either.
    if (textStart && *textStart > Start) end = std::min(end, *textStart);
    it = group;
  }
  return end;
}

std::optional<int64_t> TSmartPDFReader::EndstreamByDirectLength(int64_t Start, int64_t Reach, bool AlsoIndirect) {
  // The dictionary is read from a head of the text; a longer one is not
  // looked at. Most are short: a small head is read first.
  constexpr int64_t kDictionaryReach = 64 * 1024;
  constexpr int64_t kShortHead = 4096;
  Reach = std::min(Reach, kDictionaryReach);
  std::string head = ReadRange(FStream, FStreamSize, Start, std::min(Reach, kShortHead));
  if (Reach > kShortHead && head.find("stream", head.find(">>")) == std::string::npos) {
    head = ReadRange(FStream, FStreamSize, Start, Reach);
  }
  const size_t lead = LeadingWhiteAndComments(std::string_view(head).substr(0, kHeaderLead));
  const std::optional<TObjectHeader> header = ObjectHeaderAt(std::string_view(head).substr(lead));
  if (!header) return std::nullopt;
  const size_t body = lead + header->End;
  TPDFStructure scratch;
  int32_t consumed = 0;
  const auto* dict = dynamic_cast<const TPDFDictionary*>(scratch.DecodeWithLength(head.substr(body), consumed));
  const TPDFObject* length = dict ? dict->FindValueByKeyName("Length") : nullptr;
  if (AlsoIndirect && length && length->SpyType == 'I') {
    const int32_t number = static_cast<const TPDFIndRef*>(length)->ObjNum;
    length = FParsing.count(number) ? nullptr : GetCachedObject(number);
  }
  if (!length || length->SpyType != 'n') return std::nullopt;
  const int64_t declared = PDFNumberToInt64(length);
  size_t pos = body + static_cast<size_t>(std::max(consumed, 0));
  pos += LeadingWhiteAndComments(std::string_view(head).substr(std::min(pos, head.size())));
  if (head.compare(std::min(pos, head.size()), 6, "stream") != 0) return std::nullopt;
  const std::optional<size_t> data = StreamDataStart(head, pos + 6);
  if (!data) return std::nullopt;
  pos = *data;
  if (declared < 0 || declared > FStreamSize) return std::nullopt;
  const int64_t dataEnd = Start + static_cast<int64_t>(pos) + declared;
  // The line end a writer puts before "endstream".
  const std::string tail = ReadRange(FStream, FStreamSize, dataEnd, 16);
  size_t keyword = 0;
  while (keyword < 4 && keyword < tail.size() && IsPDFWhitespace(tail[keyword])) ++keyword;
  if (tail.compare(keyword, 9, "endstream") != 0) return std::nullopt;
  return dataEnd + static_cast<int64_t>(keyword);
}

int64_t TSmartPDFReader::ObjectTextEnd(int64_t TextStart) {
  const int64_t end = TextEnd(TextStart);
  const std::optional<int64_t> endstream = EndstreamByDirectLength(TextStart);
  return endstream && *endstream > end ? TextEnd(*endstream) : end;
}

std::string TSmartPDFReader::GetObjectSource(int32_t ObjectNumber) {
  const std::optional<TPDFXRefEntry> entry = Entry(ObjectNumber);
  // A number no section names, or one its section frees, has no object.
  if (!entry || entry->T == 0 || entry->T == 'f') return {};
  if (entry->T == 'c') {
    if (entry->N < 1 || entry->N > kMaxObjectNumber) return {};
    return GetObjectSourceFromStream(static_cast<int32_t>(entry->N), ObjectNumber, entry->G);
  }
  const int64_t start = entry->N;
  if (start < 0 || start >= FStreamSize) return {};
  // The object ends where the next known object begins.
  const int64_t next = NextObjectPosition(start);
  std::string text = ReadObjectText(start, next);
  // The object's header, perhaps after white space or a comment line; one
  // inside the data of the stream before is none (looked into where the
  // text after it ends a stream it did not start).
  const size_t lead = LeadingWhiteAndComments(std::string_view(text).substr(0, kHeaderLead));
  std::optional<TObjectHeader> header = ObjectHeaderAt(std::string_view(text).substr(lead));
  if (header && header->ObjNum == ObjectNumber && entry->T == 'n' &&
      EndsAStreamItDidNotStart(std::string_view(text).substr(lead + header->End))) {
    const std::optional<size_t> index = IndexOfEntry(ObjectNumber, start);
    if (index && !HeaderAtEntry(*index)) header.reset();
  }
  if (header && header->ObjNum == ObjectNumber) {
    // Unfinished at the next entry: that entry may name its header from a
    // few bytes before it, on the end of this object, which then runs on to
    // where that header is found.
    if (entry->T == 'n' && next < FStreamSize && !ObjectTextComplete(text)) {
      const int64_t end = ObjectTextEnd(start);
      if (end < next) {
        text.resize(static_cast<size_t>(end - start));
      } else if (end > next) {
        text = ReadObjectText(start, end);
      }
    }
    return text.erase(0, lead + header->End);
  }
  if (entry->T != 'n') return {};
  // An entry a few bytes off names the object's header from inside it or
  // from the end of the object before. Where no header of the object is
  // found there, the object is missing: the text after some other "obj"
  // would be another object's.
  const std::optional<size_t> index = IndexOfEntry(ObjectNumber, start);
  const std::optional<int64_t> found = index ? TextStartOfEntry(*index) : std::nullopt;
  if (!found) return {};
  text = ReadObjectText(*found, ObjectTextEnd(*found));
  const size_t skipped = LeadingWhiteAndComments(std::string_view(text).substr(0, kHeaderLead));
  header = ObjectHeaderAt(std::string_view(text).substr(skipped));
  if (!header) return {};
  return text.erase(0, skipped + header->End);
}

TSmartPDFReader::TObjectStream* TSmartPDFReader::ObjectStreamOf(int32_t StreamObjectNum) {
  for (TObjectStream& known : FObjectStreams) {
    if (known.Number == StreamObjectNum) return &known;
  }
  // An object stream is never held in an object stream, nor read while it
  // is being read.
  if (IsCompact(StreamObjectNum) || FParsing.count(StreamObjectNum)) return nullptr;
  auto* stream = dynamic_cast<TPDFStream*>(GetObject(StreamObjectNum, nullptr));
  if (!stream) return nullptr;
  TObjectStream entry;
  entry.Number = StreamObjectNum;
  entry.Stream = stream;
  if (FIsEncrypted && OnObjStreamDecrypt) OnObjStreamDecrypt(StreamObjectNum, stream);
  // Decoded once; a stream whose filters fail holds nothing.
  std::string decoded;
  if (!stream->TryGetDecodedStream(decoded)) decoded.clear();
  stream->SetTo(decoded, false);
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
      }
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
  // The text runs to the next object's offset, or to the end of the data.
  int64_t end = static_cast<int64_t>(data.size());
  if (at + 1 < pairs.size()) end = std::clamp<int64_t>(objStm->First + pairs[at + 1].second, begin, end);
  return std::string(data.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

bool TSmartPDFReader::IsStream(const std::string& Content, int64_t& SStart, int64_t& SLen) {
  SStart = 0;
  SLen = 0;
  if (Content.find("stream") == std::string::npos) return false;
  TPDFStructure scratch;
  int32_t consumed = 0;
  const TPDFObject* head = scratch.DecodeWithLength(Content, consumed);
  const int64_t size = static_cast<int64_t>(Content.size());
  // 0-based from here on; the answer is 1-based.
  int64_t p = consumed;
  const auto* dict = dynamic_cast<const TPDFDictionary*>(head);
  if (!dict || size - (p + 1) < 13) return false;
  const size_t keyword = Content.find("stream", static_cast<size_t>(p));
  if (keyword == std::string::npos) return false;
  const std::optional<size_t> data = StreamDataStart(Content, keyword + 6);
  if (!data) return false;
  const int64_t pos = static_cast<int64_t>(*data);
  TPDFObject* length = dict->FindValueByKeyName("Length");
  if (length && length->SpyType == 'I') {
    const int32_t number = static_cast<TPDFIndRef*>(length)->ObjNum;
    // A Length that leads back to an object being parsed is no length.
    length = FParsing.count(number) ? nullptr : GetCachedObject(number);
  }
  if (!length || length->SpyType != 'n') return false;
  const double declared = static_cast<TPDFNumeric*>(length)->AsDouble();
  // A negative or absurd Length counts as 0: the data then run to "endstream".
  int64_t slen = std::isfinite(declared) && declared > 0 && declared <= static_cast<double>(size)
                     ? static_cast<int64_t>(std::nearbyint(declared))
                     : 0;
  int64_t e = pos + slen;
  if (e > size) {
    const size_t found = Content.find("endstream");
    e = found == std::string::npos ? size : static_cast<int64_t>(found);
  }
  if (e < size && IsStreamKeywordBlank(Content[static_cast<size_t>(e)])) ++e;
  if (e < size && Content[static_cast<size_t>(e)] == 'n') --e;
  if (e < size && Content[static_cast<size_t>(e)] == '\r') ++e;
  if (e < size && Content[static_cast<size_t>(e)] == '\n') ++e;
  const size_t end = Content.find("endstream", static_cast<size_t>(std::max<int64_t>(e, 0)));
  if (end == std::string::npos) return false;
  slen += static_cast<int64_t>(end) - e;
  // The data never reach past "endstream".
  slen = std::clamp<int64_t>(slen, 0, static_cast<int64_t>(end) - pos);
  SStart = pos + 1;
  SLen = slen;
  return true;
}

TPDFObject* TSmartPDFReader::GetRawObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  if (FParsing.count(ObjectNumber)) return nullptr;
  FParsing.insert(ObjectNumber);
  struct TParsingGuard {
    std::unordered_set<int32_t>& Set;
    int32_t Number;
    ~TParsingGuard() { Set.erase(Number); }
  } guard{FParsing, ObjectNumber};
  std::string source = GetObjectSource(ObjectNumber);
  if (source.empty()) return nullptr;
  TPDFStructure& target = Structure ? *Structure : *FStructure;
  TPDFObject* obj = target.Decode(source);
  int64_t start = 0;
  int64_t length = 0;
  if (obj->SpyType == 'D' && IsStream(source, start, length)) {
    // The data are cut out of the text in place: large streams are not copied.
    source.resize(static_cast<size_t>(start - 1 + length));
    source.erase(0, static_cast<size_t>(start - 1));
    return target.NewStreamWithDict(std::move(source), static_cast<TPDFDictionary*>(obj));
  }
  return obj;
}

TPDFObject* TSmartPDFReader::GetCachedObject(int32_t ObjectNumber) {
  for (const auto& [number, obj] : FObjectCache) {
    if (number == ObjectNumber && obj) return obj;
  }
  TPDFObject* obj = GetRawObject(ObjectNumber, nullptr);
  // First in, first out; a hit does not refresh an entry's age.
  if (FObjectCache.size() >= static_cast<size_t>(kObjectCacheSize)) FObjectCache.erase(FObjectCache.begin());
  FObjectCache.emplace_back(ObjectNumber, obj);
  return obj;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  return Structure ? GetRawObject(ObjectNumber, Structure) : GetCachedObject(ObjectNumber);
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
    // Only a real reference is added: an entry without a value is never written.
    if (TPDFIndRef* ref = FindDictRef(key)) trailer.Add(key, s.NewIndirectRef(ref->ObjNum, ref->GenNum));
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
