// Positions that miss what they name by a little, as writers and editors
// leave them: a cross-reference section or an object named at the white
// space, comment or line end before it, a few bytes into it, or a few bytes
// before it in the object before, which must still read whole. Each made
// file is read as qpdf reads it, object for object and stream data with
// them, and opens for direct access; files whose positions lead to no
// section within the bytes a reader looks at still fail. An entry that
// stands on a header of its object (white space and comments before it
// passed over) is read there, as qpdf reads it, wherever that header
// stands. Text that reads as a header near a misplaced entry (in a
// stream's data or a string before, in the object's own data, a decoy
// object just before the real one) is never taken for the object, and an
// object whose header stands nowhere near its entry is read where a pass
// over the file's tokens finds it (as qpdf finds it by a scan), never
// another object in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFObject;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFErrorCode;

// A catalog, a page tree of two pages 111 and 222 points wide and an
// information dictionary: objects 1 to 5.
std::string ShapeBase() {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] >>", "<< /Title (five) >>"},
                     "/Info 5 0 R");
}

// The same two pages and information dictionary (Info its body) with the
// first page's content stream (object 4, holding Data) just before the
// information dictionary (object 5); the second page is object 6.
std::string ShapeWithStream(const std::string& Data = "0 0 1 rg 10 10 50 50 re f",
                            const std::string& Info = "<< /Title (five) >>") {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] /Contents 4 0 R >>",
                      HandMadeStream("", Data), Info, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] >>"},
                     "/Info 5 0 R");
}

// Objects 1 to 7, among them tiny ones: the information dictionary
// (object 5), and the Length of the page's content stream (object 6) just
// before a font (object 7).
std::string ShapeWithTinyObjects() {
  const std::string data = "BT /F1 12 Tf 20 100 Td (Hello shifted) Tj ET";
  return HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
       Cat("<< /Length 6 0 R >>\nstream\n", data, "\nendstream"), "<< /Title (five) >>", std::to_string(data.size()),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      "/Info 5 0 R");
}

size_t HeaderOf(const std::string& File, int ObjNum) {
  return File.find(Cat("\n", std::to_string(ObjNum), " 0 obj")) + 1;
}

// The value after the last "startxref".
int64_t StartXRefOf(const std::string& File) { return std::stoll(File.substr(File.rfind("startxref") + 10)); }

// The first table's entries of a file made by HandMadePDF (one subsection
// from 0): offset by object number, and where each entry's ten digits stand.
std::map<int, std::pair<int64_t, size_t>> TableEntries(const std::string& File) {
  const size_t head = File.find("\nxref\n0 ") + 8;
  const int count = std::stoi(File.substr(head));
  std::map<int, std::pair<int64_t, size_t>> entries;
  size_t line = File.find('\n', head) + 1;
  for (int number = 0; number < count; ++number, line += 20)
    entries[number] = {std::stoll(File.substr(line, 10)), line};
  return entries;
}

std::string TenDigits(int64_t Value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(Value));
  return digits;
}

// Text inserted at Pos of a file made by HandMadePDF; the table entries and
// the startxref value at or after Pos move with it.
std::string InsertKeepingOffsets(std::string File, size_t Pos, const std::string& Text) {
  const int64_t startxref = StartXRefOf(File);
  for (const auto& [number, entry] : TableEntries(File)) {
    if (number > 0 && entry.first >= static_cast<int64_t>(Pos)) {
      File.replace(entry.second, 10, TenDigits(entry.first + static_cast<int64_t>(Text.size())));
    }
  }
  const size_t value = File.rfind("startxref") + 10;
  if (startxref >= static_cast<int64_t>(Pos)) {
    File.replace(value, File.find('\n', value) - value, std::to_string(startxref + static_cast<int64_t>(Text.size())));
  }
  File.insert(Pos, Text);
  return File;
}

