/*
 * Writes PDF objects to the output stream and keeps four parallel lists describing them, with a
 * map from object number to the first list index. Adding an object frames its text and records the
 * position it started at. Closing the file turns those records into either a classic table or a
 * cross-reference stream, so it has to come after the last object. Both forms choose their
 * subsections and chain their free entries in the same way. The records can also be saved and
 * reloaded, letting a later writer carry on from the same stream position.
 */
#include "pdf/direct/SmartWriter.h"

#include <algorithm>
#include <cstdio>

#include "pdf/core/XRefLayout.h"
#include "platform/Exceptions.h"

namespace folio::pdf {

namespace {

// One 20-byte classic table entry.
std::string TableEntry(int64_t First, int32_t Second, char Type) {
  // A larger position would need an eleventh digit and a negative one a sign, and readers find
  // entries by multiplying a fixed width of 20 bytes.
  if (First < 0 || First > TSmartPDFWriter::kMaxTablePosition) {
    throw folio::EWriteError("A position does not fit the cross-reference table.");
  }
  char entry[32];
  // Ten digits, five digits, the type letter, three spaces and the LF make 20 bytes; masking to 16
  // bits keeps the second number within five digits.
  std::snprintf(entry, sizeof entry, "%010lld %05d %c \n", static_cast<long long>(First),
                static_cast<int>(Second & 0xFFFF), Type);
  return entry;
}

// The fewest bytes that hold Value: 0 gives 1, 65535 gives 2, 65536 gives 3. Stopping at 8 also
// avoids a shift by 64, which is undefined.
int BytesFor(uint64_t Value) {
  int bytes = 1;
  while (bytes < 8 && (Value >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

void AppendBigEndian(std::string& Out, uint64_t Value, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

}  // namespace

void TSmartPDFWriter::Write(std::string_view Bytes) {
  FStream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TSmartPDFWriter::New(std::string_view Version) {
  std::string head = "%PDF-";
  head.append(Version);
  // Bytes above 127 near the start lead transfer tools to treat the file as binary rather than
  // text.
  head += "\n%\xE2\xE3\xCF\xD3\n";
  Write(head);
}

void TSmartPDFWriter::Append() { FStream.Seek(0, folio::TSeekOrigin::soEnd); }

void TSmartPDFWriter::AddObject(int32_t ObjNum, int32_t GenNum, std::string_view ObjectData) {
  // The braces select the overload taking pieces; without them this would call itself.
  AddObject(ObjNum, GenNum, {ObjectData});
}

void TSmartPDFWriter::AddObject(int32_t ObjNum, int32_t GenNum, std::initializer_list<std::string_view> ObjectData) {
  // Numbers index a table: one beyond the classic table's range is refused.
  if (ObjNum < 0 || ObjNum > kMaxObjectNumber) throw folio::EWriteError("An object number is out of range.");
  // Taken before the head is written, since a cross-reference entry must point at the object's
  // number, not at its content.
  const int64_t start = FStream.GetPosition();
  const std::string head = std::to_string(ObjNum) + " " + std::to_string(GenNum) + " obj\n";
  Write(head);
  int64_t length = static_cast<int64_t>(head.size());
  char last = 0;
  for (const std::string_view piece : ObjectData) {
    Write(piece);
    length += static_cast<int64_t>(piece.size());
    // Empty pieces are passed over, so a trailing empty piece does not hide an LF that ended the
    // one before it.
    if (!piece.empty()) last = piece.back();
  }
  const std::string_view tail = last == '\n' ? "endobj\n" : "\nendobj\n";
  Write(tail);
  // Recorded only after every write succeeded, so an object whose writing raised is not listed.
  // The length covers head and tail: object 12 holding "<<>>" counts 9 + 4 + 8 = 21 bytes.
  Record(ObjNum, GenNum, start, length + static_cast<int64_t>(tail.size()));
}

void TSmartPDFWriter::Record(int32_t ObjNum, int32_t GenNum, int64_t Position, int64_t Length) {
  ObjectNum.push_back(ObjNum);
  ObjectGen.push_back(GenNum);
  ObjectPos.push_back(Position);
  ObjectLength.push_back(Length);
  // The first object written with a number stays in force.
  FIndexOfNumber.emplace(ObjNum, static_cast<int64_t>(ObjectNum.size()) - 1);
  FHighest = std::max(FHighest, ObjNum);
}

int64_t TSmartPDFWriter::IndexOf(int32_t ObjectNumber) const {
  const auto found = FIndexOfNumber.find(ObjectNumber);
  return found == FIndexOfNumber.end() ? -1 : found->second;
}

std::vector<int32_t> TSmartPDFWriter::NumbersWritten() const {
  std::vector<int32_t> numbers;
  numbers.reserve(FIndexOfNumber.size());
  for (const auto& [number, index] : FIndexOfNumber) numbers.push_back(number);
  // The map has no order, and the grouping into runs depends on ascending numbers.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<std::pair<int32_t, int32_t>> TSmartPDFWriter::RunsWritten(int32_t Limit) const {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const int32_t number : NumbersWritten()) {
    if (number < 1 || number > Limit) continue;
    // The number extends the last run when it equals first + count. Numbers 1, 2, 3, 7 give (1, 3)
    // and (7, 1).
    if (!runs.empty() && runs.back().first + runs.back().second == number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(number, 1);
    }
  }
  return runs;
}

// The position as recorded in the output stream, without the Offset that the tables add.
int64_t TSmartPDFWriter::GetObjectPosition(int32_t ObjectNumber) const {
  const int64_t index = IndexOf(ObjectNumber);
  return index < 0 ? 0 : ObjectPos[static_cast<size_t>(index)];
}

int64_t TSmartPDFWriter::GetObjectLength(int32_t ObjectNumber) const {
  const int64_t index = IndexOf(ObjectNumber);
  return index < 0 ? 0 : ObjectLength[static_cast<size_t>(index)];
}

std::vector<std::pair<int32_t, int32_t>> TSmartPDFWriter::WholeTableSubsections(int32_t Limit,
                                                                                std::vector<int32_t>& Free) const {
  std::vector<int32_t> written = NumbersWritten();
  // A cross-reference stream may pass a Limit below the highest number written; the numbers above
  // it get no entry.
  std::erase_if(written, [&](int32_t Number) { return Number > Limit; });
  const std::vector<std::pair<int32_t, int32_t>> subsections = TableSubsections(written);
  Free.clear();
  for (const auto& [first, count] : subsections) {
    // Object 0 heads the free list, so it is not itself collected as a free number.
    for (int32_t number = std::max(first, 1); number < first + count; ++number) {
      if (IndexOf(number) < 0) Free.push_back(number);
    }
  }
  return subsections;
}

void TSmartPDFWriter::WriteEnd(int64_t Start) { Write("startxref\n" + std::to_string(Start) + "\n%%EOF\n"); }

void TSmartPDFWriter::AddTrailer(TPDFDictionary& TrailerDict, int64_t Offset, bool AddFree) {
  // Read before anything is written, because the table may go out in parts that move the stream
  // position.
  const int64_t start = FStream.GetPosition() + Offset;
  const int32_t highest = FHighest;
  std::string table = "xref\n";
  std::vector<int32_t> free;
  std::vector<std::pair<int32_t, int32_t>> subsections;
  if (AddFree) {
    subsections = WholeTableSubsections(highest, free);
    TPDFStructure* owner = TrailerDict.Owner();
    TrailerDict.SetEntry(owner->NewCommonName("Size"), owner->NewNumeric(static_cast<double>(highest) + 1));
  } else {
    // Runs of the numbers written: the one from 0 holds object 0's fixed
    // entry. Numbers not written cost nothing, however high the rest.
    subsections = RunsWritten(highest);
    if (!subsections.empty() && subsections.front().first == 1) {
      // Object 0 joins a run starting at 1: numbers 1, 2, 7 give subsections (0, 3) and (7, 1).
      // Otherwise it gets a subsection of its own.
      subsections.front() = {0, subsections.front().second + 1};
    } else {
      subsections.insert(subsections.begin(), {0, 1});
    }
  }
  // Free entries point at the next one listed; object 0 heads the list.
  size_t nextFree = 0;
  for (const auto& [first, count] : subsections) {
    table += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int32_t number = first; number < first + count; ++number) {
      // Object 0 takes the free branch even if an object was recorded under that number.
      const int64_t index = number == 0 ? -1 : IndexOf(number);
      if (index >= 0) {
        table += TableEntry(ObjectPos[static_cast<size_t>(index)] + Offset, ObjectGen[static_cast<size_t>(index)], 'n');
      } else {
        if (number != 0) ++nextFree;
        // With 1, 2 and 5 written, free holds 3 and 4: entry 0 points at 3, 3 at 4, and 4 back at
        // 0, which ends the chain. An update has no free numbers, so its entry 0 points at itself.
        table += TableEntry(nextFree < free.size() ? free[nextFree] : 0, number == 0 ? 65535 : 1, 'f');
      }
      // Long tables are flushed in pieces of about 64 KB, so memory use does not grow with the
      // number of objects.
      if (table.size() >= 1 << 16) {
        Write(table);
        table.clear();
      }
    }
  }
  table += "trailer\n";
  std::string trailer = TrailerDict.Output();
  if (trailer.empty() || trailer.back() != '\n') trailer += '\n';
  Write(table);
  Write(trailer);
  WriteEnd(start);
}

void TSmartPDFWriter::AddXRefStream(TPDFDictionary& TrailerDict, int64_t Offset, bool AddFree) {
  const int64_t start = FStream.GetPosition() + Offset;
  TPDFStructure* owner = TrailerDict.Owner();
  const TPDFObject* size = TrailerDict.FindValueByKeyName("Size");
  // The incoming "Size" serves as the stream's own object number, and is then raised by one: 12
  // makes this object 12 and leaves "Size" 13. Without a numeric "Size" the number is 1.
  const int32_t self = size && size->SpyType == 'n'
                           ? std::clamp(static_cast<const TPDFNumeric*>(size)->AsInteger(), 1, kMaxObjectNumber)
                           : 1;
  if (size && size->SpyType == 'n') TrailerDict.SetEntry(owner->NewCommonName("Size"), owner->NewNumeric(self + 1.0));
  // The stream describes itself.
  Record(self, 0, start - Offset, 0);
  struct TRow {
    int Type;
    uint64_t Second;
    uint32_t Third;
  };
  std::vector<int32_t> free;
  const std::vector<std::pair<int32_t, int32_t>> runs = AddFree ? WholeTableSubsections(self, free) : RunsWritten(self);
  // Free rows point at the next one listed; object 0 heads the list.
  size_t nextFree = 0;
  std::vector<TRow> rows;
  for (const auto& [first, count] : runs) {
    for (int32_t number = first; number < first + count; ++number) {
      const int64_t index = number == 0 ? -1 : IndexOf(number);
      if (index >= 0) {
        rows.push_back({1, static_cast<uint64_t>(ObjectPos[static_cast<size_t>(index)] + Offset),
                        static_cast<uint32_t>(ObjectGen[static_cast<size_t>(index)]) & 0xFFFF});
      } else {
        if (number != 0) ++nextFree;
        // The same chain as in the classic table. An update's runs start at 1 or later, so there
        // object 0 gets no row.
        rows.push_back(
            {0, static_cast<uint64_t>(nextFree < free.size() ? free[nextFree] : 0), number == 0 ? 65535u : 1u});
      }
    }
  }
  // Widths from the largest values, never below 3 and 2 bytes.
  uint64_t largestSecond = 0;
  uint32_t largestThird = 0;
  for (const TRow& row : rows) {
    largestSecond = std::max(largestSecond, row.Second);
    largestThird = std::max(largestThird, row.Third);
  }
  // A position up to 16777215 fits the minimum of 3 bytes; 20000000 widens the column to 4. All
  // rows share the widths, which "W" announces to the reader.
  const int w2 = std::max(3, BytesFor(largestSecond));
  const int w3 = std::max(2, BytesFor(largestThird));
  std::string data;
  data.reserve(rows.size() * static_cast<size_t>(1 + w2 + w3));
  for (const TRow& row : rows) {
    data.push_back(static_cast<char>(row.Type));
    AppendBigEndian(data, row.Second, w2);
    AppendBigEndian(data, row.Third, w3);
  }
  // "Index" lists first and count for each run, in the order of the rows, as the rows themselves
  // carry no object numbers.
  TPDFArray* index = owner->NewArray();
  for (const auto& [first, count] : runs) {
    index->Add(owner->NewNumeric(first));
    index->Add(owner->NewNumeric(count));
  }
  TrailerDict.SetEntry(owner->NewCommonName("Type"), owner->NewName("XRef"));
  TrailerDict.SetEntry(owner->NewCommonName("Index"), index);
  TrailerDict.SetEntry(owner->NewCommonName("W"), owner->NewIntArray({1, w2, w3}));
  // Counts the row data alone, not the LF before "endstream". It has to be set before the
  // dictionary is output into the head below.
  TrailerDict.SetEntry(owner->NewCommonName("Length"), owner->NewNumeric(static_cast<double>(data.size())));
  const std::string head = std::to_string(self) + " 0 obj\n" + TrailerDict.Output() + "\nstream\n";
  Write(head);
  Write(data);
  Write("\nendstream\nendobj\n");
  // The stream's record is still the last one, and 18 is the size of the closing
  // "\nendstream\nendobj\n".
  ObjectLength.back() = static_cast<int64_t>(head.size() + data.size()) + 18;
  WriteEnd(start);
}

// Lengths are not stored, so after a restore GetObjectLength gives 0 for the objects reloaded.
void TSmartPDFWriter::Serialize(folio::TStream& StoreStream) const {
  std::string bytes;
  const auto put = [&](uint64_t Value, int Count) {
    for (int i = 0; i < Count; ++i) bytes.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  };
  put(static_cast<uint64_t>(FStream.GetPosition()), 8);
  put(static_cast<uint32_t>(ObjectNum.size()), 4);
  for (size_t i = 0; i < ObjectNum.size(); ++i) {
    put(static_cast<uint64_t>(ObjectPos[i]), 8);
    put(static_cast<uint32_t>(ObjectNum[i]), 4);
    put(static_cast<uint32_t>(ObjectGen[i]), 4);
  }
  StoreStream.WriteString(bytes);
}

void TSmartPDFWriter::Unserialize(folio::TStream& StoreStream) {
  // Reads Count bytes, at most 8, low byte first, mirroring put in Serialize. The calls below must
  // keep the order in which the values were stored.
  const auto get = [&](int Count) {
    uint8_t buffer[8] = {};
    StoreStream.ReadBuffer(buffer, Count);
    uint64_t value = 0;
    for (int i = 0; i < Count; ++i) value |= static_cast<uint64_t>(buffer[i]) << (8 * i);
    return value;
  };
  const auto position = static_cast<int64_t>(get(8));
  const uint32_t count = static_cast<uint32_t>(get(4));
  ObjectPos.clear();
  ObjectNum.clear();
  ObjectGen.clear();
  ObjectLength.clear();
  FIndexOfNumber.clear();
  FHighest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto objectPosition = static_cast<int64_t>(get(8));
    const auto number = static_cast<int32_t>(get(4));
    const auto generation = static_cast<int32_t>(get(4));
    // Such an entry keeps its place in the lists, so storing again reproduces it, but it stays out
    // of the map and the highest number and thus out of any table.
    if (number < 0 || number > kMaxObjectNumber) {
      ObjectPos.push_back(objectPosition);
      ObjectNum.push_back(number);
      ObjectGen.push_back(generation);
      ObjectLength.push_back(0);
      continue;
    }
    // Replaying in stored order lets the first object with a repeated number win again.
    Record(number, generation, objectPosition, 0);
  }
  // The next object continues where the stored writer stood, so the output stream must already
  // hold the earlier bytes.
  FStream.Seek(position, folio::TSeekOrigin::soBeginning);
}

}  // namespace folio::pdf
