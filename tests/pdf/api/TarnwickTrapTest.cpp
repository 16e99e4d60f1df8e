// Faults raised deep inside facade operations: each operation fails with its
// own result and last-error code, and the facade stays usable.
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "platform/Stream.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// A stream whose every access fails the way a broken device does.
class TFailingStream : public folio::TStream {
public:
  // Each override throws instead of returning a short count or an error value, so the fault
  // reaches the facade as an exception from whichever stream call an operation happens to make
  // first, a Seek as well as a Read or Write.
  int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
  int64_t Write(const void*, int64_t) override { throw std::runtime_error("device gone"); }
  int64_t Seek(int64_t, folio::TSeekOrigin) override { throw std::runtime_error("device gone"); }
  void SetSize(int64_t) override { throw std::runtime_error("device gone"); }
};

class FacadeTrap : public FacadeTest {
protected:
  // The random source is set through a free function, outside the facade object. The encrypt case
  // takes its throwing source out itself, but an exception leaving Encrypt would skip that line;
  // the destructor still runs then, so later tests do not inherit the throwing source.
  ~FacadeTrap() override { folio::SetRandomSourceForTesting(nullptr); }
};

// One row of the fault table: Operation runs on the fixture's facade and must return Result, after
// which the last-error code must be Code.
struct TFaultCase {
  const char* Name;
  std::function<int32_t(TTarnwick&)> Operation;
  int32_t Result;
  int32_t Code;
};

TEST_F(FacadeTrap, AFaultInsideAnOperationGivesItsFailureResultAndCode) {
  TFailingStream failing;
  const int32_t aes256 = 3;
  // The cases share one facade and run in this order, so each also starts from whatever the fault
  // before it left. The save expects teNone right after a load that ended in teInputUnreadable,
  // which shows that an old code does not linger. The lambdas hold the stream by reference, so it
  // is declared before the table and outlives it.
  const TFaultCase cases[] = {
      {"load from a failing stream", [&](TTarnwick& P) { return P.LoadFromStream(failing, u""); }, 0,
       teInputUnreadable},
      {"save to a failing stream", [&](TTarnwick& P) { return P.SaveToStream(failing); }, 0, teNone},
      {"image from a failing stream", [&](TTarnwick& P) { return P.AddImageFromStream(failing, 0); }, 0, teNone},
      {"encrypt without random bytes",
       [&](TTarnwick& P) {
         folio::SetRandomSourceForTesting([](void*, size_t) { throw std::runtime_error("no entropy"); });
         const int32_t result = P.Encrypt(u"owner", u"user", aes256, P.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1));
         // The result is kept in a local so that the throwing source is gone before the lambda
         // returns; the SaveToString check in the loop then runs without it.
         folio::SetRandomSourceForTesting(nullptr);
         return result;
       },
       0, teEncryptionFailed},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Counted before the operation, because a failed load could otherwise leave an extra document
    // unnoticed.
    const int32_t documents = Pdf.DocumentCount();
    EXPECT_EQ(c.Operation(Pdf), c.Result);
    // Read directly after the operation, before the other facade calls below have a chance to
    // change the code.
    EXPECT_EQ(Pdf.LastErrorCode(), c.Code);
    // Nothing half-made stays behind, and the facade goes on working.
    EXPECT_EQ(Pdf.DocumentCount(), documents);
    EXPECT_EQ(Pdf.EncryptionAlgorithm(), 0);
    EXPECT_FALSE(Pdf.SaveToString().empty());
  }
}

// Files on which the engine raises while the facade reads or adds to them.
enum class TFaultFile { NoNumberLeft, DamagedStream, PageTreeLoop, DeadObjectStream, WrongKey };

// One page drawing Helvetica text, its content in object 5.
std::vector<std::pair<int, std::string>> OnePageObjects(const std::string& Content) {
  // The pairs stand in number order from 1, so object n is at index n - 1; the looping page tree
  // relies on this when it replaces object 2 through index 1. Content becomes the whole body of
  // object 5, so a caller can pass a sound or a damaged stream.
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> "
           "/Contents 5 0 R >>"},
          {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {5, Content}};
}

