// Numbers in every form the syntax allows (a leading "+", a leading or
// trailing point, "-0") through a whole load and save, against what qpdf
// and poppler read of the same file; and damaged number tokens, which must
// not take the rest of their dictionary or array with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::HandMadePDF;
using folio::test::HandMadeStream;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::string ToolOutput(const std::string& Command) {
  const auto result = RunCommand(Command);
  EXPECT_EQ(result.ExitCode, 0) << Command;
  return result.Output;
}

// Loads In and saves the document to Out; the repair log of the load and
// the save into RepairLog when given.
void RoundTripThroughDocument(const std::filesystem::path& In, const std::filesystem::path& Out,
                              std::vector<std::string>* RepairLog = nullptr) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ReadFileBytes(In), u""), TTWKLoadResult::lrOkay);
  const std::string saved = doc.SaveToString();
  ASSERT_FALSE(saved.empty());
  WriteFileBytes(Out, saved);
  if (RepairLog) *RepairLog = doc.RepairLog();
}

// A page whose box, text position, font size and image height are written
// with a "+": after a load and save the page keeps its size, its text and
// its image, as poppler reads them in the original.
TEST(NumberForms, SignedNumbersKeepThePageItsTextAndItsImage) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdfimages");
  TTempDir dir;
  WriteFileBytes(
      dir / "in.pdf",
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count +1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 +400 300] /Resources << /Font << /F1 5 0 R >> "
                   "/XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
                   HandMadeStream("", "BT /F1 +12 Tf 20 +200 Td (Signed numbers) Tj ET q +40 0 0 40 20 20 cm /Im Do Q"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   HandMadeStream("/Type /XObject /Subtype /Image /Width +2 /Height +2 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent +8",
                                  std::string("\x00\x40\x80\xff", 4))}));
  std::vector<std::string> repairs;
  ASSERT_NO_FATAL_FAILURE(RoundTripThroughDocument(dir / "in.pdf", dir / "out.pdf", &repairs));
  EXPECT_EQ(repairs, std::vector<std::string>{});  // a sign is no damage
  folio::test::ExpectQpdfAccepts(dir / "out.pdf");
  for (const char* name : {"in.pdf", "out.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = ShellQuote((dir / name).string());
    EXPECT_EQ(folio::test::PdfinfoField(ToolOutput("pdfinfo " + path), "Page size"), "400 x 300 pts");
    EXPECT_NE(ToolOutput("pdftotext " + path + " -").find("Signed numbers"), std::string::npos);
    const std::string images = ToolOutput("pdfimages -list " + path);
    EXPECT_NE(images.find("image       2     2  gray    1   8"), std::string::npos) << images;
  }
}

// qpdf's reading of every object of Path in its QDF form (exit code 3:
// read with warnings, as a damaged token gives).
std::string QpdfReading(const std::filesystem::path& Path) {
  const std::string command = Cat("qpdf --qdf --object-streams=disable ", ShellQuote(Path.string()), " - 2>/dev/null");
  const auto result = RunCommand(command);
  EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 3) << command;
  return result.Output;
}

// Object Number of such a reading (its number in the file read).
std::string QpdfObject(const std::string& Reading, int Number) {
  const size_t at = Reading.find(Cat("%% Original object ID: ", std::to_string(Number), " 0\n"));
  if (at == std::string::npos) return {};
  return Reading.substr(at, Reading.find("endobj", at) - at);
}

// The value of its /V entry, "(none)" without one.
std::string QpdfValueOf(const std::string& Object) {
  const size_t at = Object.find("/V ");
  if (at == std::string::npos) return "(none)";
  return Object.substr(at + 3, Object.find('\n', at) - at - 3);
}