// The table entry of ObjNum moved by Delta bytes.
std::string MoveEntry(std::string File, int ObjNum, int64_t Delta) {
  const auto [offset, at] = TableEntries(File).at(ObjNum);
  File.replace(at, 10, TenDigits(offset + Delta));
  return File;
}

// Every table entry but the free one moved by Delta bytes.
std::string MoveEveryEntry(std::string File, int64_t Delta) {
  for (const auto& [number, entry] : TableEntries(File)) {
    if (number > 0) File = MoveEntry(std::move(File), number, Delta);
  }
  return File;
}

// The startxref value moved by Delta bytes.
std::string MoveStartXRef(std::string File, int64_t Delta) {
  const size_t value = File.rfind("startxref") + 10;
  return File.replace(value, File.find('\n', value) - value, std::to_string(StartXRefOf(File) + Delta));
}

// Rows (type, second field, third field) as the data of a cross-reference
// stream with W [1 4 2].
std::string XRefRowData(const std::vector<std::array<int64_t, 3>>& Rows) { return XRefStreamRowBytes(Rows); }

std::string XRefStreamObject(int Number, const std::string& Entries, const std::string& Data) {
  return Cat(std::to_string(Number), " 0 obj\n<< /Type /XRef /W [1 4 2] ", Entries, " /Length ",
             std::to_string(Data.size()), " >>\nstream\n", Data, "\nendstream\nendobj\n");
}

// The objects of a file made by HandMadePDF with a cross-reference stream
// (object 6) instead of its table, Lead written before the stream's object,
// and startxref naming that object's position plus StartDelta.
std::string WithXRefStream(const std::string& Classic, const std::string& Lead, int64_t StartDelta) {
  std::string file = Classic.substr(0, Classic.find("\nxref\n") + 1) + Lead;
  std::vector<std::array<int64_t, 3>> rows{{0, 0, 65535}};
  for (const auto& [number, entry] : TableEntries(Classic)) {
    if (number > 0) rows.push_back({1, entry.first, 0});
  }
  const auto self = static_cast<int64_t>(file.size());
  rows.push_back({1, self, 0});
  file += XRefStreamObject(6, "/Size 7 /Root 1 0 R /Info 5 0 R", XRefRowData(rows));
  return Cat(file, "startxref\n", std::to_string(self + StartDelta), "\n%%EOF\n");
}

// An update of File that gives object 5 the title "updated": Lead, the new
// object, and a section of its own (a classic table, or a cross-reference
// stream as object 7) whose Prev is PrevPosition.
std::string WithUpdate(const std::string& File, bool Stream, int64_t PrevPosition, const std::string& Lead = {}) {
  std::string file = File + Lead;
  const auto five = static_cast<int64_t>(file.size());
  file += "5 0 obj\n<< /Title (updated) >>\nendobj\n";
  const auto section = static_cast<int64_t>(file.size());
  const std::string prev = std::to_string(PrevPosition);
  if (Stream) {
    file += XRefStreamObject(7, Cat("/Size 8 /Index [5 1 7 1] /Root 1 0 R /Info 5 0 R /Prev ", prev),
                             XRefRowData({{1, five, 0}, {1, section, 0}}));
  } else {
    file += Cat("xref\n5 1\n", TenDigits(five), " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R /Prev ", prev,
                " >>\n");
  }
  return Cat(file, "startxref\n", std::to_string(section), "\n%%EOF\n");
}

// A hybrid file: objects 1 to 4 in the table, the information dictionary
// in an object stream (object 7) that only the hidden cross-reference
// stream (object 6) lists; Lead before that stream, XRefStm naming its
// position plus Delta.
std::string HybridFile(const std::string& Lead, int64_t Delta) {
  const std::string classic = ShapeBase();
  std::string file = classic.substr(0, HeaderOf(classic, 5));
  const auto objStm = static_cast<int64_t>(file.size());
  const std::string packed = "5 0 << /Title (five) >>";
  file += Cat("7 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length ", std::to_string(packed.size()), " >>\nstream\n",
              packed, "\nendstream\nendobj\n", Lead);
  const auto hidden = static_cast<int64_t>(file.size());
  file += XRefStreamObject(6, "/Size 8 /Index [5 3]", XRefRowData({{2, 7, 0}, {1, hidden, 0}, {1, objStm, 0}}));
  const auto table = static_cast<int64_t>(file.size());
  file += "xref\n0 5\n0000000000 65535 f \n";
  for (int number = 1; number <= 4; ++number) file += TenDigits(TableEntries(classic).at(number).first) + " 00000 n \n";
  return Cat(file, "trailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R /XRefStm ", std::to_string(hidden + Delta),
             " >>\nstartxref\n", std::to_string(table), "\n%%EOF\n");
}

