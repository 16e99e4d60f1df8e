// The cross-reference reader: the end of the file, classic tables with
// irregular line ends, cross-reference streams, hybrid files, chains of
// updates, and the bounds that hostile tables must meet. qpdf's listing of
// the table is the oracle for files made by other programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/core/XRef.h"
#include "platform/Stream.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::string Num(int64_t Value) { return std::to_string(Value); }

// A position as the ten digits of a table entry.
std::string Ten(int64_t Value) {
  std::string digits = std::to_string(Value);
  return std::string(10 - std::min<size_t>(digits.size(), 10), '0') + digits;
}

struct TItem {
  int32_t O;
  int64_t N;
  int32_t G;
  char T;
  bool operator==(const TItem&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TItem& Item) {
  return Out << Item.O << "/" << Item.N << "/" << Item.G << "/'" << Item.T << "'";
}

// Everything a reader reports, in order.
struct TReport {
  std::vector<TItem> Items;
  std::vector<std::string> Trailers;
  std::vector<int64_t> Reads;
  bool Result = false;
  int64_t Start = 0;
};

// Reads File from Start, or from the position FindXRefPos gives.
TReport Read(const std::string& File, int64_t Start = -1) {
  TReport report;
  folio::TMemoryStream stream(File);
  TPDFXRefReader reader(stream);
  reader.OnXRefItem = [&](int32_t O, int64_t N, int32_t G, char T) { report.Items.push_back({O, N, G, T}); };
  reader.OnXRefTrailer = [&](const std::string& Trailer) { report.Trailers.push_back(Trailer); };
  reader.OnXRefRead = [&](int64_t Pos) { report.Reads.push_back(Pos); };
  report.Start = Start >= 0 ? Start : reader.FindXRefPos();
  report.Result = reader.ReadXRef(report.Start);
  return report;
}

int64_t FindXRefPosOf(const std::string& File) {
  folio::TMemoryStream stream(File);
  return TPDFXRefReader(stream).FindXRefPos();
}

int64_t Offset(const std::string& File, std::string_view Text, size_t From = 0) {
  const size_t found = File.find(Text, From);
  EXPECT_NE(found, std::string::npos) << Text;
  return static_cast<int64_t>(found);
}

// A two-object file with a classic table whose entries end with Eol.
std::string ClassicFile(std::string_view Eol, int64_t StartShift = 0) {
  // The padding keeps the header of object 1 out of reach of a start that
  // is too small.
  std::string file =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pad (0123456789012345678901234567890123456789) >>\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  file += Cat("xref\n0 2\n0000000000 65535 f", Eol, "0000000009 00000 n", Eol);
  file += Cat("trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n", Num(xref + StartShift), "\n%%EOF\n");
  return file;
}

// A table's free entries come after its entries in use.
const std::vector<TItem> kClassicItems = {{1, 9, 0, 'n'}, {0, 0, 65535, 'f'}};

// ---------------------------------------------------------------- the end

struct TEndCase {
  const char* Name;
  std::string Tail;  // after the body
  int64_t Expected;
};

class XRefEnd : public testing::TestWithParam<TEndCase> {};

TEST_P(XRefEnd, FindsTheStartPosition) {
  const std::string file = Cat("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n", GetParam().Tail);
  EXPECT_EQ(FindXRefPosOf(file), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XRefEnd,
    testing::Values(
        TEndCase{"Plain", "startxref\n123\n%%EOF\n", 123}, TEndCase{"CarriageReturns", "startxref\r123\r%%EOF\r", 123},
        TEndCase{"JunkLongerThanTenBytesAfterTheMarker", Cat("startxref\n123\n%%EOF\n", std::string(40, 'x')), 123},
        TEndCase{"JunkBeyondSeveralWindows", Cat("startxref\n123\n%%EOF\n", std::string(5000, 'x')), 123},
        TEndCase{"BlankLineBeforeTheMarker", "startxref\n123\n\n%%EOF\n", 123},
        TEndCase{"BlankLinesAndBlanks", "startxref\n 123 \n \t\n\r\n%%EOF", 123},
        TEndCase{"CommentAfterTheNumber", "startxref\n123 % the table\n%%EOF\n", 123},
        TEndCase{"TruncatedMarker", "startxref\n123\n%%EO", 123},
        TEndCase{"LastOfSeveralUpdates", "startxref\n50\n%%EOF\nstartxref\n123\n%%EOF\n", 123},
        // The marker is not needed: the last "startxref" counts, and
        // its number is the first thing on a line after it.
        TEndCase{"NoMarker", "startxref\n123\n", 123}, TEndCase{"NoMarkerNorLineEnd", "startxref\n123", 123},
        TEndCase{"GarbageAfterTheNumber", "startxref\n123\n\x01\x02 garbage 456\n", 123},
        TEndCase{"GarbageOnTheNumbersLine", "startxref\n123 garbage\n%%EOF\n", 123},
        TEndCase{"UpdateWithoutMarker", "startxref\n50\n%%EOF\nstartxref\n123\n", 123},
        TEndCase{"NoKeyword", "123\n%%EOF\n", 0}, TEndCase{"NotANumber", "startxref\nabc\n%%EOF\n", 0},
        TEndCase{"DigitsBeyond64Bits", "startxref\n99999999999999999999999\n%%EOF\n", 0},
        TEndCase{"PositionBeyond4GB", "startxref\n5000000000\n%%EOF\n", 5000000000}),
    [](const testing::TestParamInfo<TEndCase>& Info) { return std::string(Info.param.Name); });

// --------------------------------------------------------- classic tables

TEST(XRef, ReadAtCutsAtTheEnds) {
  folio::TMemoryStream stream(std::string("0123456789"));
  TPDFXRefReader reader(stream);
  std::string text = "stale";
  reader.ReadAt(4, text, -3);
  EXPECT_EQ(text, "0123");
  reader.ReadAt(100, text, 7);
  EXPECT_EQ(text, "789");
  reader.ReadAt(0, text, 2);
  EXPECT_EQ(text, "");
  reader.ReadAt(5, text, 10);
  EXPECT_EQ(text, "");
}

TEST(XRef, EntryLineEndsOfEveryWidthReadAlike) {
  for (const char* eol : {" \n", "\r\n", " \r", "\n", "\r", " \r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    const TReport report = Read(ClassicFile(eol));
    EXPECT_TRUE(report.Result);
    EXPECT_EQ(report.Items, kClassicItems);
    ASSERT_EQ(report.Trailers.size(), 1u);
    EXPECT_NE(report.Trailers[0].find("/Root 1 0 R"), std::string::npos);
    EXPECT_EQ(report.Reads, std::vector<int64_t>{report.Start});
  }
}

TEST(XRef, StartOffsetsAFewBytesOffStillRead) {
  for (int64_t shift : {-26, -20, -5, -1, 1, 5, 10}) {
    SCOPED_TRACE(shift);
    const TReport report = Read(ClassicFile(" \n", shift));
    EXPECT_TRUE(report.Result);
    EXPECT_EQ(report.Items, kClassicItems);
  }
}

TEST(XRef, StartOffsetsFarOffFailAndAreWithdrawn) {
  const std::string file = ClassicFile(" \n", -40);
  const TReport report = Read(file);
  EXPECT_FALSE(report.Result);
  EXPECT_TRUE(report.Items.empty());
  EXPECT_EQ(report.Reads, (std::vector<int64_t>{report.Start, -report.Start}));
}

TEST(XRef, AnXRefInsideStartXRefIsNoTable) {
  // The window around this start holds "startxref" and no " obj".
  const std::string file = ClassicFile(" \n");
  const int64_t start = Offset(file, "startxref") + 2;
  const TReport report = Read(file, start);
  EXPECT_FALSE(report.Result);
  EXPECT_TRUE(report.Items.empty());
  EXPECT_EQ(report.Reads.back(), -start);
}

TEST(XRef, SeveralSubsectionsAndAnUnknownType) {
  std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  file += "xref\n0 1\n0000000000 65535 f \n5 2\n0000000009 00002 n \n0000000123 00000 x \n";
  file += Cat("trailer\n<< /Size 7 >>\nstartxref\n", Num(xref), "\n%%EOF\n");
  const TReport report = Read(file);
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Items, (std::vector<TItem>{{5, 9, 2, 'n'}, {6, 123, 0, 'x'}, {0, 0, 65535, 'f'}}));
}

TEST(XRef, TextAWriterLeftInsideATableIsPassedOver) {
  const std::string head = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const std::vector<TItem> items = {{1, 9, 0, 'n'}, {5, 9, 2, 'n'}, {0, 0, 65535, 'f'}};
  struct TCase {
    const char* Name;
    std::string Table;
  };
  const TCase cases[] = {
      {"AfterTheEntries",
       "0 2\n0000000000 65535 f \n0000000009 00000 n \nwritten by some tool 4 2\n5 1\n"
       "0000000009 00002 n \n"},
      {"OnAnEntryLine", "0 2\n0000000000 65535 f junk\n0000000009 00000 n and more\n5 1\n0000000009 00002 n \n"},
      {"CommentLines",
       "% first\n0 2\n0000000000 65535 f \n0000000009 00000 n \n% between\n5 1\n"
       "0000000009 00002 n \n"},
      {"HeaderWithTrailingBlanks", "0 2  \n0000000000 65535 f \n0000000009 00000 n \n5\t1\n0000000009 00002 n \n"},
      // A count larger than the lines written ends at the next header.
      {"CountTooLarge", "0 3\n0000000000 65535 f \n0000000009 00000 n \n5 1\n0000000009 00002 n \n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Cat(head, "xref\n", c.Table, "trailer\n<< /Size 6 >>\nstartxref\n",
                                 Num(static_cast<int64_t>(head.size())), "\n%%EOF\n");
    const TReport report = Read(file);
    EXPECT_TRUE(report.Result);
    EXPECT_EQ(report.Items, items);
  }
}

TEST(XRef, AHugeSubsectionCountStaysBounded) {
  std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  file += "xref\n0 999999999999\n0000000000 65535 f \n0000000009 00000 n \n";
  file += Cat("trailer\n<< /Size 2 >>\nstartxref\n", Num(xref), "\n%%EOF\n");
  const TReport report = Read(file);
  // The real lines are read; the trailer after them ends the subsection.
  EXPECT_EQ(report.Items, kClassicItems);
  EXPECT_TRUE(report.Result);
}

TEST(XRef, ATableWithoutTrailerFails) {
  std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const int64_t xref = static_cast<int64_t>(file.size());
  file += Cat("xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \nstartxref\n", Num(xref), "\n%%EOF\n");
  const TReport report = Read(file);
  EXPECT_FALSE(report.Result);
  EXPECT_EQ(report.Items, kClassicItems);
  EXPECT_TRUE(report.Trailers.empty());
  EXPECT_EQ(report.Reads, (std::vector<int64_t>{xref, -xref}));
}

TEST(XRef, ATrailerThatIsNoDictionaryFails) {
  std::string file = ClassicFile(" \n");
  file.replace(file.find("<< /Size"), 2, "[[");
  EXPECT_FALSE(Read(file).Result);
}

// An object header: white space and comments (as qpdf's tokens read them)
// before it and between its parts.
TEST(XRef, ObjectHeadersTakeCommentsForWhiteSpace) {
  struct TCase {
    std::string Text;
    bool Header;
    int32_t ObjNum;
    int32_t GenNum;
    size_t End;
  };
  const TCase cases[] = {
      {"12 0 obj\n<< >>", true, 12, 0, 8},
      {"1 0 % note\nobj\n<< >>", true, 1, 0, 14},
      {"1 % the number\r\n2 % the generation\robj", true, 1, 2, 38},
      {"% before\n7 3 obj", true, 7, 3, 16},
      {" \t\n7 3\n\nobj", true, 7, 3, 11},
      // "obj" inside the comment is no keyword.
      {"1 0 % obj\n", false, 0, 0, 0},
      {"1 % 0 obj\n", false, 0, 0, 0},
      {"1 0 (obj)", false, 0, 0, 0},
      {"10obj", false, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    const std::optional<TObjectHeader> header = ObjectHeaderAt(c.Text);
    ASSERT_EQ(header.has_value(), c.Header) << c.Text;
    if (!header) continue;
    EXPECT_EQ(header->ObjNum, c.ObjNum) << c.Text;
    EXPECT_EQ(header->GenNum, c.GenNum) << c.Text;
    EXPECT_EQ(header->End, c.End) << c.Text;
  }
}

// Two updates of one file: the older table lists 1 and 2, the newer one
// frees 1 and redefines 2; its Prev names the older table, or with
// PrevCycle itself. OlderKeys stand first in the older trailer.
std::string UpdatedFile(bool PrevCycle, int64_t* Newer = nullptr, std::string_view OlderKeys = {}) {
  std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n2 0 obj\n(old)\nendobj\n";
  const int64_t older = static_cast<int64_t>(file.size());
  file += "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000031 00000 n \n";
  file += Cat("trailer\n<< ", OlderKeys, "/Size 3 >>\nstartxref\n", Num(older), "\n%%EOF\n");
  const int64_t redefined = static_cast<int64_t>(file.size());
  file += "2 0 obj\n(new)\nendobj\n";
  const int64_t newer = static_cast<int64_t>(file.size());
  file += Cat("xref\n0 3\n0000000000 65535 f \n0000000000 00001 f \n", Ten(redefined), " 00000 n \n");
  file +=
      Cat("trailer\n<< /Size 3 /Prev ", Num(PrevCycle ? newer : older), " >>\nstartxref\n", Num(newer), "\n%%EOF\n");
  if (Newer) *Newer = newer;
  return file;
}

// A trailer is read by its tokens to its end, however long its strings run
// (words that end a trailer inside them end nothing), and the entries after
// them (Prev here) are taken; one that never closes fails the section.
TEST(XRef, TrailersAreReadToTheirEndHoweverLong) {
  struct TCase {
    const char* Name;
    std::string Title;  // the text of the title string, escapes and all
    size_t TitleBytes;  // the bytes it holds
    bool Closed;
  };
  const TCase cases[] = {
      {"short", "(short)", 5, true},
      {"past the first two kilobytes", Cat("(", std::string(2100, 'T'), ")"), 2100, true},
      {"seventy kilobytes", Cat("(", std::string(70000, 'T'), ")"), 70000, true},
      {"keywords, brackets and escapes inside",
       Cat("(", std::string(3000, 'x'), " >> startxref trailer \\) (nested) %% \\051 \\n)"), 3039, true},
      {"a hex string of three thousand bytes", Cat("<", std::string(6000, 'A'), ">"), 3000, true},
      {"never closed", Cat("(", std::string(3000, 'T'), ")"), 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t newer = 0;
    std::string file = UpdatedFile(false, &newer);
    const std::string prev = Cat("/Prev ", Num(Offset(file, "xref")));
    const size_t at = file.rfind("/Size 3 /Prev");
    file.replace(at, file.find(">>", at) + 2 - at,
                 Cat("/Size 3 /Info << /Title ", c.Title, " >> ", prev, c.Closed ? " >>" : ""));
    const TReport report = Read(file);
    EXPECT_EQ(report.Result, c.Closed);
    if (!c.Closed) {
      EXPECT_TRUE(report.Trailers.empty());
      EXPECT_EQ(report.Reads, (std::vector<int64_t>{newer, -newer}));
      continue;
    }
    // The older section after the newer one, through the Prev past the title.
    EXPECT_EQ(report.Reads, (std::vector<int64_t>{newer, Offset(file, "xref")}));
    ASSERT_EQ(report.Trailers.size(), 2u);
    TPDFStructure structure;
    const auto* trailer = dynamic_cast<const TPDFDictionary*>(structure.Decode(report.Trailers[0]));
    ASSERT_NE(trailer, nullptr);
    const auto* info = dynamic_cast<const TPDFDictionary*>(trailer->FindValueByKeyName("Info"));
    ASSERT_NE(info, nullptr);
    const auto* title = dynamic_cast<const TPDFString*>(info->FindValueByKeyName("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->AsString().size(), c.TitleBytes);
  }
}

TEST(XRef, UpdatesAreReportedNewestFirst) {
  int64_t newer = 0;
  const std::string file = UpdatedFile(false, &newer);
  const TReport report = Read(file);
  EXPECT_TRUE(report.Result);
  const int64_t redefined = Offset(file, "2 0 obj\n(new)");
  EXPECT_EQ(report.Items, (std::vector<TItem>{{2, redefined, 0, 'n'},
                                              {0, 0, 65535, 'f'},
                                              {1, 0, 1, 'f'},
                                              {1, 9, 0, 'n'},
                                              {2, 31, 0, 'n'},
                                              {0, 0, 65535, 'f'}}));
  EXPECT_EQ(report.Trailers.size(), 2u);
  EXPECT_EQ(report.Reads, (std::vector<int64_t>{newer, Offset(file, "xref")}));
}

TEST(XRef, APrevCycleEndsTheChainAsAFailure) {
  const TReport report = Read(UpdatedFile(true));
  EXPECT_FALSE(report.Result);
  // The section was read once and is not withdrawn: its own data were fine.
  EXPECT_EQ(report.Items.size(), 3u);
  EXPECT_EQ(report.Reads, std::vector<int64_t>{report.Start});
}

TEST(XRef, ALongChainOfUpdatesIsReadWithoutRecursion) {
  std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  int64_t previous = -1;
  constexpr int kUpdates = 3000;
  for (int i = 0; i < kUpdates; ++i) {
    const int64_t table = static_cast<int64_t>(file.size());
    file += "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Size 2";
    if (previous >= 0) file += Cat(" /Prev ", Num(previous));
    file += " >>\n";
    previous = table;
  }
  file += Cat("startxref\n", Num(previous), "\n%%EOF\n");
  const TReport report = Read(file);
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Reads.size(), static_cast<size_t>(kUpdates));
  EXPECT_EQ(report.Items.size(), static_cast<size_t>(kUpdates));
}

// ---------------------------------------------------- cross-reference streams

// Big-endian fields of the given widths.
std::string Row(std::initializer_list<std::pair<uint64_t, int>> Fields) {
  std::string row;
  for (const auto& [value, width] : Fields) {
    for (int i = width - 1; i >= 0; --i) row.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  return row;
}

// A file whose only section is an uncompressed stream (object 2) with the
// given keys and data.
std::string StreamFile(std::string_view Keys, std::string_view Data, int64_t* Section = nullptr) {
  std::string file = "%PDF-1.5\n1 0 obj\n<< >>\nendobj\n";
  const int64_t section = static_cast<int64_t>(file.size());
  file += Cat("2 0 obj\n<< ", Keys, " /Length ", Num(static_cast<int64_t>(Data.size())), " >>\nstream\n", Data,
              "\nendstream\nendobj\n");
  file += Cat("startxref\n", Num(section), "\n%%EOF\n");
  if (Section) *Section = section;
  return file;
}

TEST(XRef, StreamWithoutIndexNumbersFromZero) {
  const std::string data =
      Row({{0, 1}, {0, 2}, {255, 1}}) + Row({{1, 1}, {9, 2}, {0, 1}}) + Row({{1, 1}, {30, 2}, {0, 1}});
  int64_t section = 0;
  const TReport report = Read(StreamFile("/Type /XRef /Size 3 /W [1 2 1]", data, &section));
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Items, (std::vector<TItem>{{0, 0, 255, 'f'}, {1, 9, 0, 'n'}, {2, 30, 0, 'n'}}));
  ASSERT_EQ(report.Trailers.size(), 1u);
  EXPECT_NE(report.Trailers[0].find("/Type /XRef"), std::string::npos);
  EXPECT_EQ(report.Reads, std::vector<int64_t>{section});
}

TEST(XRef, StreamFieldsOfEveryWidth) {
  // Type 2 entries, a 3-byte field 01 00 00, a missing type field, an
  // 8-byte position beyond 4 GB and a type no reader knows.
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 6 /Index [5 1] /W [1 3 2]", Row({{2, 1}, {0x010000, 3}, {7, 2}}))).Items,
            (std::vector<TItem>{{5, 65536, 7, 'c'}}));
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 4 /Index [3 1] /W [0 2 0]", Row({{400, 2}}))).Items,
            (std::vector<TItem>{{3, 400, 0, 'n'}}));
  EXPECT_EQ(
      Read(StreamFile("/Type /XRef /Size 4 /Index [3 1] /W [1 8 1]", Row({{1, 1}, {5000000000ULL, 8}, {0, 1}}))).Items,
      (std::vector<TItem>{{3, 5000000000LL, 0, 'n'}}));
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 4 /Index [3 1] /W [1 2 2]", Row({{7, 1}, {12, 2}, {34, 2}}))).Items,
            (std::vector<TItem>{{3, 0, 0, ' '}}));
  // A width outside 0..8 reads nothing.
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 4 /Index [3 1] /W [1 9 1]", Row({{1, 1}, {0, 1}}))).Items,
            (std::vector<TItem>{{3, 0, 0, 'n'}}));
}

TEST(XRef, StreamIndexPairsAndTheirBounds) {
  const std::string rows =
      Row({{1, 1}, {9, 2}, {0, 1}}) + Row({{1, 1}, {20, 2}, {0, 1}}) + Row({{1, 1}, {30, 2}, {0, 1}});
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 12 /Index [1 1 10 2] /W [1 2 1]", rows)).Items,
            (std::vector<TItem>{{1, 9, 0, 'n'}, {10, 20, 0, 'n'}, {11, 30, 0, 'n'}}));
  // Index and W announce more rows than the data hold.
  const TReport more = Read(StreamFile("/Type /XRef /Size 100000 /Index [0 100000] /W [1 2 1]", rows));
  EXPECT_TRUE(more.Result);
  EXPECT_EQ(more.Items.size(), 3u);
  // Numbers stop at the largest object number.
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 3 /Index [2147483646 5] /W [1 2 1]", rows)).Items,
            (std::vector<TItem>{{2147483646, 9, 0, 'n'}, {2147483647, 20, 0, 'n'}}));
  // A subsection left out (negative numbers, or numbers past the largest)
  // still takes its rows: the next subsection reads its own.
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 12 /Index [-5 1 10 2] /W [1 2 1]", rows)).Items,
            (std::vector<TItem>{{10, 20, 0, 'n'}, {11, 30, 0, 'n'}}));
  EXPECT_EQ(Read(StreamFile("/Type /XRef /Size 12 /Index [2147483647 2 7 1] /W [1 2 1]", rows)).Items,
            (std::vector<TItem>{{2147483647, 9, 0, 'n'}, {7, 30, 0, 'n'}}));
}

