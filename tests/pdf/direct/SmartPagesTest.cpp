// The direct-access document's page operations, captured pages, signature
// fields and change-list writing on small trees whose every object is known:
// inherited boxes, rotation and resources, leaf nodes emptied, pages moved
// between nodes, content read decoded and as stored, fingerprints, capture
// names, the update trailer, and the page count of trees that list pages
// twice, directly or without Type. Results are read back through qpdf and
// poppler where a file is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Flate.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartRender.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFArray;
using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFDimension;
using folio::pdf::TPDFIndRef;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFDocument;
using folio::pdf::TSmartPDFWriter;
using folio::pdf::TTarnwickStringList;
namespace fs = std::filesystem;

// The page content of object 9, stored compressed.
const std::string& OpsCompressedContent() {
  static const std::string bytes = folio::pdf::FlateCompressString("BT /F1 30 Tf 50 50 Td (Second) Tj ET");
  return bytes;
}

// Two pages: page 1 (object 4) alone under the node 3, whose parent, the
// root 2, passes down MediaBox [0 0 595 842], Rotate 90 and the resources
// 8; page 2 (object 7) under the root with the box written the wrong way
// round and one Flate content stream.
std::string OpsTree() {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 595 842] /Rotate 90 "
                      "/Resources 8 0 R >>",
                      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 3 0 R /Contents [5 0 R 6 0 R] >>",
                      "<< /Length 1 >>\nstream\nq\nendstream", "<< /Length 1 >>\nstream\nQ\nendstream",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /CropBox [100 800 0 0] /Contents 9 0 R >>",
                      "<< /Font << /F1 10 0 R >> >>",
                      Cat("<< /Length ", std::to_string(OpsCompressedContent().size()),
                          " /Filter /FlateDecode >>\nstream\n", OpsCompressedContent(), "\nendstream"),
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::string OpsRewritten(TSmartPDFDocument& Doc) {
  folio::TMemoryStream bytes;
  TSmartPDFWriter writer(bytes);
  RewriteSmartDocument(Doc, writer);
  return bytes.DataString();
}

std::string OpsEntry(TSmartPDFDocument& Doc, int32_t Number, const char* Key) {
  const auto* dict = dynamic_cast<TPDFDictionary*>(Doc.GetObject(Number));
  const auto* value = dict ? dict->FindValueByKeyName(Key) : nullptr;
  return value ? value->Output() : std::string("(none)");
}

// A page tree of Levels nodes below the root, each listing its one kid
// twice, over one page: its root's Count claims 2^Levels pages. The nodes
// below the root carry NodeType; a root listing its kid once claims one.
std::string DoubledKidsTree(int Levels, std::string_view NodeType = "/Type /Pages ", bool RootListsOnce = false) {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 0; level <= Levels; ++level) {
    const int number = 2 + level;
    const std::string parent = level == 0 ? "" : Cat("/Parent ", std::to_string(number - 1), " 0 R ");
    const std::string kid = Cat(std::to_string(number + 1), " 0 R");
    const bool once = level == 0 && RootListsOnce;
    bodies.push_back(Cat("<< ", level == 0 ? "/Type /Pages " : NodeType, parent, "/Kids [", kid, once ? "" : " ",
                         once ? "" : kid, "] /Count ", once ? "1" : std::to_string(int64_t{1} << (Levels + 1 - level)),
                         " >>"));
  }
  bodies.push_back(Cat("<< /Type /Page /Parent ", std::to_string(Levels + 2), " 0 R /MediaBox [0 0 200 200] >>"));
  return HandMadePDF(bodies);
}