struct TOffsetShape {
  const char* Name;
  std::string File;
  // The information dictionary's title qpdf reads; nullptr for a file
  // whose positions lead to no section within the bytes a reader looks at.
  const char* Title;
  // The file qpdf reads for the objects, when not File: the same file
  // with every entry right, where qpdf's scan keeps a header that stands
  // inside a stream, where it reads a header that stands inside the data
  // of a stream, or where it cannot tell tiny objects apart.
  std::string Truth = {};
};

std::vector<TOffsetShape> OffsetShapes() {
  const std::string base = ShapeBase();
  const std::string xref = "\nxref\n";
  const std::string blanks(30, ' ');
  const std::string lines = "\r\n\r\n" + std::string(26, '\n');
  // Object 3 after a run of white space, or after a comment line that says
  // "obj", each named by its entry at the run's start.
  const std::string comment = "% written by hand, see obj 9\n";
  const std::string spaced = MoveEntry(InsertKeepingOffsets(base, HeaderOf(base, 3), lines), 3, -30);
  const std::string commented =
      MoveEntry(InsertKeepingOffsets(base, HeaderOf(base, 3), comment), 3, -static_cast<int64_t>(comment.size()));
  // A classic table and a cross-reference stream after white space.
  const std::string tableAfterBlanks = InsertKeepingOffsets(base, base.find(xref) + 1, blanks);
  const int64_t blankTable = StartXRefOf(tableAfterBlanks) - 30;
  const std::string streamAfterLines = WithXRefStream(base, lines, 0);
  const int64_t linesStream = StartXRefOf(streamAfterLines) - 30;
  // Words where the table should be, further on than a position can be off,
  // and far more white space than a reader passes over at a position.
  const std::string words = "\n\n  these words stand where a section should start\n";
  const auto wordsSize = static_cast<int64_t>(words.size());
  const std::string tableAfterWords = InsertKeepingOffsets(base, base.find(xref) + 1, words);
  const std::string farBlanks(4096, ' ');
  const std::string tableFarAway = InsertKeepingOffsets(base, base.find(xref) + 1, farBlanks);
  // The entry of the object after a stream early by as much as lands it on
  // the stream's "endobj", on its "endstream", in its data or in its
  // dictionary.
  const std::string withStream = ShapeWithStream();
  // Text that reads as a header of the object after: at the end of a
  // stream's data, in a string of the object before, as an object of its
  // own just before the real one, at the start of the object's own data.
  const std::string fakeInStream =
      ShapeWithStream("0 0 1 rg 10 10 50 50 re f\n5 0 obj\n<< /Fake (inside a stream) >>\nendobj");
  const std::string fakeInString =
      ShapeWithStream("0 g", "<< /Title (five) /Note (6 0 obj << /Fake (in a string) >> endobj) >>");
  // The object after, unended, at the end of a stream's data, with the
  // object's entry on its header or on the line end before it: read
  // there, as qpdf reads it.
  const std::string unendedInStream = ShapeWithStream("0 0 1 rg 10 10 50 50 re f\n5 0 obj << /Title (in data) >>");
  const int64_t toUnended =
      static_cast<int64_t>(unendedInStream.find("\n5 0 obj <<") + 1) - TableEntries(unendedInStream).at(5).first;
  // Tiny objects with every entry early by as much as reaches into the
  // object before; a comment line makes room before the first.
  const std::string tinyBase = ShapeWithTinyObjects();
  const std::string tiny = InsertKeepingOffsets(tinyBase, HeaderOf(tinyBase, 1), Cat("%", std::string(60, 'p'), "\n"));
  const std::string decoy = "5 0 obj\n<< /Title (decoy) >>\nendobj\n";
  const std::string decoyBefore = InsertKeepingOffsets(base, HeaderOf(base, 5), decoy);
  const std::string fakeInOwnData = ShapeWithStream("4 0 obj\n<< /Fake (own data) >>\nendobj\n0 0 1 rg");
  // Objects of a hybrid file; the catalog's entry names the header of the
  // cross-reference stream that only the trailer's XRefStm leads to.
  const std::string hybrid = HybridFile("", 0);
  const auto hidden = static_cast<int64_t>(hybrid.find("\n6 0 obj") + 1);
  const int64_t objectThree = static_cast<int64_t>(HeaderOf(base, 4) - HeaderOf(base, 3));
  return {
      {"entry at endobj of a stream before", MoveEntry(withStream, 5, -7), "five"},
      {"entry 10 bytes early, in endstream before", MoveEntry(withStream, 5, -10), "five"},
      {"entry 12 bytes early, in endstream before", MoveEntry(withStream, 5, -12), "five"},
      {"entry at endstream of a stream before", MoveEntry(withStream, 5, -17), "five"},
      {"entry 30 bytes early, in stream data before", MoveEntry(withStream, 5, -30), "five"},
      {"entry 60 bytes early, in a stream's dictionary before", MoveEntry(withStream, 5, -60), "five"},
      {"entry at white space before the object", spaced, "five"},
      {"entry at a comment line before the object", commented, "five"},
      {"entry at the line end of the object before", MoveEntry(base, 3, -1), "five"},
      {"entry at endobj of the object before", MoveEntry(base, 3, -7), "five"},
      {"entry two bytes into the header", MoveEntry(base, 3, 2), "five"},
      {"entry five bytes into the header", MoveEntry(base, 3, 5), "five"},
      {"startxref at white space before xref", MoveStartXRef(tableAfterBlanks, -30), "five"},
      {"startxref at white space before a cross-reference stream", WithXRefStream(base, lines, -30), "five"},
      {"startxref at a comment before a cross-reference stream", WithXRefStream(base, comment, -29), "five"},
      {"Prev of a table two bytes early", WithUpdate(base, false, StartXRefOf(base) - 2), "updated"},
      {"Prev of a table two bytes late", WithUpdate(base, false, StartXRefOf(base) + 2), "updated"},
      {"Prev of a table at white space before xref", WithUpdate(tableAfterBlanks, false, blankTable), "updated"},
      {"Prev of a cross-reference stream at white space", WithUpdate(streamAfterLines, true, linesStream), "updated"},
      {"XRefStm at white space", HybridFile(lines, -30), "five"},
      {"entry 31 bytes early, before a header in the stream data before", MoveEntry(fakeInStream, 5, -31), "five"},
      {"entry 35 bytes early, before a header in the stream data before", MoveEntry(fakeInStream, 5, -35), "five"},
      {"entry 40 bytes early, before a header in the stream data before", MoveEntry(fakeInStream, 5, -40), "five"},
      {"entry 40 bytes early, before a header in a string before", MoveEntry(fakeInString, 6, -40), "five"},
      {"entry on a header at the end of the stream data before", MoveEntry(unendedInStream, 5, toUnended), "in data"},
      {"entry at the line end before a header in the stream data before", MoveEntry(unendedInStream, 5, toUnended - 1),
       "in data"},
      {"every entry 12 bytes early, tiny objects", MoveEveryEntry(tiny, -12), "five", tiny},
      {"every entry 20 bytes early, tiny objects", MoveEveryEntry(tiny, -20), "five", tiny},
      {"every entry 30 bytes early, tiny objects", MoveEveryEntry(tiny, -30), "five", tiny},
      {"every entry 32 bytes early, tiny objects", MoveEveryEntry(tiny, -32), "five", tiny},
      {"entry 20 bytes early, in a decoy object before", MoveEntry(decoyBefore, 5, -20), "five"},
      {"entry 30 bytes early, in a decoy object before", MoveEntry(decoyBefore, 5, -30), "five"},
      {"entry 40 bytes early, in a decoy object before", MoveEntry(decoyBefore, 5, -40), "five"},
      {"entry 20 bytes late, before a header in the object's own data", MoveEntry(fakeInOwnData, 4, 20), "five",
       fakeInOwnData},
      {"entry 32 bytes late, the header on the window's first byte", MoveEntry(base, 3, 32), "five"},
      {"entry 33 bytes late, the header past the window", MoveEntry(base, 3, 33), "five"},
      {"entry at the next object's header", MoveEntry(base, 3, objectThree), "five"},
      {"entry inside the next object", MoveEntry(base, 3, objectThree + 20), "five"},
      {"catalog entry at a hidden cross-reference stream",
       MoveEntry(hybrid, 1, hidden - TableEntries(hybrid).at(1).first), "five"},
      // Broken: the error the caller maps to damaged structure.
      {"startxref at white space before words", MoveStartXRef(tableAfterWords, -wordsSize), nullptr},
      {"Prev at white space before words", WithUpdate(tableAfterWords, false, StartXRefOf(tableAfterWords) - wordsSize),
       nullptr},
      {"startxref at white space past the window", MoveStartXRef(tableFarAway, -static_cast<int64_t>(farBlanks.size())),
       nullptr},
  };
}

