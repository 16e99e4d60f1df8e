// The damaged-file scan: which object headers it finds and where, the last
// trailer's text, and a file too large for one read. qpdf's table of an
// intact file is the oracle for the headers found.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/Rebuild.h"
#include "pdf/core/Structure.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Runs the damaged-file scanner over byte strings and compares what it reports. Scan loads the
// bytes into an analyser, and the tests then ask that analyser for its object list, its trailer or
// its log. Headers turns the object list into THeader values, so one comparison covers numbers,
// generations, offsets, count and order. Small inputs carry hand-written expectations, while for
// generated PDFs QpdfHeaders builds the expected list in the same form.
struct THeader {
  int32_t ObjNum;
  int32_t GenNum;
  int64_t Location;
  // Location takes part in equality, so the right object at the wrong offset still fails.
  bool operator==(const THeader&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in THeader's namespace; a
// mismatch then prints as "12 0 @9" instead of raw bytes.
std::ostream& operator<<(std::ostream& Out, const THeader& Header) {
  return Out << Header.ObjNum << " " << Header.GenNum << " @" << Header.Location;
}

// Keeps the analyser's own index order, and valid indexes run from 0 to ObjectCount() - 1.
std::vector<THeader> Headers(const TTWKRawAnalyser& Analyser) {
  std::vector<THeader> headers;
  for (int32_t i = 0; i < Analyser.ObjectCount(); ++i) {
    headers.push_back({Analyser.GetObjNum(i), Analyser.GetGenNum(i), Analyser.GetLocation(i)});
  }
  return headers;
}

// The stream is gone when this returns, so every getter a test calls runs without the source bytes
// at hand.
TTWKRawAnalyser Scan(const std::string& Bytes) {
  folio::TMemoryStream stream(Bytes);
  TTWKRawAnalyser analyser;
  analyser.LoadFromStream(stream);
  return analyser;
}

struct THeaderCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only characters
  // GoogleTest accepts there.
  const char* Name;
  std::string Bytes;
  // Empty when the bytes hold nothing that counts as a header.
  std::vector<THeader> Expected;
};

class RebuildHeaders : public testing::TestWithParam<THeaderCase> {};

TEST_P(RebuildHeaders, FindsTheHeadersOfTheForm) { EXPECT_EQ(Headers(Scan(GetParam().Bytes)), GetParam().Expected); }

// Offsets follow from the 9 bytes of "%PDF-1.4" and its line feed. In TwoUpdatesOfOneObject the
// first object takes 8 + 4 + 7 = 19 bytes, so the second starts at 28, and both are listed. The
// 47-byte limit counts back from the "o" to the line feed before the number: with 42 blanks the
// "o" is at 55 and the line feed at 8, exactly 47 back; 44 blanks put it 49 back and the header is
// missed. A number too big for 32 bits reads as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildHeaders,
    testing::Values(
        THeaderCase{"AfterALineFeed", "%PDF-1.4\n12 0 obj\n<< >>\nendobj\n", {{12, 0, 9}}},
        THeaderCase{"DirectlyAfterADictionary", "%PDF-1.4\n<< >>12 0 obj\n<< >>\nendobj\n", {}},
        THeaderCase{
            "BlanksAndLineBreaksBetweenItsParts", "%PDF-1.4\n12  \r\n 3 \n\n\tobj\n<< >>\nendobj\n", {{12, 3, 9}}},
        THeaderCase{"MoreThan47BytesOfWhiteSpace", std::string("%PDF-1.4\n12 0") + std::string(44, ' ') + "obj\n", {}},
        THeaderCase{"Exactly47BytesBack", std::string("%PDF-1.4\n12 0") + std::string(42, ' ') + "obj\n", {{12, 0, 9}}},
        THeaderCase{"AtTheVeryStart", "1 0 obj\n<< >>\nendobj\n", {{1, 0, 0}}},
        THeaderCase{"EndObjIsNoHeader", "%PDF-1.4\n endobj 4 endobj\n", {}},
        THeaderCase{"CutAfterTheO", "%PDF-1.4\n12 0 ob", {}},
        THeaderCase{"NumbersBeyond32Bits", "%PDF-1.4\n99999999999 7 obj\n", {{-1, 7, 9}}},
        THeaderCase{"TwoUpdatesOfOneObject",
                    "%PDF-1.4\n5 0 obj\n(a)\nendobj\n5 0 obj\n(b)\nendobj\n",
                    {{5, 0, 9}, {5, 0, 28}}}),
    [](const testing::TestParamInfo<THeaderCase>& Info) { return std::string(Info.param.Name); });

