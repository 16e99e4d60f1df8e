// The cross-reference reader: the end of the file, classic tables,
// cross-reference streams and the chain of sections behind them.
#include "pdf/core/XRef.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The bytes of Text from Pos on, at most Count of them; empty beyond its end.
std::string_view Slice(std::string_view Text, size_t Pos, size_t Count) {
  return Pos >= Text.size() ? std::string_view() : Text.substr(Pos, Count);
}

// Blanks and control characters.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlankOrControl(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlankOrControl(Text.back())) Text.remove_suffix(1);
  return Text;
}

// The number a line after "startxref" holds: blanks trimmed, a comment cut.
std::string_view StartXRefLineValue(std::string_view Line) {
  Line = TrimBlanks(Line);
  Line = Line.substr(0, Line.find('%'));
  return TrimBlanks(Line);
}

// Bytes that may follow an entry of a classic table before the next one.
bool IsEntrySeparator(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Blanks that may stand between "stream" and its end of line.

// A field of Width bytes, big-endian, at Pos of Data.
uint64_t ReadField(std::string_view Data, size_t Pos, int Width) {
  uint64_t value = 0;
  for (int i = 0; i < Width; ++i) value = (value << 8) | static_cast<unsigned char>(Data[Pos + static_cast<size_t>(i)]);
  return value;
}

// The low 32 bits of a field, as the signed numbers the events carry.
int32_t Low32(uint64_t Value) { return static_cast<int32_t>(static_cast<uint32_t>(Value)); }

// The decoded bytes a cross-reference stream's reader can use: the rows its
// subsections count. Its filters decode only what the data hold of them.
uint64_t RowBytesUsable(const std::vector<std::pair<int64_t, int64_t>>& Subsections, uint64_t RowWidth) {
  uint64_t rows = 0;
  for (const auto& [first, count] : Subsections)
    if (count > 0 && __builtin_add_overflow(rows, static_cast<uint64_t>(count), &rows)) rows = UINT64_MAX;
  uint64_t usable;
  return __builtin_mul_overflow(rows, RowWidth, &usable) ? UINT64_MAX : usable;
}

// A direct number of a dictionary as an integer, or Default.
int64_t DirectInt64(const TPDFDictionary& Dict, std::string_view Key, int64_t Default) {
  const TPDFObject* value = Dict.FindValueByKeyName(Key);
  return value && value->SpyType == 'n' ? PDFNumberToInt64(value) : Default;
}

}  // namespace

int64_t PDFNumberToInt64(const TPDFObject* Value) {
  const auto* number = dynamic_cast<const TPDFNumeric*>(Value);
  if (!number) return 0;
  const double value = number->AsDouble();
  if (std::isnan(value)) return 0;
  // Well inside the 64-bit range, so that rounding cannot overflow.
  constexpr double kLimit = 9.0e18;
  return static_cast<int64_t>(std::llround(std::clamp(value, -kLimit, kLimit)));
}

// ------------------------------------------------------------ object headers

std::optional<TObjectHeader> ObjectHeaderAt(std::string_view Text) {
  size_t i = 0;
  // A comment is white space, as a parser's tokens read it.
  const auto white = [&] {
    const size_t start = i;
    i += LeadingWhiteAndComments(Text.substr(i));
    return i > start;
  };
  const auto number = [&](int32_t& Value) {
    const size_t start = i;
    while (i < Text.size() && IsDecimalDigit(Text[i])) ++i;
    return i > start && TryStrToIntAnsi(Text.substr(start, i - start), Value);
  };
  TObjectHeader header;
  white();
  if (!number(header.ObjNum) || !white() || !number(header.GenNum)) return std::nullopt;
  white();
  if (!Text.substr(i).starts_with("obj")) return std::nullopt;
  header.End = i + 3;
  return header;
}

size_t LeadingWhiteAndComments(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size()) {
    if (IsPDFWhitespace(Text[i])) {
      ++i;
    } else if (Text[i] == '%') {
      while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n') ++i;
    } else {
      break;
    }
  }
  return i;
}

