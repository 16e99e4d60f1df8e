#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/direct/SmartReader.h"
#include "pdf/direct/SmartSecurity.h"
#include "platform/WideFileStream.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFArray;
using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFObject;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFString;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TSmartPDFInfo;
using folio::pdf::TSmartPDFReader;

// A file of Header, the bodies numbered from First and a classic table
// whose subsection starts at TableStart, with Trailer inside << >>.
std::string FileOf(const std::string& Header, const std::vector<std::string>& Bodies, const std::string& Trailer,
                   int TableStart = 0) {
  std::string file = Cat(Header, "\n");
  std::vector<size_t> offsets;
  for (size_t i = 0; i < Bodies.size(); ++i) {
    offsets.push_back(file.size());
    file += Cat(std::to_string(i + 1), " 0 obj\n", Bodies[i], "\nendobj\n");
  }
  const size_t xref = file.size();
  file += Cat("xref\n", std::to_string(TableStart), " ", std::to_string(Bodies.size() + 1), "\n0000000000 65535 f \n");
  for (const size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    file += entry;
  }
  return Cat(file, "trailer\n<< ", Trailer, " >>\nstartxref\n", std::to_string(xref), "\n%%EOF\n");
}

std::string OutputOf(const TPDFObject* Obj) { return Obj ? Obj->Output() : "nil"; }

TEST(SmartReaderTest, HeadersGiveVersionPositionOrBadHeader) {
  struct TCase {
    std::string Header;
    TSmartPDFErrorCode Code;
    std::string Version;
    int32_t Position;
  };
  const TCase cases[] = {
      {"%PDF-1.4", TSmartPDFErrorCode::ecNone, "1.4", 1},
      {"junk %PDF-1.7", TSmartPDFErrorCode::ecNone, "1.7", 6},
      {"%!PS-Adobe-3.0 PDF-1.4", TSmartPDFErrorCode::ecNone, "1.4", 0},
      {"%PDF-1.4.2", TSmartPDFErrorCode::ecBadHeader, "", 1},
      {"%PDX-1.4", TSmartPDFErrorCode::ecBadHeader, "", 0},
  };
  for (const TCase& c : cases) {
    TReaderOver file(FileOf(c.Header, {"<< /Type /Catalog >>"}, "/Size 2 /Root 1 0 R"));
    EXPECT_EQ(file.Reader.ErrorCode(), c.Code) << c.Header;
    EXPECT_EQ(file.Reader.Version(), c.Version) << c.Header;
    EXPECT_EQ(file.Reader.HeaderPosition(), c.Position) << c.Header;
  }
}

TEST(SmartReaderTest, AnIncrementalUpdateWinsAndAnObjectEndsWithItsTokens) {
  std::string file = FileOf("%PDF-1.4", {"<< /Type /Catalog >>", "(two)", "(old three)"}, "/Size 4 /Root 1 0 R");
  const size_t firstXRef = file.rfind("startxref\n") + 10;
  const std::string prev = file.substr(firstXRef, file.find('\n', firstXRef) - firstXRef);
  const size_t three = file.size();
  file += "3 0 obj\n(new three)\nendobj\n";
  const size_t xref = file.size();
  char entry[24];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", three);
  file += Cat("xref\n3 1\n", entry, "trailer\n<< /Size 4 /Root 1 0 R /Prev ", prev, " >>\nstartxref\n",
              std::to_string(xref), "\n%%EOF\n");
  TReaderOver over(file);
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_EQ(OutputOf(over.Reader.GetCachedObject(3)), "(new three)");
  EXPECT_EQ(over.Reader.GetObjectPosition(3), static_cast<int64_t>(three));
  // Object 2's text ends with its "endobj".
  EXPECT_EQ(over.Reader.GetObjectSource(2), "\n(two)\nendobj");
  ASSERT_NE(over.Reader.PreviousTrailer(), nullptr);
  EXPECT_EQ(over.Reader.ObjectCount(), 3);
}

TEST(SmartReaderTest, ATableNumberedOneTooHighIsMovedDown) {
  TReaderOver over(FileOf("%PDF-1.4", {"<< /Type /Catalog >>", "(two)", "(three)"}, "/Size 4 /Root 1 0 R", 1));
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_EQ(over.Reader.ObjectCount(), 3);
  EXPECT_EQ(OutputOf(over.Reader.GetCachedObject(1)), Written("<</Type/Catalog>>"));
  EXPECT_EQ(OutputOf(over.Reader.GetCachedObject(3)), "(three)");
}