TEST(XRef, RowsOfNoBytesDescribeNothing) {
  const TReport report = Read(StreamFile("/Type /XRef /Size 2147483647 /W [0 0 0]", "x"));
  EXPECT_TRUE(report.Result);
  EXPECT_TRUE(report.Items.empty());
}

TEST(XRef, StreamsThatAreNoCrossReferenceStreamsFail) {
  for (const char* keys :
       {"/Type /XRef /Size (3) /W [1 2 1]", "/Type /ObjStm /Size 3 /W [1 2 1]", "/Size 3 /W [1 2 1]"}) {
    const TReport report = Read(StreamFile(keys, Row({{1, 1}, {9, 2}, {0, 1}})));
    EXPECT_FALSE(report.Result) << keys;
    EXPECT_TRUE(report.Items.empty());
    EXPECT_TRUE(report.Trailers.empty());
  }
  // Without W no entry is read, but the section stands.
  const TReport noWidths = Read(StreamFile("/Type /XRef /Size 3", Row({{1, 1}, {9, 2}, {0, 1}})));
  EXPECT_TRUE(noWidths.Result);
  EXPECT_TRUE(noWidths.Items.empty());
  EXPECT_EQ(noWidths.Trailers.size(), 1u);
}

TEST(XRef, AStreamIsDecodedNoFurtherThanItsRows) {
  // Mebibytes of zeros that no row needs follow the rows, compressed twice;
  // under a cap below them, only a decode that stops at the rows reads them.
  const std::string rows =
      Row({{0, 1}, {0, 2}, {255, 1}}) + Row({{1, 1}, {9, 2}, {0, 1}}) + Row({{1, 1}, {30, 2}, {0, 1}});
  const folio::test::TLimitGuard limit(8 << 20);
  const TReport report = Read(StreamFile("/Type /XRef /Size 3 /W [1 2 1] /Filter [ /FlateDecode /FlateDecode ]",
                                         folio::test::ZlibCompress(folio::test::FlateWithZeroTail(rows, 16))));
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Items, (std::vector<TItem>{{0, 0, 255, 'f'}, {1, 9, 0, 'n'}, {2, 30, 0, 'n'}}));
}