std::optional<size_t> StreamDataStart(std::string_view Text, size_t AfterKeyword) {
  size_t pos = AfterKeyword;
  while (pos < Text.size() && IsStreamKeywordBlank(Text[pos])) ++pos;
  if (pos < Text.size() && Text[pos] == '\r') {
    ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
  } else if (pos < Text.size() && Text[pos] == '\n') {
    ++pos;
  } else {
    return std::nullopt;
  }
  return pos;
}

// ------------------------------------------------------------ stream helpers

void StreamReadAt(folio::TStream& Stream, int64_t Size, int64_t Count, std::string& Text, int64_t Pos) {
  Text.clear();
  if (Pos < 0) Pos = 0;
  if (Count < 1 || Pos >= Size) return;
  Count = std::min(Count, Size - Pos);
  if (Stream.Seek(Pos, folio::TSeekOrigin::soBeginning) != Pos) return;
  Text.resize(static_cast<size_t>(Count));
  const int64_t got = Stream.Read(Text.data(), Count);
  Text.resize(static_cast<size_t>(std::clamp<int64_t>(got, 0, Count)));
}

int64_t StreamFindForward(folio::TStream& Stream, int64_t Size, int64_t Pos, std::string_view Text) {
  constexpr int64_t kChunk = 64 * 1024;
  const auto overlap = static_cast<int64_t>(Text.size()) - 1;
  std::string chunk;
  for (Pos = std::max<int64_t>(Pos, 0); Pos < Size;) {
    StreamReadAt(Stream, Size, kChunk, chunk, Pos);
    if (chunk.size() < Text.size()) return -1;
    const size_t found = chunk.find(Text);
    if (found != std::string::npos) return Pos + static_cast<int64_t>(found);
    if (static_cast<int64_t>(chunk.size()) < kChunk) return -1;
    Pos += kChunk - overlap;
  }
  return -1;
}

int64_t StreamFindBackward(folio::TStream& Stream, int64_t Size, int64_t End, std::string_view Text, int64_t Overlap) {
  constexpr int64_t kWindow = 1024;
  Overlap = std::clamp<int64_t>(Overlap, 0, kWindow / 2);
  std::string window;
  for (int64_t windowEnd = std::clamp<int64_t>(End, 0, Size);;) {
    const int64_t start = std::max<int64_t>(windowEnd - kWindow, 0);
    StreamReadAt(Stream, Size, windowEnd - start, window, start);
    const size_t found = window.rfind(Text);
    if (found != std::string::npos) return start + static_cast<int64_t>(found);
    if (start == 0) return -1;
    windowEnd = start + Overlap;
  }
}

TDictionaryText DictionaryTextAt(folio::TStream& Stream, int64_t Size, int64_t Pos) {
  TDictionaryText result;
  std::string chunk;
  // Doubling keeps the reads, each of which starts again at Pos, linear in
  // the dictionary's length.
  for (int64_t count = 4096;; count *= 2) {
    StreamReadAt(Stream, Size, count, chunk, Pos);
    const bool atEnd = static_cast<int64_t>(chunk.size()) < count;
    TPDFStructure scratch;
    int32_t used = 0;
    const bool dictionary = scratch.DecodeWithLength(chunk, used)->SpyType == 'D';
    const bool whole = scratch.UnclosedContainers() == 0;
    const auto end = static_cast<size_t>(std::max(used, 0));
    if (!dictionary) {
      // White space and comments may fill the whole read before its "<<".
      if (atEnd || LeadingWhiteAndComments(chunk) + 2 < chunk.size()) return result;
      continue;
    }
    // A dictionary the read cut short ends at the read's end, or at a
    // string or a reference the read cut; one that closes inside the read
    // has bytes after its ">>". It is whole when every dictionary and array
    // in it closes with its own bracket: one left open (its string, or a
    // bracket, missing) takes the entries after it, or leaves them out.
    const bool closed = whole && end >= 2 && chunk.compare(end - 2, 2, ">>") == 0;
    const bool more = std::any_of(chunk.begin() + static_cast<ptrdiff_t>(end), chunk.end(),
                                  [](char c) { return !IsPDFWhitespace(c); });
    if ((closed && more) || atEnd) {
      chunk.resize(end);
      result.Text = std::move(chunk);
      result.Closed = closed;
      return result;
    }
  }
}

// ------------------------------------------------------------------- reader