TEST(SmartReaderTest, AnUnfilledSlotGivesNil) {
  std::string file = HandMadePDF({"<< /Type /Catalog >>", "(two)", "(three)"});
  // Object 2's entry becomes a gap: two subsections around it.
  const size_t table = file.find("xref\n0 4\n");
  const size_t entries = table + 9;
  file.replace(table, 9, "xref\n0 2\n");
  file.replace(entries + 40, 20, "3 1\n");
  // Offsets after the table are unchanged: only the table shrank.
  const size_t start = file.rfind("startxref\n") + 10;
  file.replace(start, file.find('\n', start) - start, std::to_string(table));
  TReaderOver over(file);
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_EQ(over.Reader.GetCachedObject(2), nullptr);
  EXPECT_EQ(OutputOf(over.Reader.GetCachedObject(3)), "(three)");
  EXPECT_EQ(over.Reader.GetObjectPosition(0), -1);
  EXPECT_EQ(over.Reader.GetObjectPosition(4), -1);
}

// A stream's data as qpdf reads them: exactly Length bytes where the
// word "endstream" follows them (past white space and comments), else up
// to the first "endstream" or "endobj" after their start; never a plain
// dictionary, never bytes of the dictionary.
TEST(SmartReaderTest, StreamDataAreReadAsQpdfReadsThem) {
  struct TCase {
    std::string Text;
    bool Stream;
    int64_t Start;
    int64_t Length;
  };
  const std::string padded = Cat("ABC", std::string(17, ' '), "\nendstream");
  const TCase cases[] = {
      // Length 10 over twelve letters and a line feed: 13.
      {" << /Length 10 >>\nstream\nABCDEFGHIJKL\nendstream\n", true, 26, 13},
      {" << /Length 12 >>\nstream\r\nABCDEFGHIJKL\nendstream\n", true, 27, 12},
      {" << /Length 12 >>\nstream \nABCDEFGHIJKL endstream\n", true, 27, 12},
      // White space of any length and comments before "endstream".
      {" << /Length 3 >>\nstream\n" + padded, true, 25, 3},
      {" << /Length 3 >>\nstream\nABC\n% a note\nendstream", true, 25, 3},
      // Too long, a negative Length (0), a real number, a name, none: up to
      // the first "endstream" or "endobj", the line end before it kept.
      {" << /Length 900 >>\nstream\nABC\nendstream\n", true, 27, 4},
      {" << /Length -5 >>\nstream\nABCDEFGHIJKL\nendstream\n", true, 26, 13},
      {" << /Length 3.0 >>\nstream\nABC\r\nendstream", true, 27, 5},
      {" << /Length /Name >>\nstream\nABCDEFGHIJKL\nendstream", true, 29, 13},
      {" << >>\nstream\nABC\nendobj", true, 15, 4},
      {" << /Length 3 >>\nstream\nABCDEFGHIJKL\nendobj", true, 25, 13},
      // The word ends them wherever it stands, but only as a word.
      {" << /Length 4 >>\nstream\nA(endstream)BC\nendstream", true, 25, 2},
      {" << /Length 4 >>\nstream\nAendstreamX endobjY\nendstream", true, 25, 20},
      // A string holding "endstream" in the dictionary is no end of the data.
      {" << /Note (endstream) /Length 100 >>\nstream\nABC\nendstream", true, 45, 4},
      // Nothing ends them: no data.
      {" << /Length 3 >>\nstream\nABCDEFGHIJKL\n", true, 25, 0},
      // No line end after the keyword: the data start after its blanks.
      {" << /Length 3 >>\nstream  ABC\nendstream", true, 26, 3},
      {" << /Length 3 >>\nstream\x0c\rABC\nendstream", true, 26, 3},
      {" << /Length 3 >>\n% note\nstream\nABC\nendstream", true, 32, 3},
      // No stream: another word after the dictionary, or no dictionary.
      {" << /Length 3 >>\nstreamX\nABCDEFGHIJKL\nendstream", false, 0, 0},
      {" << /Length 3 >> junk stream\nABC\nendstream", false, 0, 0},
      {" [ 1 2 ]\nstream\nABCDEFGHIJKL\nendstream", false, 0, 0},
  };
  TReaderOver over(HandMadePDF({"<< /Type /Catalog >>"}));
  for (const TCase& c : cases) {
    int64_t start = -1;
    int64_t length = -1;
    EXPECT_EQ(over.Reader.IsStream(c.Text, start, length), c.Stream) << c.Text;
    EXPECT_EQ(start, c.Start) << c.Text;
    EXPECT_EQ(length, c.Length) << c.Text;
  }
}