// The page count of a file opened for direct access counts the pages as
// qpdf's walk of the tree lists them, whatever the Count entries say: a
// page listed twice counts twice, a page given directly in Kids or without
// Type counts, a node without Type counts its kids. Each node is counted
// once, so a tree that lists its kid twice at each of 30 levels answers
// 2^30 (as its root's Count says, which is what qpdf shows) at once. Page n
// found by DAFindPage is the n-th of them.
TEST(SmartPages, ThePageCountCountsThePagesAsTheTreeListsThem) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto page = [](int Width, std::string_view Parent = "2") {
    return Cat("<< /Type /Page /Parent ", Parent, " 0 R /MediaBox [0 0 ", std::to_string(Width), " 200] >>");
  };
  struct TCase {
    const char* Name;
    std::string File;
    int32_t Pages;
    // The widths of the pages DAFindPage finds, 0 where it finds none.
    std::vector<int> Widths;
  };
  const TCase cases[] = {
      {"a page listed twice",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
                    page(100), page(200)}),
       3,
       {100, 100, 200}},
      {"a page without Type",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                    "<< /Parent 2 0 R /MediaBox [0 0 100 200] >>", page(200)}),
       2,
       {100, 200}},
      {"pages given directly in Kids",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 100 200] >> 3 0 R "
                    "<< /Type /Page /MediaBox [0 0 300 200] >>] /Count 3 >>",
                    page(200)}),
       3,
       {0, 200, 0}},
      {"a node without Type",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                    "<< /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>", page(300), page(100, "3"), page(200, "3")}),
       3,
       {100, 200, 300}},
      {"a root Count of 7 over three pages in two nodes",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 >>",
                    "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 5 >>", page(300), page(100, "3"),
                    page(200, "3")}),
       3,
       {100, 200, 300}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto path = dir / "tree.pdf";
    WriteFileBytes(path, c.File);
    // qpdf lists each page it walks.
    const std::string shown = RunCommand(Cat("qpdf --show-pages ", Quoted(path), " 2>/dev/null")).Output;
    int32_t walked = 0;
    for (size_t at = shown.find("page "); at != std::string::npos; at = shown.find("\npage ", at + 1)) ++walked;
    EXPECT_EQ(walked, c.Pages) << shown;
    folio::pdf::TTarnwick pdf;
    const auto file = pdf.DAOpenFileReadOnly(Wide(path), u"");
    ASSERT_NE(file, 0);
    EXPECT_EQ(pdf.DAGetPageCount(file), c.Pages);
    // In turn (each next page found beside the one before) and each alone.
    for (const bool inTurn : {true, false}) {
      std::vector<int> widths;
      for (int32_t n = 1; n <= c.Pages; ++n) {
        if (!inTurn) pdf.DAFindPage(file, c.Pages + 1);
        const auto ref = pdf.DAFindPage(file, n);
        widths.push_back(ref == 0 ? 0 : static_cast<int>(pdf.DAGetPageWidth(file, ref)));
      }
      EXPECT_EQ(widths, c.Widths) << (inTurn ? "in turn" : "alone");
      EXPECT_EQ(pdf.DAFindPage(file, c.Pages + 1), 0);
    }
  }
  // The doubled tree: its count without a walk of 2^30 pages; its first and
  // last page are the one page.
  const auto path = dir / "doubled.pdf";
  WriteFileBytes(path, DoubledKidsTree(29));
  EXPECT_EQ(RunCommand(Cat("qpdf --show-npages ", Quoted(path))).Output, "1073741824\n");
  folio::pdf::TTarnwick pdf;
  const auto file = pdf.DAOpenFileReadOnly(Wide(path), u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(pdf.DAGetPageCount(file), 1073741824);
  for (const int32_t n : {1, 1073741824}) {
    const auto ref = pdf.DAFindPage(file, n);
    ASSERT_NE(ref, 0) << n;
    EXPECT_EQ(pdf.DAGetPageWidth(file, ref), 200);
  }
  // The page list a document gives holds what the tree holds, not 2^30 entries.
  TDocOver doubled(DoubledKidsTree(29));
  folio::pdf::TPDFPageInfoList info;
  doubled.Doc().GetPageInfo(info);
  EXPECT_EQ(info.size(), 1u);
}