TEST(XRef, RowsBeforeLongDataAreReadWhateverTheStepsExpandTo) {
  // The rows, then 300 kB that do not compress, compressed twice: the
  // first step gives far more than the rows take, and only what the
  // second reads of it is decoded.
  const std::string rows =
      Row({{0, 1}, {0, 2}, {255, 1}}) + Row({{1, 1}, {9, 2}, {0, 1}}) + Row({{1, 1}, {30, 2}, {0, 1}});
  const std::string data =
      folio::test::ZlibCompress(folio::test::ZlibCompress(rows + folio::test::RandomBytes(300000, 9)));
  const TReport report = Read(StreamFile("/Type /XRef /Size 3 /W [1 2 1] /Filter [ /FlateDecode /FlateDecode ]", data));
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Items, (std::vector<TItem>{{0, 0, 255, 'f'}, {1, 9, 0, 'n'}, {2, 30, 0, 'n'}}));
}

TEST(XRef, RowsPastTheCapOnDecodedDataFailTheSection) {
  // LZW codes that run away give as many rows as a dictionary claims; past
  // the cap, the section fails.
  const folio::test::TLimitGuard limit(1 << 20);
  int64_t section = 0;
  const TReport report =
      Read(StreamFile("/Type /XRef /Size 100000000 /W [1 2 1] /Filter [ /LZWDecode /LZWDecode /LZWDecode ]",
                      folio::test::LZWRunawayCodes({0x00, 0x7F, 0xFF}, 200), &section));
  EXPECT_FALSE(report.Result);
  EXPECT_TRUE(report.Items.empty());
  EXPECT_TRUE(report.Trailers.empty());
  EXPECT_EQ(report.Reads, (std::vector<int64_t>{section, -section}));
}