// Each object of Shape read here against qpdf's reading, stream data
// with them; a failed step ends this shape only.
void ExpectObjectsQpdfReads(const TOffsetShape& Shape, const std::filesystem::path& Dir) {
  TDocOver opened(Shape.File);
  TReaderOver over(Shape.File);
  if (!Shape.Title) {
    EXPECT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecBadTrailer);
    EXPECT_FALSE(opened.Link.Okay());
    EXPECT_EQ(opened.Link.OpenProblem(), "BadStructure");
    return;
  }
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  const auto path = Dir / "shape.pdf";
  WriteFileBytes(path, Shape.Truth.empty() ? Shape.File : Shape.Truth);
  const std::string file = Quoted(path);
  // The direct-access document opens over it with qpdf's pages.
  const std::string pages = RunCommand(Cat("qpdf --show-npages ", file, " 2>/dev/null")).Output;
  ASSERT_FALSE(pages.empty());
  ASSERT_TRUE(opened.Link.Okay()) << opened.Link.OpenProblem();
  EXPECT_EQ(opened.Doc().PageCount(), std::stoi(pages));
  ASSERT_GE(over.Reader.ObjectCount(), 5);
  for (int number = 1; number <= over.Reader.ObjectCount(); ++number) {
    SCOPED_TRACE(Cat("object ", std::to_string(number)));
    TPDFStructure scratch;
    TPDFObject* ours = over.Reader.GetObject(number, &scratch);
    const std::string object = Cat("qpdf --show-object=", std::to_string(number), " ", file);
    const std::string shown = RunCommand(object + " 2>/dev/null").Output;
    // A stream is shown as "Object is stream.  Dictionary:" and its
    // dictionary; it is a stream here too, with the data qpdf reads.
    const size_t dictionary = shown.find("Dictionary:");
    const std::string theirs =
        KeyOrdered(scratch.Decode(dictionary == std::string::npos ? shown : shown.substr(dictionary + 11)));
    const bool isStream = ours && ours->SpyType == 'S';
    EXPECT_EQ(isStream, dictionary != std::string::npos) << KeyOrdered(ours) << "\n" << shown;
    if (!isStream) {
      EXPECT_EQ(KeyOrdered(ours), theirs);
    } else {
      const auto* stream = static_cast<const TPDFStream*>(ours);
      // qpdf shows a cross-reference stream's dictionary as it reads it.
      if (stream->Dictionary()->DictType() != "XRef") {
        EXPECT_EQ(KeyOrdered(stream->Dictionary()), theirs);
      }
      const auto raw = Dir / "raw";
      // qpdf ends with 3 when it warned of the damage it read past.
      const int exitCode = RunCommand(Cat(object, " --raw-stream-data > ", Quoted(raw), " 2>/dev/null")).ExitCode;
      EXPECT_TRUE(exitCode == 0 || exitCode == 3) << exitCode;
      // Compared whole, shown by their sizes (data of megabytes).
      const std::string theirData = ReadFileBytes(raw);
      EXPECT_EQ(stream->Data().size(), theirData.size());
      EXPECT_TRUE(stream->Data() == theirData);
    }
    if (number == 5) {
      EXPECT_NE(shown.find(Cat("(", Shape.Title, ")")), std::string::npos) << shown;
    }
  }
}