// The number of a page is the first the numbered search finds it under,
// and costs what the tree holds: a tree whose root claims two thousand
// million pages over one, or that lists its kid twice at each of 30
// levels, answers at once for a page it holds (a new last page after 2^30)
// and for one it does not (a page taken out of it), and the renderer is
// handed the page or told it is not found.
TEST(SmartPages, APageNumberCostsWhatTheTreeHolds) {
  const auto page = [](int Width) {
    return Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ", std::to_string(Width), " 200] >>");
  };
  // Kids [3 3 4] under a node 5 listed after a direct page: 3 is page 2
  // (and 3), 4 page 4, 6 page 5.
  TDocOver listed(HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [<< /Type /Page >> 5 0 R 6 0 R] /Count 5 >>",
       page(100), page(200), "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>", page(300)}));
  TSmartPDFDocument& doc = listed.Doc();
  for (const auto& [number, expected] : std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {4, 4}, {6, 5}}) {
    TPDFStructure refs;
    EXPECT_EQ(doc.PageNumberOf(refs.NewIndirectRef(number, 0)), expected) << number;
    EXPECT_EQ(doc.FindPage(expected)->ObjNum, number);
    EXPECT_EQ(doc.PageNumberOf(refs.NewIndirectRef(number, 1)), 0) << "another generation";
  }
  TPDFStructure refs;
  EXPECT_EQ(doc.PageNumberOf(refs.NewIndirectRef(5, 0)), 0) << "a node";
  EXPECT_EQ(doc.PageNumberOf(nullptr), 0);

  std::string error;
  folio::TMemoryStream bmp;
  TDocOver claiming(HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", page(100)}));
  TPDFIndRef* only = claiming.Doc().FindPage(1);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(claiming.Doc().PageNumberOf(only), 1);
  claiming.Doc().HidePage(only);
  EXPECT_EQ(claiming.Doc().PageNumberOf(only), 0);
  EXPECT_FALSE(folio::pdf::RenderSmartPageToStream(claiming.Doc(), only, 0, 36, 75, {}, bmp, error));
  EXPECT_EQ(error, "Page not found");

  TDocOver doubled(DoubledKidsTree(29));
  TSmartPDFDocument& tree = doubled.Doc();
  TPDFIndRef* first = tree.FindPage(1);
  ASSERT_NE(first, nullptr);
  const TPDFIndRef* added = tree.NewPage();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(tree.PageNumberOf(first), 1);
  EXPECT_EQ(tree.PageNumberOf(added), 1073741825);
  // Taken out of the tree, the new page is found nowhere.
  tree.HidePage(added);
  EXPECT_EQ(tree.PageNumberOf(added), 0);
  EXPECT_FALSE(folio::pdf::ExtractSmartPageText(tree, added, 8, {}, "", {}, error).size());
  EXPECT_EQ(error, "Page not found");
  // Fixing the inherited attributes of every page fixes the one page.
  TDocOver fixed(DoubledKidsTree(29));
  fixed.Doc().FixPages();
  EXPECT_TRUE(fixed.Doc().IsListed(32));
  EXPECT_EQ(OpsEntry(fixed.Doc(), 32, "Rotate"), "0");
}

// Extraction and merging take a page tree whose nodes are listed once: a
// tree doubled below nodes without "Type" (which the page count opens as
// nodes all the same) is damaged, and said so at once instead of listing
// its 2^30 pages; with "Type" it is refused as before, and a sound tree
// whose nodes lack "Type" still gives its pages.
TEST(SmartPages, ExtractionAndMergingRefuseATreeThatListsANodeTwice) {
  TTempDir dir;
  folio::pdf::TTarnwick pdf;
  const auto sound = dir / "sound.pdf";
  WriteFileBytes(sound, HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                                     "<< /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
                                     "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] >>",
                                     "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] >>"}));
  for (const std::string_view type : {"", "/Type /Pages "}) {
    SCOPED_TRACE(type);
    const auto path = dir / "doubled.pdf";
    WriteFileBytes(path, DoubledKidsTree(29, type, true));
    EXPECT_EQ(pdf.ExtractFilePages(Wide(path), u"", Wide(dir / "pages.pdf"), u"1-2000000000"), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 409);
    EXPECT_EQ(pdf.MergeFiles(Wide(sound), Wide(path), Wide(dir / "merged.pdf")), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 409);
    EXPECT_FALSE(fs::exists(dir / "pages.pdf"));
    EXPECT_FALSE(fs::exists(dir / "merged.pdf"));
  }
  ASSERT_EQ(pdf.ExtractFilePages(Wide(sound), u"", Wide(dir / "pages.pdf"), u"2"), 1);
  const auto file = pdf.DAOpenFileReadOnly(Wide(dir / "pages.pdf"), u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(pdf.DAGetPageCount(file), 1);
  EXPECT_EQ(pdf.DAGetPageWidth(file, pdf.DAFindPage(file, 1)), 200);
}