TEST(XRef, AStreamDictionaryWithoutStreamFindsNoData) {
  std::string file = "%PDF-1.5\n";
  const int64_t section = static_cast<int64_t>(file.size());
  file += "2 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 8 >> >> >>\nendobj\n";
  file += std::string(50000, ' ') + ">> >>";
  file += Cat("\nstartxref\n", Num(section), "\n%%EOF\n");
  const TReport report = Read(file);
  EXPECT_TRUE(report.Result);
  EXPECT_TRUE(report.Items.empty());
}

TEST(XRef, ALargeStreamDictionaryIsReadWhole) {
  // The dictionary outgrows the first chunk read.
  std::string keys = "/Type /XRef /Size 2 /W [1 2 1] /Pad [";
  for (int i = 0; i < 8000; ++i) keys += " 12345";
  keys += " ]";
  const TReport report = Read(StreamFile(keys, Row({{0, 1}, {0, 2}, {255, 1}}) + Row({{1, 1}, {9, 2}, {0, 1}})));
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Items, (std::vector<TItem>{{0, 0, 255, 'f'}, {1, 9, 0, 'n'}}));
}

// Where the sections of HybridFile and its object 2 start.
struct THybridPlaces {
  int64_t Older = 0, Two = 0, Hidden = 0, Newer = 0;
};