TEST(Rebuild, HeadersAcrossReadBlocksAreFound) {
  // Headers whose "obj" straddles the scan's block boundary, or whose
  // number lies in the block before it.
  constexpr size_t kBlock = 1 << 20;
  // With the "o" at kBlock - 3 the keyword just fits in the first block; the next two positions
  // split it after "ob" and after "o". From kBlock on it lies wholly in the second block, with its
  // number still in the first, until kBlock + 30 puts the entire header past the boundary.
  for (size_t oAt : {kBlock - 3, kBlock - 2, kBlock - 1, kBlock, kBlock + 1, kBlock + 30}) {
    SCOPED_TRACE(oAt);
    // The filler has no "o", digit or white space, so the planted header is the sole candidate.
    std::string bytes(kBlock + 100, 'x');
    const std::string header = "\n77 0 obj";
    // The header's first digit follows its line feed.
    const size_t start = oAt - (header.find('o') - 1);
    bytes.replace(start - 1, header.size(), header);
    ASSERT_EQ(bytes[oAt], 'o');
    EXPECT_EQ(Headers(Scan(bytes)), (std::vector<THeader>{{77, 0, static_cast<int64_t>(start)}}));
  }
}

// The one object has number 3, generation 1 and offset 9, all nonzero, so a zero cannot be its
// data returned by mistake.
TEST(Rebuild, OutOfRangeIndexesReadZero) {
  const TTWKRawAnalyser analyser = Scan("%PDF-1.4\n3 1 obj\n");
  ASSERT_EQ(analyser.ObjectCount(), 1);
  EXPECT_EQ(analyser.GetObjNum(1), 0);
  EXPECT_EQ(analyser.GetGenNum(-1), 0);
  EXPECT_EQ(analyser.GetLocation(5), 0);
}

// The three "o" characters stand in "obj", "(o)" and "endobj"; only the first begins an "obj"
// token, since the one in "endobj" is not counted.
TEST(Rebuild, TheLogCountsCandidatesAndHeaders) {
  const TTWKRawAnalyser analyser = Scan("%PDF-1.4\n3 1 obj\n(o)\nendobj\n");
  EXPECT_EQ(analyser.Debug(),
            "3 \"o\" characters in the file\r\nObject (3 1 obj) found at 9\r\n1 \"obj\" tokens in the file\r\n");
}

// The first header line is 11 bytes long, which puts the second header at 9 + 11 = 20.
TEST(Rebuild, TheLogGivesTheNumbersNotTheirDigits) {
  const TTWKRawAnalyser analyser = Scan("%PDF-1.4\n007 00 obj\n99999999999 0 obj\n");
  EXPECT_NE(analyser.Debug().find("Object (7 0 obj) found at 9\r\n"), std::string::npos) << analyser.Debug();
  EXPECT_NE(analyser.Debug().find("Object (-1 0 obj) found at 20\r\n"), std::string::npos) << analyser.Debug();
}