TEST(SmartPages, NewPagesGetNumbersAboveTheFileAndTheDefaultBox) {
  TDocOver over(OpsTree());
  TSmartPDFDocument& doc = over.Doc();
  ASSERT_EQ(doc.PageCount(), 2);
  doc.NewPages(0);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_TRUE(doc.IsListed(2)) << "the root is recorded even for no pages";
  const TPDFIndRef* page = doc.NewPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ObjNum, 11);
  EXPECT_EQ(doc.PageCount(), 3);
  ASSERT_NE(doc.FindPage(3), nullptr);
  EXPECT_EQ(doc.FindPage(3)->ObjNum, 11);
  EXPECT_EQ(OpsEntry(doc, 11, "MediaBox"), Written("[0 0 612 792]"));
  EXPECT_EQ(OpsEntry(doc, 11, "Contents"), "(none)");
  EXPECT_EQ(doc.GetPageResources(page), nullptr) << "a new page is not in the file yet";
  doc.NewPages(2);
  EXPECT_EQ(doc.PageCount(), 5);
  TTempDir dir;
  WriteFileBytes(dir / "new.pdf", OpsRewritten(doc));
  ExpectQpdfAccepts(dir / "new.pdf");
  const std::string boxes = RunCommand("pdfinfo -box -f 5 -l 5 " + Quoted(dir / "new.pdf")).Output;
  EXPECT_EQ(PdfinfoField(boxes, "Pages"), "5");
  EXPECT_NE(boxes.find("Page    5 MediaBox:      0.00     0.00   612.00   792.00"), std::string::npos) << boxes;
}

TEST(SmartPages, BoxesAndRotationReadThroughTheTreeAndAreWrittenOnThePage) {
  TDocOver over(OpsTree());
  TSmartPDFDocument& doc = over.Doc();
  TPDFIndRef* first = doc.FindPage(1);
  TPDFIndRef* second = doc.FindPage(2);
  ASSERT_TRUE(first && second);
  struct TBoxCase {
    TPDFIndRef* Page;
    int32_t Box;
    TPDFDimension Dimension;
    double Expected;
  };
  // Trim box of page 1: the inherited media box; page 2's boxes are written high to low.
  for (const TBoxCase& c :
       {TBoxCase{first, 4, TPDFDimension::pdWidth, 595}, TBoxCase{first, 4, TPDFDimension::pdHeight, 842},
        TBoxCase{second, 2, TPDFDimension::pdTop, 800}, TBoxCase{second, 2, TPDFDimension::pdLeft, 0},
        TBoxCase{second, 1, TPDFDimension::pdWidth, 612}}) {
    EXPECT_EQ(doc.GetPageBox(c.Page, c.Box, c.Dimension), c.Expected) << c.Box;
  }
  EXPECT_EQ(doc.GetPageWidth(second), 612);
  EXPECT_EQ(doc.GetPageHeight(second), 792);
  EXPECT_FALSE(doc.HasPageBox(first, 1));
  EXPECT_EQ(doc.GetPageRotation(first), 90);
  EXPECT_TRUE(doc.SetPageRotation(first, 270, 0));
  EXPECT_EQ(doc.GetPageRotation(first), 270);
  EXPECT_EQ(OpsEntry(doc, 4, "Rotate"), "270");
  doc.SetPageSize(first, 300, 400);
  EXPECT_EQ(OpsEntry(doc, 4, "MediaBox"), Written("[0 0 300 400]"));
  EXPECT_EQ(OpsEntry(doc, 4, "CropBox"), Written("[0 0 300 400]"));
  EXPECT_EQ(OpsEntry(doc, 2, "MediaBox"), Written("[0 0 595 842]")) << "the parent's box stays";
  EXPECT_EQ(OpsEntry(doc, 2, "Rotate"), "90");
  TTempDir dir;
  WriteFileBytes(dir / "boxes.pdf", OpsRewritten(doc));
  ExpectQpdfAccepts(dir / "boxes.pdf");
  const std::string boxes = RunCommand("pdfinfo -box -f 1 -l 2 " + Quoted(dir / "boxes.pdf")).Output;
  EXPECT_NE(boxes.find("Page    1 size:  300 x 400 pts"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page    1 rot:   270"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page    2 rot:   90"), std::string::npos) << "page 2 still inherits";
}