// Each of Shapes read as qpdf reads it.
void ExpectShapesQpdfReads(const std::vector<TOffsetShape>& Shapes) {
  TTempDir dir;
  for (const TOffsetShape& shape : Shapes) {
    SCOPED_TRACE(shape.Name);
    ExpectObjectsQpdfReads(shape, dir.Path());
  }
}

TEST(SmartOffsets, PositionsAFewBytesOffReadTheObjectsQpdfReads) {
  REQUIRE_TOOL("qpdf");
  ExpectShapesQpdfReads(OffsetShapes());
}

// ShapeBase's objects with Two as the page tree (its Kids [3 0 R 4 0 R])
// and Four as the second page.
std::string ShapeOf(const std::string& Two, const std::string& Four) {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", Two,
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] >>", Four, "<< /Title (five) >>"},
                     "/Info 5 0 R");
}

const std::string kPagesTwo = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
const std::string kPageFour = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] >>";

// The entry of ObjNum moved onto Text, which stands in File before it.
std::string EntryOnText(const std::string& File, int ObjNum, const std::string& Text) {
  const auto at = static_cast<int64_t>(File.find(Text));
  return MoveEntry(File, ObjNum, at - TableEntries(File).at(ObjNum).first);
}

// The entry of ObjNum given the generation GenNum.
std::string EntryGeneration(std::string File, int ObjNum, int GenNum) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", GenNum);
  return File.replace(TableEntries(File).at(ObjNum).second + 11, 5, digits);
}