// A stream of megabytes is read whole to its Length, whatever its data
// hold: here an embedded PDF, whose own "endstream" and "endobj" come first.
TEST(SmartReaderTest, AStreamOfMegabytesKeepsDataThatHoldEndstreamAndEndobj) {
  const std::string data = Cat("%PDF-1.4\n1 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj\n",
                               std::string(3 << 20, 'A'), "\nTAIL\n");
  const std::string length = std::to_string(data.size());
  for (const std::string& entry : {length, std::string("5 0 R")}) {
    SCOPED_TRACE(entry);
    TReaderOver over(FileOf("%PDF-1.4",
                            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                             "<< /Type /EmbeddedFile /Length " + entry + " >>\nstream\n" + data + "\nendstream",
                             "<< /Note (after) >>", length},
                            "/Size 6 /Root 1 0 R"));
    TPDFStructure scratch;
    const auto* stream = dynamic_cast<TPDFStream*>(over.Reader.GetObject(3, &scratch));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data().size(), data.size());
    EXPECT_TRUE(stream->Data() == data);
    EXPECT_EQ(OutputOf(over.Reader.GetObject(4, &scratch)), Written("<< /Note (after) >>"));
  }
}

TEST(SmartReaderTest, TheCacheHoldsOneHundredObjectsFirstInFirstOut) {
  std::vector<std::string> bodies{"<< /Type /Catalog >>"};
  for (int i = 2; i <= 101; ++i) bodies.push_back(Cat("(object ", std::to_string(i), ")"));
  TReaderOver over(HandMadePDF(bodies));
  TSmartPDFReader& reader = over.Reader;
  TPDFObject* first = reader.GetCachedObject(1);
  for (int i = 2; i <= 100; ++i) reader.GetCachedObject(i);
  EXPECT_EQ(reader.GetCachedObject(1), first);
  reader.GetCachedObject(101);
  TPDFObject* again = reader.GetCachedObject(1);
  EXPECT_NE(again, first);
  EXPECT_EQ(OutputOf(again), OutputOf(first));
  // A caller's structure is never cached.
  TPDFStructure mine;
  EXPECT_EQ(reader.GetObject(5, &mine)->Owner(), &mine);
}