TEST(SmartPages, HidingTheOnlyPageOfANodeAndMovingBetweenNodesKeepTheCounts) {
  {
    TDocOver over(OpsTree());
    TSmartPDFDocument& doc = over.Doc();
    doc.HidePage(doc.FindPage(1));
    EXPECT_EQ(OpsEntry(doc, 3, "Kids"), Written("[]"));
    EXPECT_EQ(OpsEntry(doc, 3, "Count"), "0");
    EXPECT_EQ(OpsEntry(doc, 2, "Count"), "1");
    EXPECT_EQ(doc.PageCount(), 1);
  }
  TDocOver over(OpsTree());
  TSmartPDFDocument& doc = over.Doc();
  // Page 2 goes before page 1, into the node 3.
  EXPECT_TRUE(doc.MovePage(doc.FindPage(2), doc.FindPage(1), true));
  EXPECT_EQ(OpsEntry(doc, 3, "Kids"), Written("[7 0 R 4 0 R]"));
  EXPECT_EQ(OpsEntry(doc, 3, "Count"), "2");
  EXPECT_EQ(OpsEntry(doc, 2, "Kids"), Written("[3 0 R]"));
  EXPECT_EQ(OpsEntry(doc, 2, "Count"), "2");
  EXPECT_EQ(OpsEntry(doc, 7, "Parent"), Written("3 0 R"));
  TTempDir dir;
  WriteFileBytes(dir / "moved.pdf", OpsRewritten(doc));
  ExpectQpdfAccepts(dir / "moved.pdf");
  EXPECT_EQ(RunCommand("pdftotext -f 1 -l 1 " + Quoted(dir / "moved.pdf") + " -").Output.substr(0, 6), "Second");
}

TEST(SmartPages, ContentReadsDecodedAndAsStoredAndClearedStreamsAreWrittenEmpty) {
  TDocOver over(OpsTree());
  TSmartPDFDocument& doc = over.Doc();
  TPDFIndRef* first = doc.FindPage(1);
  TPDFIndRef* second = doc.FindPage(2);
  // The streams are joined by a line feed, so that operators never run together.
  EXPECT_EQ(doc.GetPageContents(first), "q\nQ");
  EXPECT_EQ(doc.GetPageContents(second), "BT /F1 30 Tf 50 50 Td (Second) Tj ET");
  EXPECT_EQ(doc.GetEncodedPageContents(second), OpsCompressedContent());
  // Resources two levels up.
  ASSERT_NE(doc.GetPageResources(first), nullptr);
  EXPECT_EQ(doc.GetPageResources(first)->Output(), Written("<< /Font << /F1 10 0 R >> >>"));
  doc.ClearContents(first);
  EXPECT_EQ(doc.GetPageContents(first), "q\nQ") << "the file's content until it is written";
  TDocOver written(OpsRewritten(doc));
  for (const int32_t number : {5, 6}) {
    const auto* stream = dynamic_cast<TPDFStream*>(written.Doc().GetObject(number));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data(), "");
  }
  EXPECT_EQ(written.Doc().GetPageContents(written.Doc().FindPage(2)), "BT /F1 30 Tf 50 50 Td (Second) Tj ET");
}