// Words inside a string, a name or a stream's data never end an object
// nor start one, wherever the next entry points: each object reads whole,
// as qpdf reads it.
TEST(SmartOffsets, StringsNamesAndStreamDataNeitherEndNorStartAnObject) {
  REQUIRE_TOOL("qpdf");
  // A string holding "endobj" in the page tree.
  const std::string olderEndobj =
      ShapeOf("<< /Type /Pages /Note (older endobj) /Kids [3 0 R 4 0 R] /Count 2 >>", kPageFour);
  // An attached PDF of 1.5 MB, whose data hold "endstream" and "endobj".
  const std::string attached = Cat("%PDF-1.4\n1 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj\n",
                                   std::string(3 << 19, 'A'), "\nxref\ntrailer\n%%EOF\n");
  const std::string withAttachment =
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] >>",
                   HandMadeStream("/Type /EmbeddedFile", attached), "<< /Title (five) >>"},
                  "/Info 5 0 R");
  // Object 5, unended, at the end of the data of a stream whose Length is
  // object 6.
  const std::string data = "0 0 1 rg 10 10 50 50 re f\n5 0 obj << /Title (in data) >>";
  const std::string indirectLength = HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] /Contents 4 0 R >>",
       Cat("<< /Length 6 0 R >>\nstream\n", data, "\nendstream"), "<< /Title (five) >>", std::to_string(data.size())},
      "/Info 5 0 R");
  // A name /stream; and one in a page whose string after it holds
  // "endstream" and a header of the page's own number.
  const std::string streamName =
      ShapeOf(kPagesTwo, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] /Kind /stream >>");
  const std::string streamNameAndString =
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", kPagesTwo,
                   "<< /Kind /stream /Note (endstream 3 0 obj << /Type /Fake >> endobj) /Type /Page /Parent 2 0 R "
                   "/MediaBox [0 0 111 300] >>",
                   kPageFour, "<< /Title (five) >>"},
                  "/Info 5 0 R");
  // A stream that no "endstream" ends, before a page.
  const std::string unended =
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                   "<< /Length 5 >>\nstream\nabc", kPageFour, "<< /Title (five) >>"},
                  "/Info 5 0 R");
  // A header of object 5 inside a string of the page before, keys after it.
  const std::string headerInString = ShapeOf(
      kPagesTwo, "<< /Type /Page /Parent 2 0 R /Note (5 0 obj << /Title (fake) >> endobj) /MediaBox [0 0 222 300] >>");
  const std::vector<TOffsetShape> shapes = {
      {"a string holding endobj, the next entry 14 bytes early", MoveEntry(olderEndobj, 3, -14), "five"},
      {"an attached PDF, the next entry 21 bytes early", MoveEntry(withAttachment, 5, -21), "five"},
      {"an object in the data of a stream of indirect Length, the entry on it",
       EntryOnText(indirectLength, 5, "5 0 obj <<"), "in data"},
      {"a name /stream, the next entry 8 bytes early", MoveEntry(streamName, 5, -8), "five"},
      {"a name /stream, the next entry 16 bytes late", MoveEntry(streamName, 5, 16), "five"},
      {"a name /stream and its object's header in a string after it, the entry 2 bytes late",
       MoveEntry(streamNameAndString, 3, 2), "five"},
      // The entry stands on a header: read there, as qpdf reads it.
      {"the entry on a header inside a string of the object before", EntryOnText(headerInString, 5, "5 0 obj <<"),
       "fake"},
      {"a stream that no endstream ends, before a page", unended, "five"},
      {"a stream that no endstream ends, the next entry 2 bytes early", MoveEntry(unended, 4, -2), "five"},
  };
  ExpectShapesQpdfReads(shapes);
}