// Each object stream of an encrypted file is deciphered (through the
// security layer's hook) and decoded once: the stream kept holds the plain
// data qpdf decodes, without filters, and every object in it, read twice,
// once after the cache has let the stream go, reads as qpdf reads it.
TEST(SmartReaderTest, AnObjectStreamIsDecipheredAndDecodedOnce) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("gs");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  int files = 0;
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    // AES-128 and AES-256 with object streams.
    if (fixture.Name != "r4aes" && fixture.Name != "r6") continue;
    SCOPED_TRACE(fixture.Name);
    ++files;
    auto over = ReaderOfFile(fixture.Path);
    TSmartPDFReader& reader = over->Reader;
    ASSERT_EQ(reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    TSmartPDFInfo info(reader, fixture.User, false);
    ASSERT_TRUE(info.GetCrypt().PasswordAccepted());
    const folio::pdf::TObjStreamDecryptEvent decipher = reader.OnObjStreamDecrypt;
    ASSERT_TRUE(decipher);
    std::map<int32_t, int> deciphered;
    reader.OnObjStreamDecrypt = [&](int32_t ObjNum, TPDFStream* Stream) {
      ++deciphered[ObjNum];
      decipher(ObjNum, Stream);
    };
    std::map<int32_t, std::string> expected;
    std::set<int32_t> objectStreams;
    for (int32_t number = 1; number <= reader.ObjectCount(); ++number) {
      if (!reader.IsCompact(number)) continue;
      objectStreams.insert(static_cast<int32_t>(reader.Entry(number)->N));
      TPDFStructure scratch;
      expected[number] = KeyOrdered(scratch.Decode(
          RunCommand(Cat("qpdf --password=user --show-object=", std::to_string(number), " ", Quoted(fixture.Path)))
              .Output));
    }
    ASSERT_GT(expected.size(), 3u);
    for (int round = 0; round < 2; ++round) {
      for (const auto& [number, text] : expected) {
        TPDFStructure scratch;
        EXPECT_EQ(KeyOrdered(reader.GetObject(number, &scratch)), text) << "object " << number << ", round " << round;
      }
      if (round == 0) {
        // The cache still holds the streams the reader kept.
        for (const int32_t number : objectStreams) {
          const auto* kept = dynamic_cast<const TPDFStream*>(reader.GetCachedObject(number));
          ASSERT_NE(kept, nullptr) << number;
          EXPECT_EQ(kept->Dictionary()->FindValueByKeyName("Filter"), nullptr) << number;
          EXPECT_EQ(std::string(kept->Data()),
                    RunCommand(Cat("qpdf --password=user --show-object=", std::to_string(number),
                                   " --filtered-stream-data ", Quoted(fixture.Path)))
                        .Output)
              << number;
        }
      }
      // A hundred requests of a number without an object push everything
      // out of the cache.
      for (int i = 0; i < TSmartPDFReader::kObjectCacheSize; ++i) reader.GetCachedObject(reader.ObjectCount() + 1);
    }
    std::map<int32_t, int> once;
    for (const int32_t number : objectStreams) once[number] = 1;
    EXPECT_EQ(deciphered, once);
  }
  EXPECT_EQ(files, 2);
}

TEST(SmartReaderTest, FixTrailerRenewsTheSecondIdentifierOrAddsTwoEqualOnes) {
  {
    TReaderOver over(HandMadePDF({"<< /Type /Catalog >>"}, "/ID [<0102> <0304>]"));
    TPDFStructure& s = over.Reader.ReaderStructure();
    over.Reader.TrailerDict()->Add("Prev", s.NewNumeric(9));
    over.Reader.TrailerDict()->Add("XRefStm", s.NewNumeric(7));
    bool fired = false;
    over.Reader.OnIDChange = [&](folio::pdf::TObject*) { fired = true; };
    over.Reader.FixTrailer();
    TPDFDictionary* trailer = over.Reader.TrailerDict();
    const auto* ids = dynamic_cast<TPDFArray*>(trailer->FindValueByKeyName("ID"));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(static_cast<TPDFString*>(ids->Items[0])->AsString(), "\x01\x02");
    EXPECT_EQ(static_cast<TPDFString*>(ids->Items[1])->AsString().size(), 16u);
    EXPECT_FALSE(fired);
    EXPECT_EQ(trailer->FindValueByKeyName("Prev"), nullptr);
    EXPECT_EQ(trailer->FindValueByKeyName("XRefStm"), nullptr);
    EXPECT_EQ(trailer->IntValue("Size"), 2);
  }
  TReaderOver over(HandMadePDF({"<< /Type /Catalog >>"}));
  bool fired = false;
  over.Reader.OnIDChange = [&](folio::pdf::TObject*) { fired = true; };
  over.Reader.FixTrailer();
  const auto* ids = dynamic_cast<TPDFArray*>(over.Reader.TrailerDict()->FindValueByKeyName("ID"));
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->Count(), 2);
  const std::string first = static_cast<TPDFString*>(ids->Items[0])->AsString();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(static_cast<TPDFString*>(ids->Items[1])->AsString(), first);
  EXPECT_TRUE(fired);
}