// Each form in a dictionary before another entry: qpdf's reading of the
// original, and of what our load and save wrote. A number reads as the
// same number; a damaged token (qpdf keeps it as a string) is written as
// null, or as 0 when it has no digit (a lone sign or point), the entry
// after it stays, and the load notes the repair in that object.
TEST(NumberForms, EachFormReadsAsQpdfReadsIt) {
  REQUIRE_TOOL("qpdf");
  enum class TReading { Number, DamagedNull, DamagedZero };
  struct TCase {
    const char* Form;
    TReading Reading;
    double Value;
  };
  using enum TReading;
  const TCase cases[] = {{"+.5", Number, 0.5},    {"-.5", Number, -0.5},   {"4.", Number, 4},
                         {"-0", Number, 0},       {"+2", Number, 2},       {"+-1", DamagedNull, 0},
                         {"--1", DamagedNull, 0}, {"1-2", DamagedNull, 0}, {"+0.25", Number, 0.25},
                         {"+", DamagedZero, 0},   {"-", DamagedZero, 0},   {".", DamagedZero, 0},
                         {"-.", DamagedZero, 0}};
  constexpr int kFirst = 3;  // the object of the first case
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Cases [", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    bodies[0] += Cat(std::to_string(kFirst + static_cast<int>(i)), " 0 R ");
    bodies.push_back(Cat("<< /V ", cases[i].Form, " /After 7 >>"));
  }
  bodies[0] += "] >>";
  TTempDir dir;
  WriteFileBytes(dir / "in.pdf", HandMadePDF(bodies, "/Damaged --1"));
  std::vector<std::string> repairs;
  ASSERT_NO_FATAL_FAILURE(RoundTripThroughDocument(dir / "in.pdf", dir / "out.pdf", &repairs));
  folio::test::ExpectQpdfAccepts(dir / "out.pdf");
  EXPECT_NE(std::find(repairs.begin(), repairs.end(),
                      "trailer: 1 damaged number token(s) such as \"+-1\" or a lone sign read as null or 0"),
            repairs.end())
      << testing::PrintToString(repairs);
  const std::string original = QpdfReading(dir / "in.pdf"), written = QpdfReading(dir / "out.pdf");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Form);
    const int number = kFirst + static_cast<int>(i);
    const std::string theirs = QpdfValueOf(QpdfObject(original, number));
    const std::string ours = QpdfValueOf(QpdfObject(written, number));
    EXPECT_NE(QpdfObject(written, number).find("/After 7"), std::string::npos);
    const std::string note = Cat("object ", std::to_string(number), ": 1 damaged number token");
    const bool noted =
        std::any_of(repairs.begin(), repairs.end(), [&](const std::string& line) { return line.starts_with(note); });
    EXPECT_EQ(noted, c.Reading != Number) << testing::PrintToString(repairs);
    if (c.Reading == DamagedNull) {
      EXPECT_EQ(theirs.front(), '(') << "qpdf keeps the damaged token as a string: " << theirs;
      // Written as null, which qpdf reads as no entry.
      EXPECT_EQ(ours, "(none)");
      EXPECT_NE(ReadFileBytes(dir / "out.pdf").find(Cat(std::to_string(number), " 0 obj\n<<\n/V null\n/After 7\n")),
                std::string::npos);
    } else if (c.Reading == DamagedZero) {
      EXPECT_EQ(theirs.front(), '(') << "qpdf keeps the damaged token as a string: " << theirs;
      EXPECT_EQ(ours, "0");
    } else {
      char* end = nullptr;
      const double theirValue = std::strtod(theirs.c_str(), &end);
      ASSERT_EQ(*end, '\0') << theirs;
      EXPECT_EQ(theirValue, c.Value);
      EXPECT_EQ(std::strtod(ours.c_str(), nullptr), theirValue) << ours;
    }
  }
}

// A damaged number is noted in the repair log wherever it stands: in the
// trailer a table names, in one a rebuild finds by scanning (a trailer
// dictionary or a cross-reference stream's), and in an object when it is
// read. Reading it leniently rebuilds nothing: the document is repaired
// only when the rebuild ran, before and after its objects are read.
TEST(NumberForms, DamagedNumbersAreNotedWithoutMarkingTheDocumentRepaired) {
  const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [] /Count 0 /Damaged --1 >>"};
  const std::string table = HandMadePDF(bodies, "/X --1");
  // Without the table and its start, the file is rebuilt by scanning.
  std::string scanned = table;
  scanned.erase(scanned.find("xref\n"), scanned.find("trailer\n") - scanned.find("xref\n"));
  scanned.erase(scanned.find("startxref\n"));
  // The dictionary of a cross-reference stream the scan finds is the trailer.
  std::string stream =
      HandMadePDF({bodies[0], bodies[1], HandMadeStream("/Type /XRef /Size 4 /Root 1 0 R /W [ 1 1 0 ] /X +-1", "")});
  stream.erase(stream.find("xref\n"));
  struct TCase {
    const char* Name;
    std::string Source;
    bool Rebuilt;
  };
  const TCase cases[] = {{"table", table, false}, {"scanned", scanned, true}, {"stream", stream, true}};
  const std::string trailerNote = "trailer: 1 damaged number token(s) such as \"+-1\" or a lone sign read as null or 0";
  const auto has = [](const std::vector<std::string>& Log, const std::string& Start) {
    return std::any_of(Log.begin(), Log.end(), [&](const std::string& line) { return line.starts_with(Start); });
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(c.Source, u""), TTWKLoadResult::lrOkay);
    EXPECT_TRUE(has(doc.RepairLog(), trailerNote)) << testing::PrintToString(doc.RepairLog());
    EXPECT_EQ(doc.Repaired(), c.Rebuilt);
    EXPECT_EQ(has(doc.RepairLog(), "object table rebuilt by scanning"), c.Rebuilt);
    doc.CheckObjects();
    EXPECT_TRUE(has(doc.RepairLog(), "object 2: 1 damaged number token")) << testing::PrintToString(doc.RepairLog());
    EXPECT_EQ(doc.Repaired(), c.Rebuilt);
  }
}

}  // namespace
}  // namespace folio::pdf
