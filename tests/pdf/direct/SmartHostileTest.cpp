// Damaged and hostile files through the direct-access document: chains of
// field parents deeper than any stack, counts held as objects of their own,
// and updates written more than once. Each ends with a sound answer and a
// file that poppler, qpdf and mutool read as it was meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pdf/direct/SmartDocument.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFIndRef;
using folio::pdf::TSmartPDFDocument;
using folio::pdf::TSmartPDFWriter;
using folio::pdf::TTarnwickStringList;

std::string HostileRewritten(TSmartPDFDocument& Doc) {
  folio::TMemoryStream bytes;
  TSmartPDFWriter writer(bytes);
  RewriteSmartDocument(Doc, writer);
  return bytes.DataString();
}

// The change list as an update section, appended to Old.
std::string HostileUpdated(TSmartPDFDocument& Doc, const std::string& Old) {
  folio::TMemoryStream update;
  TSmartPDFWriter writer(update);
  TPDFDictionary* trailer = Doc.WriteNewObjects(writer);
  writer.AddTrailer(*trailer, static_cast<int64_t>(Old.size()), false);
  return Old + update.DataString();
}

// The page widths poppler reads, in page order.
std::string HostileWidths(const std::filesystem::path& Pdf) {
  const std::string info = RunCommand(Cat("pdfinfo -f 1 -l 99 ", Quoted(Pdf))).Output;
  static const std::regex kSize(R"(Page +\d+ size: +(\S+) x)");
  std::string widths;
  for (std::sregex_iterator it(info.begin(), info.end(), kSize), end; it != end; ++it) widths += (*it)[1].str() + " ";
  return widths;
}

TEST(SmartHostile, AFieldUnderEightyThousandParentsIsNamedByItsNearestLevels) {
  // Fields 5 to 80004, each the parent of the next; the last one, a
  // signature field, is the form's only top-level entry.
  constexpr int kFields = 80000;
  constexpr int kLeaf = 4 + kFields;
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                     Cat("<< /Fields [", std::to_string(kLeaf), " 0 R] >>")};
  for (int i = 0; i < kFields; ++i) {
    std::string body = Cat("<< /T (f", std::to_string(i), ")");
    if (i > 0) body += Cat(" /Parent ", std::to_string(4 + i), " 0 R");
    if (i == kFields - 1) body += " /FT /Sig";
    bodies.push_back(body + " >>");
  }
  TDocOver over(HandMadePDF(bodies));
  TSmartPDFDocument& doc = over.Doc();
  // The 64 levels nearest to the field make its name.
  std::u16string expected;
  for (int i = kFields - 64; i < kFields; ++i) {
    expected += (expected.empty() ? u"f" : u".f") + folio::NativePathToWide(std::to_string(i));
  }
  const TPDFIndRef* leaf = doc.FindFieldByName(expected);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->ObjNum, kLeaf);
  EXPECT_EQ(doc.GetFieldName(leaf), expected);
  TTarnwickStringList signatures;
  doc.GetSignatures(signatures);
  ASSERT_EQ(signatures.Count(), 1);
  EXPECT_EQ(signatures.GetString(0), folio::WidePathToNative(expected));
  EXPECT_TRUE(doc.HasSignatureField(expected));
  TTarnwickStringList blank;
  over.Link.Info()->GetBlankSignatureNames(blank);
  ASSERT_EQ(blank.Count(), 2);
  EXPECT_EQ(blank.GetString(1), folio::WidePathToNative(expected));
}

// Counts held as objects of their own are changed where they are, and the
// written file carries the new values in both ways of writing.
TEST(SmartHostile, PageOperationsChangeCountsHeldAsObjects) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  // Pages 101 and 102 wide under the node 3, page 103 under the root; the
  // root's Count is object 7 and the node's object 8.
  const std::string file =
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 7 0 R >>",
                   "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 8 0 R >>",
                   "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 101 300] >>",
                   "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 102 300] >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 103 300] >>", "3", "2"});
  struct TCase {
    const char* Name;
    void (*Operation)(TSmartPDFDocument& Doc);
    int Pages;
    const char* Widths;
  };
  const TCase cases[] = {
      {"hide page 1", [](TSmartPDFDocument& Doc) { Doc.HidePage(Doc.FindPage(1)); }, 2, "102 103 "},
      {"move page 1 after page 3",
       [](TSmartPDFDocument& Doc) {
         TPDFIndRef* first = Doc.FindPage(1);
         ASSERT_TRUE(Doc.MovePage(first, Doc.FindPage(3), false));
       },
       3, "102 103 101 "},
      {"capture page 2", [](TSmartPDFDocument& Doc) { ASSERT_NE(Doc.CapturePage(Doc.FindPage(2), 0), nullptr); }, 2,
       "101 103 "},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocOver over(file);
    TSmartPDFDocument& doc = over.Doc();
    c.Operation(doc);
    EXPECT_EQ(doc.PageCount(), c.Pages);
    WriteFileBytes(dir / "rewritten.pdf", HostileRewritten(doc));
    WriteFileBytes(dir / "updated.pdf", HostileUpdated(doc, file));
    for (const char* name : {"rewritten.pdf", "updated.pdf"}) {
      SCOPED_TRACE(name);
      ExpectPageTreeHolds(dir / name, c.Pages);
      EXPECT_EQ(HostileWidths(dir / name), c.Widths);
    }
  }
}

// An update written again (after a failed append, say) writes the same
// objects, and reading through the document afterwards gives plain values:
// objects of object streams are enciphered as copies for their own keys.
TEST(SmartHostile, AnUpdateWrittenTwiceEnciphersOnce) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Encrypted.empty());
  int packed = 0;
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    SCOPED_TRACE(fixture.Name);
    const std::string file = ReadFileBytes(fixture.Path);
    TDocOver over(file, u"user");
    ASSERT_TRUE(over.Link.Okay());
    TSmartPDFDocument& doc = over.Doc();
    ASSERT_NE(doc.InfoRef(), nullptr);
    // Only an information dictionary kept in an object stream meets this.
    if (!doc.Reader().IsCompact(doc.InfoRef()->ObjNum)) continue;
    ++packed;
    doc.SetInformation("Title", u"Written twice");
    (void)HostileUpdated(doc, file);
    const std::string updated = HostileUpdated(doc, file);
    EXPECT_EQ(doc.GetInformation("Title"), u"Written twice");
    TTempDir dir;
    WriteFileBytes(dir / "updated.pdf", updated);
    ExpectQpdfAccepts(dir / "updated.pdf", "user");
    const std::string clear = RunCommand(Cat("qpdf --password=user --decrypt --qdf --object-streams=disable ",
                                             Quoted(dir / "updated.pdf"), " -"))
                                  .Output;
    EXPECT_NE(clear.find("/Title (Written twice)"), std::string::npos);
  }
  EXPECT_GT(packed, 0);
}

}  // namespace
}  // namespace folio::test