// qpdf's word on every object: its text parsed and written by our
// serialiser, its raw and filtered stream data, and its xref entry.
TEST(SmartReaderTest, EveryObjectAgreesWithQpdf) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("img2pdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TTempDir dir;
  const std::regex entryLine(
      R"((\d+)/(\d+): (uncompressed; offset = (\d+)|compressed; stream = (\d+), index = (\d+)))");
  for (const TDirectFixture& fixture : fixtures.Plain) {
    // The object streams hold Ghostscript's objects: its own file adds nothing.
    if (fixture.Name == "gs") continue;
    const std::string file = ShellQuote(fixture.Path.string());
    auto over = ReaderOfFile(fixture.Path);
    TSmartPDFReader& reader = over->Reader;
    ASSERT_EQ(reader.ErrorCode(), TSmartPDFErrorCode::ecNone) << fixture.Name;
    const std::string xref = RunCommand("qpdf --show-xref " + file).Output;
    int checked = 0;
    for (std::sregex_iterator it(xref.begin(), xref.end(), entryLine), end; it != end; ++it) {
      const int32_t number = std::stoi((*it)[1]);
      // pdfTeX's 140 small objects, one qpdf run each: a quarter of them.
      if (fixture.Name == "latex" && number % 4 != 0) continue;
      const std::string where = Cat(fixture.Name, " object ", std::to_string(number));
      if ((*it)[4].matched) {
        EXPECT_FALSE(reader.IsCompact(number)) << where;
        EXPECT_EQ(reader.GetObjectPosition(number), std::stoll((*it)[4])) << where;
        EXPECT_EQ(reader.GetGenNum(number), std::stoi((*it)[2])) << where;
      } else {
        ASSERT_TRUE(reader.IsCompact(number)) << where;
        EXPECT_EQ(reader.Entry(number)->N, std::stoll((*it)[5])) << where;
        EXPECT_EQ(reader.Entry(number)->G, std::stoi((*it)[6])) << where;
      }
      TPDFStructure scratch;
      TPDFObject* ours = reader.GetObject(number, &scratch);
      ASSERT_NE(ours, nullptr) << where;
      const std::string shown = RunCommand(Cat("qpdf --show-object=", std::to_string(number), " ", file)).Output;
      // A stream is shown as "Object is stream.  Dictionary:" and its dictionary.
      const size_t dictionary = shown.find("Dictionary:");
      const std::string theirs =
          KeyOrdered(scratch.Decode(dictionary == std::string::npos ? shown : shown.substr(dictionary + 11)));
      if (ours->SpyType == 'S') {
        auto* stream = static_cast<TPDFStream*>(ours);
        const std::string type = stream->Dictionary()->DictType();
        // qpdf shows a cross-reference stream's dictionary as it reads it.
        if (type != "XRef") {
          EXPECT_EQ(KeyOrdered(stream->Dictionary()), theirs) << where;
        }
        const auto raw = dir / "raw";
        RunCommand(Cat("qpdf --show-object=", std::to_string(number), " --raw-stream-data ", file, " > ",
                       ShellQuote(raw.string())));
        EXPECT_EQ(std::string(stream->Data()), ReadFileBytes(raw)) << where;
        const TRunResult filtered = RunCommand(Cat("qpdf --show-object=", std::to_string(number),
                                                   " --filtered-stream-data ", file, " > ", ShellQuote(raw.string())));
        std::string decoded;
        // Image codecs are the image layer's: qpdf decodes JPEG here, we do not.
        const std::string filters = stream->Dictionary()->StringValue("Filter");
        if (filtered.ExitCode == 0 && type != "XRef" && type != "ObjStm" && filters.find("DCT") == std::string::npos) {
          EXPECT_TRUE(stream->TryGetDecodedStream(decoded)) << where;
          EXPECT_EQ(decoded, ReadFileBytes(raw)) << where;
        }
      } else {
        EXPECT_EQ(KeyOrdered(ours), theirs) << where;
      }
      ++checked;
    }
    EXPECT_GT(checked, 3) << fixture.Name;
  }
}