// A classic table (newer) whose hidden stream lists object 3 in the object
// stream 4 and which frees 3 itself, over an older table of object 1.
std::string HybridFile(THybridPlaces& Places) {
  std::string file = "%PDF-1.5\n1 0 obj\n<< >>\nendobj\n";
  Places.Older = static_cast<int64_t>(file.size());
  file += "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\n";
  Places.Two = static_cast<int64_t>(file.size());
  file += "2 0 obj\n<< >>\nendobj\n";
  Places.Hidden = static_cast<int64_t>(file.size());
  const std::string rows =
      Row({{2, 1}, {4, 2}, {0, 1}}) + Row({{1, 1}, {static_cast<uint64_t>(Places.Hidden), 2}, {0, 1}});
  file += Cat("5 0 obj\n<< /Type /XRef /Size 6 /Index [3 1 5 1] /W [1 2 1] /Length ",
              Num(static_cast<int64_t>(rows.size())), " >>\nstream\n", rows, "\nendstream\nendobj\n");
  Places.Newer = static_cast<int64_t>(file.size());
  file += Cat("xref\n0 1\n0000000000 65535 f \n2 2\n", Ten(Places.Two), " 00000 n \n0000000000 00000 f \n");
  file += Cat("trailer\n<< /Size 6 /XRefStm ", Num(Places.Hidden), " /Prev ", Num(Places.Older), " >>\nstartxref\n",
              Num(Places.Newer), "\n%%EOF\n");
  return file;
}