TEST(SmartPages, AFingerprintFollowsItsPageOnly) {
  TDocOver over(OpsTree());
  TSmartPDFDocument& doc = over.Doc();
  TPDFIndRef* second = doc.FindPage(2);
  const std::string before = doc.GetPageDXPageHash1(second);
  ASSERT_EQ(before.size(), 32u);
  EXPECT_EQ(before.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(doc.GetPageDXPageHash1(doc.FindPage(1)), before);
  doc.NewPage();
  EXPECT_EQ(doc.GetPageDXPageHash1(second), before);
  doc.SetPageRotation(second, 180, 0);
  EXPECT_NE(doc.GetPageDXPageHash1(second), before);
}

TEST(SmartPages, CapturesTakeTheNextFreeNameAndTurnSingleContentsIntoALists) {
  TDocOver over(
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
                   "/Resources << /XObject << /TarnwickCap7 7 0 R /Im1 7 0 R >> >> >>",
                   "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>", "<< /Length 3 >>\nstream\n0 g\nendstream",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
                   "<< /Length 14 >>\nstream\n0 0 50 50 re f\nendstream"}));
  TSmartPDFDocument& doc = over.Doc();
  TPDFIndRef* target = doc.FindPage(1);
  TPDFIndRef* capture = doc.CapturePage(doc.FindPage(2), 3);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->ObjNum, 9);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(doc.FindPage(2)->ObjNum, 5) << "what was page 3";
  EXPECT_EQ(doc.GetPageContents(doc.LocatePageRef(2)), "");
  EXPECT_EQ(doc.XObjectBBox(capture)->Output(), Written("[0 0 612 792]")) << "no box anywhere";
  doc.DrawCapturedPage(target, capture, 0, 396, 306, 396);
  EXPECT_EQ(OpsEntry(doc, 3, "Contents"), Written("[6 0 R 10 0 R]"));
  EXPECT_EQ(doc.UseXObject(capture, target), "TarnwickCap8");
  // The same capture drawn again reuses its name in a stream of its own.
  doc.DrawCapturedPage(target, capture, 0, 0, 612, 792);
  EXPECT_EQ(OpsEntry(doc, 3, "Contents"), Written("[6 0 R 10 0 R 11 0 R]"));
  const auto* stream = dynamic_cast<TPDFStream*>(doc.GetObject(11));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Data(), "q 1 0 0 1 0 0 cm /TarnwickCap8 Do Q ");
  // A capture of a page whose box is the one it inherited.
  TDocOver inherited(HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>",
                                  "<< /Type /Page /Parent 2 0 R >>"}));
  TPDFIndRef* a4 = inherited.Doc().CapturePage(inherited.Doc().FindPage(1), 3);
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(inherited.Doc().XObjectBBox(a4)->Output(), Written("[0 0 595 842]"));
  TTempDir dir;
  WriteFileBytes(dir / "captured.pdf", OpsRewritten(doc));
  ExpectQpdfAccepts(dir / "captured.pdf");
}