// Ranges of sizes beyond 32 bits: an object placed past 4 GiB in a sparse file.
TEST(SmartReaderTest, ObjectsPastFourGibibytesRead) {
  TTempDir dir;
  const auto path = dir / "sparse.pdf";
  const int64_t far = (int64_t{5} << 30) + 123;
  {
    std::ofstream out(path, std::ios::binary);
    const std::string head = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    out << head;
    out.seekp(far);
    const std::string body = "2 0 obj\n(far away)\nendobj\n";
    out << body;
    char entries[64];
    std::snprintf(entries, sizeof entries, "%010d 00000 n \n%010lld 00000 n \n", 9, static_cast<long long>(far));
    out << "xref\n0 3\n0000000000 65535 f \n"
        << entries << "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n"
        << far + static_cast<int64_t>(body.size()) << "\n%%EOF\n";
  }
  folio::TWideFileStream stream(folio::NativePathToWide(path.string()), folio::fmOpenRead);
  TSmartPDFReader reader(stream);
  ASSERT_EQ(reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_EQ(reader.GetObjectPosition(2), far);
  EXPECT_EQ(OutputOf(reader.GetCachedObject(2)), "(far away)");
  EXPECT_EQ(OutputOf(reader.GetCachedObject(1)), Written("<</Type/Catalog>>"));
}

// A file with a cross-reference stream of rows (type, field 2, field 3),
// widths 1 4 2, for objects 0 to Rows.size() - 1; the stream itself is
// the last object.
std::string XRefStreamFile(const std::vector<std::string>& Bodies,
                           const std::vector<std::tuple<int, int64_t, int>>& CompactRows) {
  std::string file = "%PDF-1.5\n";
  std::vector<std::tuple<int, int64_t, int>> rows{{0, 0, 65535}};
  for (size_t i = 0; i < Bodies.size(); ++i) {
    rows.emplace_back(1, static_cast<int64_t>(file.size()), 0);
    file += Cat(std::to_string(i + 1), " 0 obj\n", Bodies[i], "\nendobj\n");
  }
  for (const auto& row : CompactRows) rows.push_back(row);
  const int32_t self = static_cast<int32_t>(rows.size());
  rows.emplace_back(1, static_cast<int64_t>(file.size()), 0);
  const std::string data = XRefStreamRowBytes(rows);
  const size_t start = file.size();
  file += Cat(std::to_string(self), " 0 obj\n<< /Type /XRef /Size ", std::to_string(self + 1),
              " /W [1 4 2] /Root 1 0 R /Length ", std::to_string(data.size()), " >>\nstream\n", data,
              "\nendstream\nendobj\nstartxref\n", std::to_string(start), "\n%%EOF\n");
  return file;
}

// Reads every object; what must hold is only that it ends.
void ReadEverything(TSmartPDFReader& Reader) {
  for (int32_t n = 1; n <= Reader.ObjectCount(); ++n) {
    TPDFStructure scratch;
    Reader.GetObject(n, &scratch);
    Reader.GetCachedObject(n);
  }
  Reader.FixTrailer();
}

TEST(SmartReaderTest, HostileFilesGiveBadTrailerOrNil) {
  {
    // A huge object number in a table.
    std::string file = HandMadePDF({"<< /Type /Catalog >>"});
    file.insert(file.find("trailer"), "9000000 1\n0000000009 00000 n \n");
    TReaderOver over(file);
    EXPECT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecBadTrailer);
  }
  {
    // A Prev that points at its own section.
    std::string file = HandMadePDF({"<< /Type /Catalog >>"});
    const size_t start = file.rfind("startxref\n") + 10;
    const std::string self = file.substr(start, file.find('\n', start) - start);
    file.insert(file.find(" >>\nstartxref"), " /Prev " + self);
    TReaderOver over(file);
    ReadEverything(over.Reader);
    EXPECT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecBadTrailer);
  }
  {
    // A Length that refers to its own object, and one to the other.
    TReaderOver over(
        HandMadePDF({"<< /Type /Catalog >>", "<< /Length 2 0 R >>\nstream\nABC\nendstream",
                     "<< /Length 4 0 R >>\nstream\nABC\nendstream", "<< /Length 3 0 R >>\nstream\nABC\nendstream"}));
    ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    ReadEverything(over.Reader);
    // None gives a number: each stream's data run to its "endstream".
    for (int32_t number = 2; number <= 4; ++number) {
      const auto* stream = dynamic_cast<const TPDFStream*>(over.Reader.GetCachedObject(number));
      ASSERT_NE(stream, nullptr) << number;
      EXPECT_EQ(stream->Data(), "ABC\n") << number;
    }
  }
  {
    // Object streams: one holding itself, one whose N and First run past
    // its data, one held in another object stream.
    TReaderOver over(XRefStreamFile(
        {"<< /Type /Catalog >>", "<< /Type /ObjStm /N 900000 /First 99999 /Length 7 >>\nstream\n1 0 (a)\nendstream",
         "<< /Type /ObjStm /N 1 /First 4 /Length 7 >>\nstream\n5 0 (a)\nendstream"},
        {{2, 4, 0}, {2, 2, 0}, {2, 3, 0}, {2, 6, 0}}));
    ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    ReadEverything(over.Reader);
    EXPECT_EQ(over.Reader.GetCachedObject(4), nullptr);
    EXPECT_EQ(over.Reader.GetCachedObject(5), nullptr);
    EXPECT_EQ(over.Reader.GetCachedObject(6), nullptr);
    EXPECT_EQ(over.Reader.GetCachedObject(7), nullptr);
  }
}