TEST(XRef, HybridSectionsReportTableThenHiddenStreamThenTheTablesFreeEntriesThenOlderSections) {
  THybridPlaces places;
  const std::string file = HybridFile(places);
  const auto [older, two, hidden, newer] = places;
  folio::TMemoryStream stream(file);
  TPDFXRefReader reader(stream);
  std::vector<TItem> items;
  std::vector<int64_t> reads;
  reader.OnXRefItem = [&](int32_t O, int64_t N, int32_t G, char T) { items.push_back({O, N, G, T}); };
  reader.OnXRefRead = [&](int64_t Pos) { reads.push_back(Pos); };
  EXPECT_FALSE(reader.Hybrid());
  EXPECT_TRUE(reader.ReadXRef(reader.FindXRefPos()));
  EXPECT_TRUE(reader.Hybrid());
  // The table's free entries after its hidden stream's entries: object 3
  // is found in its object stream.
  EXPECT_EQ(items, (std::vector<TItem>{{2, two, 0, 'n'},
                                       {3, 4, 0, 'c'},
                                       {5, hidden, 0, 'n'},
                                       {0, 0, 65535, 'f'},
                                       {3, 0, 0, 'f'},
                                       {1, 9, 0, 'n'},
                                       {0, 0, 65535, 'f'}}));
  EXPECT_EQ(reads, (std::vector<int64_t>{newer, hidden, older}));

  // The hidden stream's own Prev is not followed: the table's names the
  // older section, which is read once.
  std::string withPrev = file;
  const std::string prevKey = Cat("/Prev ", Num(older), " ");
  withPrev.insert(withPrev.find("/W [1 2 1]"), prevKey);
  const TReport prevReport = Read(withPrev, newer + static_cast<int64_t>(prevKey.size()));
  EXPECT_TRUE(prevReport.Result);
  EXPECT_EQ(prevReport.Items, items);

  // A hidden stream that names the table itself is skipped; the rest stands.
  std::string cycle = file;
  const std::string hiddenKey = Cat("/XRefStm ", Num(hidden));
  cycle.replace(cycle.find(hiddenKey), hiddenKey.size(), Cat("/XRefStm ", Num(newer)));
  const TReport report = Read(cycle);
  EXPECT_TRUE(report.Result);
  EXPECT_EQ(report.Reads, (std::vector<int64_t>{newer, older}));
  EXPECT_EQ(report.Items.size(), 5u);
}