TEST(SmartPages, SignatureFieldsListAndAnswerTheirValues) {
  REQUIRE_TOOL("qpdf");
  TDocOver over(HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
                             "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                             "<< /Type /Page /Parent 2 0 R >>"}));
  TSmartPDFDocument& doc = over.Doc();
  const int32_t field = doc.AddSignatureField(u"Signé", doc.FindPage(3));
  ASSERT_GT(field, 5);
  EXPECT_EQ(OpsEntry(doc, field, "F"), "4");
  EXPECT_EQ(OpsEntry(doc, field, "Rect"), Written("[0 0 0 0]"));
  EXPECT_EQ(OpsEntry(doc, 5, "Annots"), Written(Cat("[", std::to_string(field), " 0 R]")));
  EXPECT_EQ(doc.FieldsArray()->Output(), Written(Cat("[", std::to_string(field), " 0 R]")));
  EXPECT_TRUE(doc.HasSignatureField(u"Signé"));
  doc.AddNewField(u"Plain");
  TTarnwickStringList signatures;
  doc.GetSignatures(signatures);
  ASSERT_EQ(signatures.Count(), 1);
  EXPECT_EQ(signatures.GetString(0), "Sign\xC3\xA9");
  doc.SetSignatureValue(u"Signé",
                        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                        "/ByteRange [0 100 300 50] /Contents <0102> >>");
  const TPDFIndRef* ref = doc.FindFieldByName(u"Signé");
  EXPECT_EQ(doc.GetSignatureValue(ref, 2), "Adobe.PPKLite");
  EXPECT_EQ(doc.GetSignatureValue(ref, 3), "adbe.pkcs7.detached");
  EXPECT_EQ(doc.GetSignatureValue(ref, 0), std::string("\x01\x02", 2));
  const char* const range[] = {"0", "100", "300", "50"};
  for (int32_t key = 11; key <= 14; ++key) EXPECT_EQ(doc.GetSignatureValue(ref, key), range[key - 11]) << key;
  EXPECT_EQ(doc.GetSignatureValueObjectNumber(u"Signé"), doc.ObjectCount());
  TTempDir dir;
  WriteFileBytes(dir / "signed.pdf", OpsRewritten(doc));
  ExpectQpdfAccepts(dir / "signed.pdf");
  const std::string json = RunCommand("qpdf --json=2 --json-key=acroform " + Quoted(dir / "signed.pdf")).Output;
  EXPECT_NE(json.find("\"fieldtype\": \"/Sig\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"pageposfrom1\": 3"), std::string::npos) << json;
}

TEST(SmartPages, AnUpdateWritesTheChangeListInItsOrderWithSizeAndPrev) {
  REQUIRE_TOOL("qpdf");
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
  while (bodies.size() < 40) bodies.push_back(Cat("(filler ", std::to_string(bodies.size() + 1), ")"));
  const std::string original = HandMadePDF(bodies);
  TDocOver over(original);
  TSmartPDFDocument& doc = over.Doc();
  TPDFStructure& owner = doc.ReaderStructure();
  doc.AppendNewObject(owner.Decode("(new 41)"));
  doc.AppendNewObject(owner.Decode("(new 42)"));
  doc.UpdateObject(7, owner.Decode("(changed 7)"));
  // An entry without an object is written as null.
  doc.UpdateObject(9, nullptr);
  folio::TMemoryStream update;
  TSmartPDFWriter writer(update);
  TPDFDictionary* trailer = doc.WriteNewObjects(writer);
  ASSERT_NE(trailer, nullptr);
  const std::string text = update.DataString();
  const size_t a = text.find("41 0 obj"), b = text.find("42 0 obj"), c = text.find("7 0 obj");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(trailer->FindValueByKeyName("Size")->Output(), "43");
  const size_t startxref = original.rfind("startxref\n") + 10;
  EXPECT_EQ(trailer->FindValueByKeyName("Prev")->Output(), std::to_string(std::stoll(original.substr(startxref))));
  writer.AddTrailer(*trailer, static_cast<int64_t>(original.size()), false);
  TTempDir dir;
  WriteFileBytes(dir / "update.pdf", original + update.DataString());
  ExpectQpdfAccepts(dir / "update.pdf");
  EXPECT_NE(RunCommand("qpdf --show-object=7 " + Quoted(dir / "update.pdf")).Output.find("changed 7"),
            std::string::npos);
  EXPECT_NE(RunCommand("qpdf --show-object=42 " + Quoted(dir / "update.pdf")).Output.find("new 42"), std::string::npos);
  EXPECT_NE(text.find("9 0 obj\nnull"), std::string::npos) << text;
  EXPECT_EQ(RunCommand("qpdf --show-object=9 " + Quoted(dir / "update.pdf")).Output, "null\n");
}

TEST(SmartPages, ExtractionListsTheEncryptionFirstAndDropsOutlinesWhenAsked) {
  REQUIRE_TOOL("qpdf");
  const std::string plain = HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>",
       "<< /Length 8 >>\nstream\n0 0 m S \nendstream", "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
       "<< /Title (Only) /Parent 6 0 R /Dest [3 0 R /Fit] >>"});
  TTempDir dir;
  WriteFileBytes(dir / "plain.pdf", plain);
  const std::vector<int32_t> second{2};
  {
    TDocOver over(plain);
    over.Doc().ExtractObjects(second, true);
    std::vector<int32_t> listed;
    for (int32_t i = 1; i <= over.Doc().ExtractObjectCount(); ++i)
      listed.push_back(over.Doc().GetExtractObjectNumber(i));
    EXPECT_EQ(listed.front(), 1) << "the catalog leads";
    for (const int32_t gone : {3, 6, 7}) EXPECT_EQ(std::count(listed.begin(), listed.end(), gone), 0) << gone;
    EXPECT_EQ(OpsEntry(over.Doc(), 1, "Outlines"), "(none)");
  }
  {
    TDocOver over(plain);
    over.Doc().ExtractObjects(second, false);
    std::vector<int32_t> listed;
    for (int32_t i = 1; i <= over.Doc().ExtractObjectCount(); ++i)
      listed.push_back(over.Doc().GetExtractObjectNumber(i));
    for (const int32_t kept : {6, 7}) EXPECT_EQ(std::count(listed.begin(), listed.end(), kept), 1) << kept;
  }
  ASSERT_EQ(RunCommand("cd " + Quoted(dir.Path()) + " && qpdf --encrypt user owner 256 -- plain.pdf aes.pdf").ExitCode,
            0);
  TDocOver over(ReadFileBytes(dir / "aes.pdf"), u"user");
  ASSERT_TRUE(over.Link.Okay());
  over.Doc().ExtractObjects(second, true);
  ASSERT_GT(over.Doc().GetEncryptionDictObjNum(), 0);
  EXPECT_EQ(over.Doc().GetExtractObjectNumber(1), over.Doc().GetEncryptionDictObjNum());
}

}  // namespace
}  // namespace folio::test