TPDFXRefReader::TPDFXRefReader(folio::TStream& Stream) : FStream(Stream) {
  FSize = std::max<int64_t>(Stream.GetSize(), 0);
}

void TPDFXRefReader::ReadAt(int64_t Count, std::string& Text, int64_t Pos) {
  StreamReadAt(FStream, FSize, Count, Text, Pos);
}

void TPDFXRefReader::ReportTrailer(const TPDFDictionary& Trailer) {
  // Each trailer is parsed alone into a scratch structure.
  FDamagedNumbers += Trailer.Owner()->DamagedNumbers();
  if (OnXRefTrailer) OnXRefTrailer(Trailer.Output());
}

int64_t TPDFXRefReader::FindXRefPos() {
  // The last "startxref" of the file, whether or not "%%EOF" follows it: a
  // file may end without its marker, with a damaged one, or with an update
  // appended without one, whose "startxref" is the newest.
  const int64_t keyword = StreamFindBackward(FStream, FSize, FSize, "startxref", 8);
  if (keyword < 0) return 0;
  std::string text;
  ReadAt(kStartXRefReach, text, keyword + 9);
  // The first line after it that holds anything (blank lines and comments,
  // "%%EOF" among them, hold nothing): the digits it starts with; whatever
  // follows them on the line (damage, or the file's end cut into) is not
  // part of the number.
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = StartXRefLineValue(rest.substr(0, end));
    if (!line.empty()) {
      size_t digits = 0;
      while (digits < line.size() && IsDecimalDigit(line[digits])) ++digits;
      return StrToInt64DefAnsi(line.substr(0, digits), 0);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}

bool TPDFXRefReader::ReadXRef(int64_t Start) {
  FVisited.clear();
  return ReadChain(Start, 0);
}

bool TPDFXRefReader::ReadChain(int64_t Start, int Depth) {
  if (Depth > kMaxHiddenDepth) return false;
  for (int64_t pos = Start;;) {
    // A section read before means a cycle; it ends the chain as damaged.
    if (pos < 0 || FVisited.size() >= kMaxSections || !FVisited.insert(pos).second) return false;
    const TSectionResult section = ReadSection(pos, Depth);
    if (!section.Ok) return false;
    if (!section.HasPrev) return true;
    pos = section.Prev;
  }
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadSection(int64_t Start, int Depth) {
  if (OnXRefRead) OnXRefRead(Start);
  TSectionResult result;
  // The position may name white space or a comment before the section: the
  // keyword or the stream's header follows them.
  std::string lead;
  ReadAt(kSectionLead, lead, Start);
  const size_t skipped = LeadingWhiteAndComments(lead);
  const std::string_view rest = std::string_view(lead).substr(skipped);
  if (rest.starts_with("xref")) {
    result = ReadXRefTable(Start + static_cast<int64_t>(skipped) + 4, Depth);
  } else if (const std::optional<TObjectHeader> header = ObjectHeaderAt(rest)) {
    result = ReadXRefStream(Start + static_cast<int64_t>(skipped + header->End));
  } else {
    // Otherwise the start may be a few bytes off either way.
    const int64_t windowStart = Start < 10 ? 0 : Start - 10;
    std::string window;
    ReadAt(40, window, windowStart);
    size_t xref = window.find("xref");
    const size_t txref = window.find("txref");
    if (xref != std::string::npos && txref != std::string::npos && txref + 1 == xref) xref = std::string::npos;
    const size_t obj = window.find(" obj");
    if (xref == std::string::npos && obj != std::string::npos) {
      result = ReadXRefStream(windowStart + static_cast<int64_t>(obj) + 4);
    } else if (xref != std::string::npos && (obj == std::string::npos || obj > xref)) {
      result = ReadXRefTable(windowStart + static_cast<int64_t>(xref) + 4, Depth);
    }
  }
  if (!result.Ok && OnXRefRead) OnXRefRead(-Start);
  return result;
}

// ----------------------------------------------------------- classic table

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Past the end of the line at I and the white space after it.
size_t NextLine(std::string_view Text, size_t I) {
  while (I < Text.size() && !IsLineEnd(Text[I])) ++I;
  while (I < Text.size() && IsPDFWhitespace(Text[I])) ++I;
  return I;
}

// The digits at I as a number, I moved past them; false when there are
// none or more than a count or an object number can have.
bool LineNumber(std::string_view Text, size_t& I, int64_t& Value) {
  constexpr size_t kMaxDigits = 18;
  const size_t start = I;
  Value = 0;
  while (I < Text.size() && IsDecimalDigit(Text[I]) && I - start < kMaxDigits) Value = Value * 10 + (Text[I++] - '0');
  return I > start && (I >= Text.size() || !IsDecimalDigit(Text[I]));
}

// A subsection header at I: a line holding exactly two numbers. On success
// I moves to the next line.
bool SubsectionHeader(std::string_view Text, size_t& I, int64_t& First, int64_t& Count) {
  size_t i = I;
  if (!LineNumber(Text, i, First) || i >= Text.size() || !IsBlank(Text[i])) return false;
  while (i < Text.size() && IsBlank(Text[i])) ++i;
  if (!LineNumber(Text, i, Count)) return false;
  while (i < Text.size() && IsBlank(Text[i])) ++i;
  if (i < Text.size() && !IsLineEnd(Text[i])) return false;
  I = NextLine(Text, i);
  return true;
}

// Whether an entry line of the usual layout starts at I whatever its
// first bytes hold: blanks after the position and the generation, and a
// type letter.
bool EntryShaped(std::string_view Text, size_t I) {
  return I + 17 < Text.size() && IsBlank(Text[I + 10]) && IsBlank(Text[I + 16]) &&
         (Text[I + 17] == 'n' || Text[I + 17] == 'f');
}

}  // namespace

void TPDFXRefReader::ReadEntries(std::string_view Text, std::vector<TFreeEntry>& Freed) {
  size_t i = 0;
  while (i < Text.size() && IsPDFWhitespace(Text[i])) ++i;
  while (i < Text.size()) {
    int64_t first = 0;
    int64_t count = 0;
    if (!SubsectionHeader(Text, i, first, count)) {
      // A line a writer left between the entries is passed over; an object
      // means the table ended without its trailer.
      const size_t next = NextLine(Text, i);
      if (Text.substr(i, next - i).find("obj") != std::string_view::npos) return;
      i = next;
      continue;
    }
    for (int64_t k = 0; k < count && first + k <= kInt32Max; ++k) {
      // The next subsection's header, or the end of the entries, ends the
      // subsection early (a count larger than the lines written).
      if (i >= Text.size()) break;
      size_t header = i;
      int64_t nextFirst = 0, nextCount = 0;
      if (SubsectionHeader(Text, header, nextFirst, nextCount)) break;
      if (Text[i] == '%') {
        // A comment line a writer left among the entries takes no number.
        i = NextLine(Text, i);
        --k;
        continue;
      }
      if (!IsDecimalDigit(Text[i]) && !EntryShaped(Text, i)) {
        // A line that is no entry keeps its place: its number gets an entry
        // of no known type, and every line after keeps its number.
        if (OnXRefItem) OnXRefItem(static_cast<int32_t>(first + k), 0, 0, ' ');
        i = NextLine(Text, i);
        continue;
      }
      // A damaged line of an entry's shape keeps its place too: a position
      // that is no number reads as 0.
      const int64_t position = IsDecimalDigit(Text[i]) ? StrToInt64DefAnsi(Slice(Text, i, 10), 0) : 0;
      const int32_t generation = StrToIntDefAnsi(Slice(Text, i + 11, 5), 0);
      const char type = i + 17 < Text.size() ? Text[i + 17] : ' ';
      if (type == 'f') {
        Freed.push_back({static_cast<int32_t>(first + k), position, generation});
      } else if (OnXRefItem) {
        OnXRefItem(static_cast<int32_t>(first + k), position, generation, type);
      }
      // Entries of 19, 20 or 21 bytes; text left after one on its line is
      // passed over.
      i = std::min(i + 18, Text.size());
      while (i < Text.size() && IsBlank(Text[i])) ++i;
      if (i < Text.size() && !IsLineEnd(Text[i]) && !IsDecimalDigit(Text[i]) && !EntryShaped(Text, i)) {
        i = NextLine(Text, i);
      }
      while (i < Text.size() && IsEntrySeparator(Text[i])) ++i;
    }
  }
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadXRefTable(int64_t Pos, int Depth) {
  std::vector<TFreeEntry> freed;
  const TSectionResult result = ReadTableAndTrailer(Pos, Depth, freed);
  // A table's free entries go out after the entries of its hidden stream
  // (XRefStm), as qpdf takes them: a hybrid file lists the objects of its
  // object streams as free for readers that know no cross-reference
  // stream, and those objects must still be found.
  if (OnXRefItem) {
    for (const TFreeEntry& entry : freed) OnXRefItem(entry.O, entry.N, entry.G, 'f');
  }
  return result;
}

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadTableAndTrailer(int64_t Pos, int Depth,
                                                                   std::vector<TFreeEntry>& Freed) {
  TSectionResult result;
  // The entries run up to the trailer; they are read in one piece. Without
  // a trailer they are still reported, and the section fails.
  const int64_t keyword = StreamFindForward(FStream, FSize, Pos, "trailer");
  const int64_t end = keyword >= 0 ? keyword : StreamFindForward(FStream, FSize, Pos, "startxref");
  std::string entries;
  ReadAt((end >= 0 ? end : FSize) - Pos, entries, Pos);
  ReadEntries(entries, Freed);
  entries = std::string();
  if (keyword < 0) return result;

  // The trailer is read to its end, however long its strings are. One that
  // does not parse whole to its ">>" fails the section: what it says of the
  // chain (Prev, XRefStm) may lie in what it left open, and a chain cut
  // there would read as complete.
  const TDictionaryText text = DictionaryTextAt(FStream, FSize, keyword + 7);
  if (text.Text.empty() || !text.Closed) return result;
  TPDFStructure scratch;
  const auto* trailer = dynamic_cast<TPDFDictionary*>(scratch.Decode(text.Text));
  if (!trailer) return result;
  ReportTrailer(*trailer);
  if (const TPDFObject* hidden = trailer->FindValueByKeyName("XRefStm"); hidden && hidden->SpyType == 'n') {
    FHybrid = true;
    // The hidden stream holds the entries of the objects the table leaves
    // out (those of object streams): a section without them is partial,
    // and fails. A Prev of its own leads nowhere the table's Prev does not.
    const int64_t position = PDFNumberToInt64(hidden);
    if (Depth < kMaxHiddenDepth && position >= 0 && FVisited.insert(position).second &&
        !ReadSection(position, Depth + 1).Ok) {
      return result;
    }
  }
  if (const TPDFObject* prev = trailer->FindValueByKeyName("Prev"); prev && prev->SpyType == 'n') {
    result.HasPrev = true;
    result.Prev = PDFNumberToInt64(prev);
  }
  result.Ok = true;
  return result;
}

// ------------------------------------------------- cross-reference stream

TPDFXRefReader::TSectionResult TPDFXRefReader::ReadXRefStream(int64_t Pos) {
  TSectionResult result;
  // Grow the chunk until it holds the whole dictionary and the keyword
  // after it, or the rest of the file; doubling keeps the reads linear.
  std::string chunk;
  std::unique_ptr<TPDFStructure> scratch;
  TPDFDictionary* dict = nullptr;
  int32_t used = 0;
  for (int64_t size = 20480;; size *= 2) {
    ReadAt(size, chunk, Pos);
    scratch = std::make_unique<TPDFStructure>();
    used = 0;
    dict = dynamic_cast<TPDFDictionary*>(scratch->DecodeWithLength(chunk, used));
    const bool atEnd = static_cast<int64_t>(chunk.size()) < size;
    if (atEnd || !dict) break;
    const size_t keyword = chunk.find("stream", static_cast<size_t>(std::max(used, 0)));
    if (keyword != std::string::npos && keyword + 64 <= chunk.size()) break;
  }
  // The dictionary must parse whole, as a trailer must: one left open may
  // hold its Prev, or its W, Index and Length, in what it left open.
  if (!dict || scratch->UnclosedContainers() != 0) return result;
  const auto* type = dynamic_cast<const TPDFName*>(dict->FindValueByKeyName("Type"));
  const TPDFObject* sizeValue = dict->FindValueByKeyName("Size");
  if (!type || type->Name() != "XRef" || !sizeValue || sizeValue->SpyType != 'n') return result;

  // Subsections: pairs of first number and count.
  std::vector<std::pair<int64_t, int64_t>> subsections;
  if (const auto* index = dynamic_cast<const TPDFArray*>(dict->FindValueByKeyName("Index"))) {
    for (int32_t i = 0; i + 1 < index->Count(); i += 2) {
      subsections.emplace_back(PDFNumberToInt64(index->GetItem(i)), PDFNumberToInt64(index->GetItem(i + 1)));
    }
  } else {
    subsections.emplace_back(0, PDFNumberToInt64(sizeValue));
  }
  const int64_t prev = DirectInt64(*dict, "Prev", 0);

  int widths[3] = {0, 0, 0};
  bool haveWidths = false;
  if (const auto* w = dynamic_cast<const TPDFArray*>(dict->FindValueByKeyName("W")); w && w->Count() > 2) {
    haveWidths = true;
    for (int i = 0; i < 3; ++i) {
      const int64_t width = PDFNumberToInt64(w->GetItem(i));
      // Other widths read nothing and give 0.
      widths[i] = width >= 1 && width <= 8 ? static_cast<int>(width) : 0;
    }
  }

  const size_t rowWidth = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
  std::string decoded;
  if (haveWidths) {
    // The data follow the first "stream" after the dictionary and its EOL.
    const size_t keyword = chunk.find("stream", static_cast<size_t>(std::max(used, 0)));
    const std::optional<size_t> start =
        keyword == std::string::npos ? std::nullopt : StreamDataStart(chunk, keyword + 6);
    const bool found = start.has_value();
    const size_t pos = start.value_or(0);
    const int64_t length = DirectInt64(*dict, "Length", -1);
    if (found && length > 0) {
      std::string raw;
      ReadAt(length, raw, Pos + static_cast<int64_t>(pos));
      // Rows past the cap on decoded data fail the section: its entries
      // are unknown, and the owner rebuilds the table.
      const uint64_t usable = RowBytesUsable(subsections, rowWidth);
      if (!raw.empty() && !scratch->NewStreamWithDict(std::move(raw), dict)->GetDecodedPrefix(usable, decoded))
        return result;
    }
  }

  // Entries come only from data: a row of no bytes describes nothing.
  size_t offset = 0;
  for (const auto& [firstNumber, count] : subsections) {
    if (rowWidth == 0) continue;
    // A subsection takes its rows whether or not it reports them: the rows
    // after are the next subsection's.
    const size_t start = offset;
    const uint64_t rows =
        std::min<uint64_t>(count > 0 ? static_cast<uint64_t>(count) : 0, (decoded.size() - start) / rowWidth);
    offset = start + static_cast<size_t>(rows) * rowWidth;
    if (firstNumber < 0) continue;
    for (uint64_t k = 0; k < rows && firstNumber + static_cast<int64_t>(k) <= kInt32Max; ++k) {
      const size_t row = start + static_cast<size_t>(k) * rowWidth;
      const uint64_t field1 = ReadField(decoded, row, widths[0]);
      const uint64_t field2 = ReadField(decoded, row + static_cast<size_t>(widths[0]), widths[1]);
      const uint64_t field3 = ReadField(decoded, row + static_cast<size_t>(widths[0] + widths[1]), widths[2]);
      const uint64_t entryType = widths[0] == 0 ? 1 : field1;
      const int64_t value2 = static_cast<int64_t>(std::min<uint64_t>(field2, std::numeric_limits<int64_t>::max()));
      const auto number = static_cast<int32_t>(firstNumber + static_cast<int64_t>(k));
      if (!OnXRefItem) continue;
      switch (entryType) {
        case 0:
          OnXRefItem(number, value2, Low32(field3), 'f');
          break;
        case 1:
          OnXRefItem(number, value2, Low32(field3), 'n');
          break;
        case 2:
          OnXRefItem(number, value2, Low32(field3), 'c');
          break;
        default:
          OnXRefItem(number, 0, 0, ' ');
          break;
      }
    }
  }

  ReportTrailer(*dict);
  result.Ok = true;
  if (prev >= 1) {
    result.HasPrev = true;
    result.Prev = prev;
  }
  return result;
}

}  // namespace folio::pdf