// A trailer that does not parse whole to its ">>" (a string, an array or a
// dictionary left open, or a token the parser cannot read where a key
// stands) fails its section, wherever it stands in the chain: what it left
// open may hold its Prev, and a chain cut there would read as complete. A
// cross-reference stream's dictionary, a hybrid file's trailer and the
// dictionary of its hidden stream (without which its table is partial)
// alike.
TEST(XRef, ADictionaryThatDoesNotParseWholeFailsItsSection) {
  const std::pair<const char*, std::string> damages[] = {
      {"a string left open", "/Title (open "},
      {"an array left open", "/Kids [1 2 "},
      {"a dictionary left open", "/Info << /Title (t) "},
      {"a key that is no name", "(no key) "},
  };
  const std::string rows = Row({{0, 1}, {0, 2}, {255, 1}}) + Row({{1, 1}, {9, 2}, {0, 1}});
  THybridPlaces places;
  const std::string hybrid = HybridFile(places);
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    const auto damaged = [&Damage = damage](std::string File, size_t At) { return File.insert(At, Damage); };
    // The newer of two sections, then the older.
    const std::string updated = UpdatedFile(false);
    const TReport newer = Read(damaged(updated, updated.rfind("/Size 3")));
    EXPECT_FALSE(newer.Result);
    EXPECT_EQ(newer.Reads, (std::vector<int64_t>{newer.Start, -newer.Start}));
    const TReport older = Read(UpdatedFile(false, nullptr, damage));
    EXPECT_FALSE(older.Result);
    EXPECT_EQ(older.Reads, (std::vector<int64_t>{older.Start, Offset(updated, "xref"), -Offset(updated, "xref")}));
    const std::string stream = StreamFile("/Type /XRef /Size 2 /W [1 2 1]", rows);
    EXPECT_FALSE(Read(damaged(stream, stream.find("/Size"))).Result);
    EXPECT_FALSE(Read(damaged(hybrid, hybrid.rfind("/Size 6"))).Result);
    const TReport hidden = Read(damaged(hybrid, hybrid.find("/Size 6")));
    EXPECT_FALSE(hidden.Result);
    EXPECT_EQ(hidden.Reads, (std::vector<int64_t>{places.Newer, places.Hidden, -places.Hidden, -places.Newer}));
  }
  // The sound files read.
  EXPECT_TRUE(Read(UpdatedFile(false)).Result);
  EXPECT_TRUE(Read(StreamFile("/Type /XRef /Size 2 /W [1 2 1]", rows)).Result);
  EXPECT_TRUE(Read(hybrid).Result);
}

// ------------------------------------------------------------------ oracle