TEST(Rebuild, TheLastTrailerIsTakenWholeEvenWhenLeftOpen) {
  const std::string body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  struct TCase {
    std::string Tail;
    std::string Parsed;  // the dictionary the parser makes of the text; empty for no text
  };
  // Where two trailers occur the later one counts. No text is expected without the keyword, with
  // nothing after it, or when a single "<" follows instead of a dictionary.
  const std::vector<TCase> cases = {
      {"trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n", "<<\n/Size 2\n/Root 1 0 R\n>>\n"},
      {"trailer << /Size 1 >>\ntrailer\n<</Size 2/Root 1 0 R>>startxref", "<<\n/Size 2\n/Root 1 0 R\n>>\n"},
      // A nested dictionary stays whole.
      {"trailer\n<< /Size 2 /Info << /Title (a) >> /Root 1 0 R >>\n",
       "<<\n/Size 2\n/Info <<\n/Title (a)\n>>\n/Root 1 0 R\n>>\n"},
      // One left open ends at startxref (or the end of the file).
      {"trailer\n<< /Size 2 /Root 1 0 R\nstartxref\n9\n%%EOF\n", "<<\n/Size 2\n/Root 1 0 R\n>>\n"},
      {"trailer\n<< /Size 2 /Root 1 0 R", "<<\n/Size 2\n/Root 1 0 R\n>>\n"},
      // However long it runs.
      {std::string("trailer\n") + std::string(3000, ' ') + "<< /Size 2 " + std::string(3000, ' ') + "/Root 1 0 R >>",
       "<<\n/Size 2\n/Root 1 0 R\n>>\n"},
      {"trailer\n<< /Size 2 /Info << /Title (" + std::string(70000, 'T') + ") >> /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",
       "<<\n/Size 2\n/Info <<\n/Title (" + std::string(70000, 'T') + ")\n>>\n/Root 1 0 R\n>>\n"},
      {"startxref\n9\n%%EOF\n", ""},
      {"trailer", ""},
      {"trailer\n<2F53697A6520323E>\nstartxref\n9\n%%EOF\n", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tail.substr(0, 40));
    const TTWKRawAnalyser analyser = Scan(body + c.Tail);
    if (c.Parsed.empty()) {
      EXPECT_EQ(analyser.Trailer(), "");
      continue;
    }
    TPDFStructure s;
    // Comparing the parsed form leaves out differences in white space and lets a dictionary left
    // open match its closed equivalent.
    const TPDFObject* trailer = s.Decode(analyser.Trailer());
    ASSERT_NE(trailer, nullptr);
    EXPECT_EQ(trailer->Output(), c.Parsed);
    // The position is that of the keyword, not of the dictionary. The body is 30 bytes, so the
    // second case, whose first trailer line takes 22, expects 52.
    EXPECT_EQ(analyser.TrailerPos(),
              static_cast<int64_t>(body.size() + (body + c.Tail).substr(body.size()).rfind("trailer")));
  }
}

// qpdf's offsets of the objects of an intact file.
std::vector<THeader> QpdfHeaders(const std::string& Path) {
  const auto listing = RunCommand(std::string("qpdf --show-xref ") + ShellQuote(Path));
  // An ASSERT would not compile here, because it returns void from a function that returns a
  // value.
  EXPECT_EQ(listing.ExitCode, 0);
  // Keyed by offset, so the list comes out in file order, whereas qpdf lists by object number.
  std::map<int64_t, THeader> byOffset;
  std::istringstream lines(listing.Output);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0;
    long long offset = 0;
    // Requiring all three fields drops lines of another form, such as entries for objects inside
    // object streams, which have no header of their own.
    if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &offset) == 3) {
      byOffset[offset] = {number, generation, offset};
    }
  }
  std::vector<THeader> headers;
  for (const auto& [offset, header] : byOffset) headers.push_back(header);
  return headers;
}

TEST(Rebuild, FindsEveryObjectQpdfListsAtItsOffset) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  WriteFileBytes(dir / "a.txt", "%%Font F1 Helvetica\nBT /F1 12 Tf 72 700 Td (one) Tj ET\n");
  WriteFileBytes(dir / "b.txt", "%%Font F2 Courier\nBT /F2 12 Tf 72 700 Td (two) Tj ET\n");
  const std::string base = (dir / "base.pdf").string();
  ASSERT_EQ(RunCommand(std::string("mutool create -o ") + ShellQuote(base) + " " +
                       ShellQuote((dir / "a.txt").string()) + " " + ShellQuote((dir / "b.txt").string()))
                .ExitCode,
            0);
  // qpdf's QDF form writes every object plainly and on its own lines.
  const std::string qdf = (dir / "qdf.pdf").string();
  // Objects packed into object streams would have no "n g obj" header for the scan to find.
  ASSERT_EQ(RunCommand(std::string("qpdf --qdf --object-streams=disable ") + ShellQuote(base) + " " + ShellQuote(qdf))
                .ExitCode,
            0);
  for (const std::string& path : {base, qdf}) {
    SCOPED_TRACE(path);
    const TTWKRawAnalyser analyser = Scan(ReadFileBytes(path));
    // Equality works both ways: a missed object fails, and so does a false header picked up from
    // stream data.
    EXPECT_EQ(Headers(analyser), QpdfHeaders(path));
    EXPECT_NE(analyser.Trailer().find("/Root"), std::string::npos);
  }
}

}  // namespace
}  // namespace folio::pdf