// Of the headers of an entry's number, the one of its generation goes
// first; one of the number alone is taken where none is of the generation.
TEST(SmartOffsets, TheHeaderOfTheEntrysGenerationGoesFirst) {
  REQUIRE_TOOL("qpdf");
  const std::string base = ShapeBase();
  const std::string decoy = "3 2 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>\nendobj\n";
  const std::string decoyBefore = InsertKeepingOffsets(base, HeaderOf(base, 3), decoy);
  const std::vector<TOffsetShape> shapes = {
      {"an entry of generation 0 on a header of generation 2", EntryOnText(decoyBefore, 3, "3 2 obj"), "five"},
      // qpdf reads object 3 0 from its scan of the file (where a reference
      // to it needs it) and shows "3 1" as missing.
      {"an entry of generation 1 three bytes before a header of generation 0",
       EntryGeneration(MoveEntry(base, 3, -3), 3, 1), "five", base},
      {"an entry of generation 1 on a header of generation 0", EntryGeneration(base, 3, 1), "five", base},
  };
  ExpectShapesQpdfReads(shapes);
}

// A line of a classic table that is no entry keeps its place: every line
// after it keeps its number, and the object of its own number is found
// where its header stands, as qpdf finds it.
TEST(SmartOffsets, ATableLineThatIsNoEntryCostsItsNumberAlone) {
  REQUIRE_TOOL("qpdf");
  const std::string base = ShapeBase();
  std::string damaged = base;
  damaged.replace(TableEntries(base).at(3).second, 20, "garbage line here!!\n");
  ExpectShapesQpdfReads({{"a line of words for object 3", damaged, "five"}});
}

}  // namespace
}  // namespace folio::test