// A stream that counts the reads made of it.
class TCountedReads : public folio::TMemoryStream {
public:
  using folio::TMemoryStream::TMemoryStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return folio::TMemoryStream::Read(Buffer, Count);
  }
  int64_t Reads = 0;
};

// Rows of a cross-reference stream that all name one header: that header's
// number reads its object and every other number none, found so at its
// first read (one pass over the file's tokens for all of them) and then
// remembered, so that the file is read a bounded number of times however
// many rows it has, and asked again for a number costs no read. qpdf reads
// the same.
TEST(SmartReaderTest, RowsThatAllNameOneHeaderCostOnePassOverTheFile) {
  REQUIRE_TOOL("qpdf");
  constexpr int kRows = 200000;
  // Object 1's header stands after "%PDF-1.5" and its line end.
  const std::vector<std::tuple<int, int64_t, int>> rows(kRows, {1, 9, 0});
  const std::string bytes =
      XRefStreamFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, rows);
  TCountedReads stream(bytes);
  TSmartPDFReader reader(stream);
  ASSERT_EQ(reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  ASSERT_EQ(reader.ObjectCount(), kRows + 3);
  const int64_t opened = stream.Reads;
  int found = 0;
  for (int32_t n = 1; n <= reader.ObjectCount(); ++n) {
    TPDFStructure scratch;
    if (reader.GetObject(n, &scratch)) ++found;
  }
  // The catalog, its page tree and the cross-reference stream.
  EXPECT_EQ(found, 3);
  EXPECT_LT(stream.Reads - opened, 100);
  const int64_t first = stream.Reads;
  for (int32_t n = 3; n <= kRows + 2; ++n) {
    EXPECT_TRUE(reader.CannotBeRead(n)) << n;
    ASSERT_EQ(reader.GetCachedObject(n), nullptr);
  }
  EXPECT_EQ(stream.Reads, first);
  EXPECT_FALSE(reader.CannotBeRead(1));
  TTempDir dir;
  const auto path = dir / "rows.pdf";
  WriteFileBytes(path, bytes);
  const auto shown = [&](int Number) {
    return RunCommand(Cat("qpdf --show-object=", std::to_string(Number), " ", Quoted(path), " 2>/dev/null")).Output;
  };
  TPDFStructure scratch;
  EXPECT_EQ(KeyOrdered(reader.GetObject(1, &scratch)), KeyOrdered(scratch.Decode(shown(1))));
  EXPECT_EQ(shown(1000), "null\n");
}

// The slot table grows with the entries read, whatever the trailers say
// of its size: an update that kept a stale Size, or a trailer without one.
TEST(SmartReaderTest, TrailersWithoutASizeOrWithAStaleOneRead) {
  const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "(third)"};
  for (const char* trailer : {"/Root 1 0 R", "/Size 2 /Root 1 0 R", "/Size (4) /Root 1 0 R"}) {
    SCOPED_TRACE(trailer);
    TReaderOver over(FileOf("%PDF-1.4", bodies, trailer));
    ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    EXPECT_EQ(over.Reader.ObjectCount(), 3);
    EXPECT_EQ(OutputOf(over.Reader.GetCachedObject(3)), "(third)");
    // A rewrite's trailer counts every slot.
    over.Reader.FixTrailer();
    EXPECT_EQ(OutputOf(over.Reader.TrailerDict()->FindValueByKeyName("Size")), "4");
  }
}

TEST(SmartReaderTest, CutFilesNeverCrash) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  for (const char* name : {"objstm", "linearized"}) {
    const std::string whole = ReadFileBytes(fixtures.PlainPath(name));
    int bad = 0;
    for (size_t length = 0; length < whole.size(); length += 53) {
      TReaderOver over(whole.substr(0, length));
      if (over.Reader.ErrorCode() != TSmartPDFErrorCode::ecNone) ++bad;
      ReadEverything(over.Reader);
    }
    EXPECT_GT(bad, 0) << name;
  }
}

}  // namespace
}  // namespace folio::test