// qpdf's table: "n/g: uncompressed; offset = x" and "n/g: compressed;
// stream = s, index = i", as reader items. qpdf ends with ExitCode: 3 when
// it warned of damage.
std::map<int32_t, TItem> QpdfTable(const std::string& Path, int ExitCode = 0) {
  const auto listing = RunCommand(Cat("qpdf --show-xref ", ShellQuote(Path), " 2>/dev/null"));
  EXPECT_EQ(listing.ExitCode, ExitCode);
  std::map<int32_t, TItem> table;
  std::istringstream lines(listing.Output);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0, stream = 0, index = 0;
    long long offset = 0;
    if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &offset) == 3) {
      table[number] = {number, offset, generation, 'n'};
    } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %d, index = %d", &number, &generation, &stream,
                           &index) == 4) {
      table[number] = {number, stream, index, 'c'};
    }
  }
  return table;
}

TEST(XRef, EntriesEqualQpdfsTableForFilesOfOtherProducers) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  WriteFileBytes(dir / "page.txt", "%%Font F1 Helvetica\nBT /F1 12 Tf 72 700 Td (Hello) Tj ET\n");
  const std::string base = (dir / "base.pdf").string();
  ASSERT_EQ(RunCommand(Cat("mutool create -o ", ShellQuote(base), " ", ShellQuote((dir / "page.txt").string()), " ",
                           ShellQuote((dir / "page.txt").string())))
                .ExitCode,
            0);
  const std::vector<std::pair<std::string, std::string>> variants = {
      {"base.pdf", ""},
      {"streams.pdf", "--object-streams=generate"},
      {"linearized.pdf", "--linearize"},
      {"linearized-streams.pdf", "--linearize --object-streams=generate"}};
  for (const auto& [name, options] : variants) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    if (!options.empty()) {
      ASSERT_EQ(RunCommand(Cat("qpdf ", options, " ", ShellQuote(base), " ", ShellQuote(path))).ExitCode, 0);
    }
    const TReport report = Read(ReadFileBytes(path));
    EXPECT_TRUE(report.Result);
    // The first entry of each number counts; qpdf lists those in use.
    std::map<int32_t, TItem> ours;
    std::map<int32_t, bool> seen;
    for (const TItem& item : report.Items) {
      if (!seen.emplace(item.O, true).second) continue;
      if (item.T == 'n' || item.T == 'c') ours[item.O] = item;
    }
    EXPECT_EQ(ours, QpdfTable(path));
  }
}

// An entry line whose position is no number reads as position 0 and keeps
// its place, and so does a line that is no entry at all (an entry of no
// known type): the entries after it keep their numbers, as qpdf finds the
// objects (from a scan of the file, after it warns of the damage).
TEST(XRef, ADamagedEntryLineKeepsTheNumbersOfTheEntriesAfterIt) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  std::string file = "%PDF-1.4\n";
  std::vector<int64_t> offsets;
  for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< /Title (four) >>"}) {
    offsets.push_back(static_cast<int64_t>(file.size()));
    file += Cat(Num(static_cast<int64_t>(offsets.size())), " 0 obj\n", body, "\nendobj\n");
  }
  const int64_t xref = static_cast<int64_t>(file.size());
  file += "xref\n0 5\n0000000000 65535 f \n";
  for (const int64_t offset : offsets) file += Ten(offset) + " 00000 n \n";
  file += Cat("trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n", Num(xref), "\n%%EOF\n");
  // Where the ten digits of object 2's entry stand.
  const size_t two = static_cast<size_t>(xref) + std::string("xref\n0 5\n0000000000 65535 f \n").size() + 20;
  struct TCase {
    const char* Name;
    size_t At;
    std::string Text;
    char Type = 'n';
  };
  const TCase cases[] = {
      {"a letter for the first digit", 0, "x"},
      {"letters for every digit", 0, "xxxxxxxxxx"},
      {"a sign for the first digit", 0, "-"},
      {"a letter among the digits", 6, "x"},
      {"a line of words", 0, "garbage line here!!", ' '},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string damaged = file;
    damaged.replace(two + c.At, c.Text.size(), c.Text);
    const TReport report = Read(damaged);
    EXPECT_TRUE(report.Result);
    // The free entry of object 0 comes after the entries in use.
    EXPECT_EQ(report.Items, (std::vector<TItem>{{1, offsets[0], 0, 'n'},
                                                {2, 0, 0, c.Type},
                                                {3, offsets[2], 0, 'n'},
                                                {4, offsets[3], 0, 'n'},
                                                {0, 0, 65535, 'f'}}));
    const auto path = dir / "damaged.pdf";
    WriteFileBytes(path, damaged);
    const std::map<int32_t, TItem> theirs = QpdfTable(path.string(), 3);
    for (const int32_t number : {1, 3, 4}) {
      ASSERT_TRUE(theirs.count(number)) << number;
      EXPECT_EQ(report.Items[static_cast<size_t>(number - 1)], theirs.at(number));
    }
  }
}

}  // namespace
}  // namespace folio::pdf