// The page above with its font, an annotation and the information
// dictionary packed in an object stream whose Flate data do not inflate,
// listed by a cross-reference stream.
std::string DeadObjectStreamFile() {
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  // Row n describes object n, starting with the free entry 0. A row holds type, then offset and
  // generation for type 1, or object stream number and index within it for type 2.
  std::vector<std::array<int64_t, 3>> rows = {{0, 0, 65535}};
  // The row goes in before the body, so it records where the object starts and the row count gives
  // its number. The header is 15 bytes long, so the first call stores {1, 15, 0} and writes "1 0
  // obj".
  const auto add = [&](const std::string& Body) {
    rows.push_back({1, static_cast<int64_t>(file.size()), 0});
    file += std::to_string(rows.size() - 1) + " 0 obj\n" + Body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R /Annots [6 0 R] >>");
  // A packed object gets a row but no bytes in the file. The row must be pushed at this point, so
  // that the next add numbers its object 5, as the page's /Contents expects.
  rows.push_back({2, 8, 0});  // 4: the font
  add(HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Packed) Tj ET"));
  rows.push_back({2, 8, 1});  // 6: the annotation
  rows.push_back({2, 8, 2});  // 7: the information
  // This becomes object 8, the number the three type 2 rows already name; adding an object earlier
  // would break those references.
  add(HandMadeStream("/Type /ObjStm /N 3 /First 12 /Filter /FlateDecode", "these bytes are not zlib data at all"));
  // The cross-reference stream lists itself, so its row must exist before the data are built,
  // which is why add is not used. It is the tenth row, matching /Size 10.
  rows.push_back({1, static_cast<int64_t>(file.size()), 0});
  const std::string data = folio::test::XRefStreamRows(rows);
  return file + "9 0 obj\n" + HandMadeStream("/Type /XRef /Size 10 /W [1 4 2] /Root 1 0 R /Info 7 0 R", data) +
         "\nendobj\nstartxref\n" + std::to_string(rows.back()[1]) + "\n%%EOF\n";
}

std::string FaultFileBytes(TFaultFile Kind, const TTempDir& Dir) {
  const std::string text = HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Sound) Tj ET");
  switch (Kind) {
    case TFaultFile::NoNumberLeft: {
      auto objects = OnePageObjects(text);
      // The trailer's /Size is one more than the highest number: 2147483647 here, the largest
      // 32-bit signed value. Any operation that needs a new object therefore has no number to give
      // it.
      objects.push_back({2147483646, "<< /Note (the last number a file may use) >>"});
      return folio::test::NumberedPDF(objects);
    }
    case TFaultFile::DamagedStream:
      // The two header bytes pass zlib's check (0x789C is 30876, or 31 * 996), so the fault comes
      // only once inflating has begun.
      return folio::test::NumberedPDF(
          OnePageObjects(HandMadeStream("/Filter /FlateDecode", "\x78\x9C damaged after its zlib header")));
    case TFaultFile::PageTreeLoop: {
      auto objects = OnePageObjects(text);
      // Node 6 lists both its parent 2 and itself as kids, so the tree loops in two ways while
      // page 3 is its only real page.
      objects[1].second = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
      objects.push_back({6, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 6 0 R] /Count 2 >>"});
      return folio::test::NumberedPDF(objects);
    }
    case TFaultFile::DeadObjectStream:
      return DeadObjectStreamFile();
    case TFaultFile::WrongKey: {
      const std::filesystem::path plain = Dir / "plain.pdf", locked = Dir / "locked.pdf";
      WriteFileBytes(plain, folio::test::NumberedPDF(OnePageObjects(text)));
      // The file opens with "user" or "owner", so neither the empty password of the first load nor
      // the probes' "wrong" fits.
      RunOk(Shell({"qpdf --encrypt user owner 128 --use-aes=y --", Quoted(plain), Quoted(locked)}));
      return ReadFileBytes(locked);
    }
  }
  return {};
}

// Each call on such a file answers as the facade answers a failure (the
// page count of a looping tree: the one page it holds), no exception leaves
// it and the facade goes on answering.
TEST_F(FacadeTrap, EngineFaultsInAFileAnswerFailuresThroughEveryCall) {
  REQUIRE_TOOL("qpdf");
  using F = TFaultFile;
  struct TProbe {
    const char* Name;
    TFaultFile File;
    // Returns true when the call gave its own failure answer: 0, an empty result, or at most 1 for
    // page counts. Path serves the calls that take a file by name; the others ignore it.
    std::function<bool(TTarnwick&, const std::u16string& Path)> AnswersFailure;
  };
  const std::vector<TProbe> probes = {
      {"AddStandardFont", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.AddStandardFont(4) == 0; }},
      {"AddImageFromString", F::NoNumberLeft,
       [](TTarnwick& P, auto&) { return P.AddImageFromString("P5 1 1 255 x", 0) == 0; }},
      {"NewFormField", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.NewFormField(u"f", 1) == 0; }},
      {"NewOptionalContentGroup", F::NoNumberLeft,
       [](TTarnwick& P, auto&) { return P.NewOptionalContentGroup(u"g") == 0; }},
      {"AddGlobalJavaScript", F::NoNumberLeft,
       [](TTarnwick& P, auto&) { return P.AddGlobalJavaScript(u"p", u"x") == 0; }},
      {"NewContentStream", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.NewContentStream() == 0; }},
      {"CapturePage", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.CapturePage(1) == 0; }},
      {"Encrypt", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.Encrypt(u"o", u"u", 1, 0) == 0; }},
      {"EmbedFile", F::NoNumberLeft,
       [](TTarnwick& P, const std::u16string& Path) { return P.EmbedFile(u"t", Path, u"") == 0; }},
      {"DrawTableRows", F::NoNumberLeft,
       [](TTarnwick& P, auto&) { return P.DrawTableRows(P.CreateTable(2, 2), 1, 1, 50, 1, 2) == 0; }},
      {"NormalizePage", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.NormalizePage(0) == 0; }},
      {"MergeDocument", F::NoNumberLeft,
       [](TTarnwick& P, auto&) {
         // The id is taken while the loaded file is still the selected document, before
         // NewDocument adds another.
         const TTarnwickID d = P.SelectedDocument();
         P.NewDocument();
         return P.MergeDocument(d) == 0;
       }},
      {"SetPageThumbnail", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.SetPageThumbnail() == 0; }},
      {"AddCJKFont", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.AddCJKFont(1) == 0; }},
      {"NewChildFormField", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.NewChildFormField(1, u"c", 1) == 0; }},
      {"DrawImage", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.DrawImage(1, 1, 10, 10) == 0; }},
      {"SaveToString", F::NoNumberLeft, [](TTarnwick& P, auto&) { return P.SaveToString().empty(); }},
      {"GetPageText", F::DamagedStream, [](TTarnwick& P, auto&) { return P.GetPageText(0).empty(); }},
      {"FindImages", F::DamagedStream, [](TTarnwick& P, auto&) { return P.FindImages() == 0; }},
      {"ExtractFilePageText", F::DamagedStream,
       [](TTarnwick& P, const std::u16string& Path) { return P.ExtractFilePageText(Path, u"", 1, 0).empty(); }},
      {"PageCount", F::PageTreeLoop, [](TTarnwick& P, auto&) { return P.PageCount() <= 1; }},
      {"SelectPage", F::PageTreeLoop, [](TTarnwick& P, auto&) { return P.SelectPage(2) == 0; }},
      {"DeletePages", F::PageTreeLoop, [](TTarnwick& P, auto&) { return P.DeletePages(2, 1) == 0; }},
      {"DAGetPageCount", F::PageTreeLoop,
       [](TTarnwick& P, const std::u16string& Path) { return P.DAGetPageCount(P.DAOpenFile(Path, u"")) <= 1; }},
      {"GetInformation", F::DeadObjectStream, [](TTarnwick& P, auto&) { return P.GetInformation(1).empty(); }},
      {"FindFonts", F::DeadObjectStream, [](TTarnwick& P, auto&) { return P.FindFonts() == 0; }},
      {"GetPageText", F::DeadObjectStream, [](TTarnwick& P, auto&) { return P.GetPageText(0).empty(); }},
      {"DAOpenFile", F::WrongKey,
       [](TTarnwick& P, const std::u16string& Path) { return P.DAOpenFile(Path, u"wrong") == 0; }},
      {"ExtractFilePageText", F::WrongKey,
       [](TTarnwick& P, const std::u16string& Path) { return P.ExtractFilePageText(Path, u"wrong", 1, 0).empty(); }},
      {"GetFileMetadata", F::WrongKey,
       [](TTarnwick& P, const std::u16string& Path) { return P.GetFileMetadata(Path, u"wrong").empty(); }},
      {"AnalyseFile", F::WrongKey,
       [](TTarnwick& P, const std::u16string& Path) { return P.AnalyseFile(Path, u"wrong") == 0; }},
  };
  for (const TProbe& probe : probes) {
    SCOPED_TRACE(probe.Name);
    // A new facade for each probe keeps one fault from colouring the next, and it is destroyed
    // before the following round rewrites fault.pdf.
    TTarnwick facade;
    const std::filesystem::path path = Dir / "fault.pdf";
    WriteFileBytes(path, FaultFileBytes(probe.File, Dir));
    // The result is not checked, since the WrongKey file is not expected to open with an empty
    // password; its probes open the path themselves.
    facade.LoadFromFile(Wide(path), u"");
    // Starts as false, so a probe that throws fails the check below as well.
    bool failed = false;
    EXPECT_NO_THROW(failed = probe.AnswersFailure(facade, Wide(path)));
    EXPECT_TRUE(failed);
    EXPECT_GE(facade.PageCount(), 1);
  }
}

}  // namespace
}  // namespace folio::pdf::test
