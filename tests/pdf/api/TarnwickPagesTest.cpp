// The facade's pages: the page list, sizes and boxes, content streams and
// captured pages, read back through qpdf, pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "pdf/content/Painter.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// Checks the page calls by giving pages recognisable widths and then comparing the list of widths,
// so one comparison shows which pages are left, in what order and how often. The calls act on a
// selected document and a selected page that carry over from one to the next, so the order of the
// lines within a test matters. MakeNumberedPages builds the starting list and PageWidths reads it
// back, while the deletion table runs through a fixture derived from this one. Tests on content
// compare the exact stream text, or save the document and examine the file.
class FacadePages : public FacadeTest {
protected:
  // Pages told apart by their width: page n is 100 + n points wide.
  void MakeNumberedPages(int Count) {
    // Page 1 is there from the start, so only the later pages are added. A failed ASSERT in here
    // leaves this helper only; the calling test runs on with fewer pages.
    for (int page = 1; page <= Count; ++page) {
      if (page > 1) {
        ASSERT_EQ(Pdf.NewPage(), page);
      }
      ASSERT_EQ(Pdf.SetPageDimensions(100 + page, 200), 1);
    }
  }

  std::vector<int> PageWidths() {
    std::vector<int> widths;
    // Reading a width means selecting the page, so the selection is saved here and put back at the
    // end. Tests rely on that when they check SelectedPage() after calling this, as the deletion
    // and extraction tests do.
    const int32_t selected = Pdf.SelectedPage();
    for (int page = 1; page <= Pdf.PageCount(); ++page) {
      Pdf.SelectPage(page);
      widths.push_back(static_cast<int>(Pdf.PageWidth()));
    }
    Pdf.SelectPage(selected);
    return widths;
  }
};

// -------------------------------------------------------------- page list

TEST_F(FacadePages, NewPagesTakeTheSelectedPagesSizeAndAreSelected) {
  Pdf.SetPageDimensions(300, 400);
  EXPECT_EQ(Pdf.NewPage(), 2);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 300);
  // NewPages returns the number of the last page added but selects the first: with 2 pages, adding
  // 3 returns 5 and selects page 3.
  EXPECT_EQ(Pdf.NewPages(3), 5);
  EXPECT_EQ(Pdf.SelectedPage(), 3);
  EXPECT_EQ(Pdf.NewPages(0), 0);
  EXPECT_EQ(Pdf.NewPages(100000), 0);
  EXPECT_EQ(Pdf.InsertPages(1, 10000), 0);
  EXPECT_EQ(Pdf.InsertPages(7, 1), 0);
  // InsertPages returns the new page count and selects the first page inserted. The total of 7 is
  // 1 + 1 + 3 + 2, which also proves that the four refused calls above added nothing.
  EXPECT_EQ(Pdf.InsertPages(2, 2), 7);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(Pdf.PageCount(), 7);
}

// One call of DeletePages on a document of Pages numbered pages. Result is the number of pages
// left after a deletion, or 0 when the call is refused and the list stays as it was.
struct TDeleteCase {
  int Pages, Start, Count, Result;
  std::vector<int> Left;  // widths of the pages that stay
};

// GoogleTest does not let TEST_F and TEST_P share a fixture class, so the table-driven test gets
// its own, with the same helpers.
class FacadeDelete : public FacadePages, public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(FacadeDelete, DeletePagesKeepsAtLeastTheLastPage) {
  const TDeleteCase& c = GetParam();
  MakeNumberedPages(c.Pages);
  EXPECT_EQ(Pdf.DeletePages(c.Start, c.Count), c.Result);
  EXPECT_EQ(PageWidths(), c.Left);
  // A refused call is not held to any selection. After a real deletion page 1 must be selected,
  // although MakeNumberedPages left the last page selected.
  if (c.Result != 0) {
    EXPECT_EQ(Pdf.SelectedPage(), 1);
  }
}

TEST_F(FacadePages, DeletingPagesUnlinksTheBookmarksThatLedThere) {
  MakeNumberedPages(4);
  TPDFDocument& doc = Pdf.SelectedDoc();
  // The third argument is the page the item leads to. Pages 2 and 3 are deleted below, so "gone"
  // and "child" lose their destinations while "kept" still leads to page 1, even though it is the
  // parent of "child".
  TPDFIndRef* kept = doc.NewOutline(nullptr, u"kept", 1, 0);
  TPDFIndRef* gone = doc.NewOutline(nullptr, u"gone", 3, 0);
  TPDFIndRef* child = doc.NewOutline(kept, u"child", 2, 0);
  ASSERT_EQ(Pdf.DeletePages(2, 2), 2);
  EXPECT_EQ(doc.GetOutlinePage(kept), 1);
  EXPECT_EQ(doc.GetOutlineDest(gone), nullptr);
  EXPECT_EQ(doc.GetOutlineDest(child), nullptr);
  EXPECT_EQ(doc.OutlineCount(), 3) << "the items stay";
  // The second half uses a document without bookmarks: looking for links to remove must not create
  // an outline as a side effect. A negative index means the key is absent.
  Pdf.NewDocument();
  Pdf.NewPage();
  ASSERT_EQ(Pdf.DeletePages(1, 1), 1);
  EXPECT_LT(Pdf.SelectedDoc().RootDict()->FindIndexByKeyName("Outlines"), 0) << "no outline made";
}

// Deleting all of 3 pages keeps the last one, 103, but a lone page cannot be deleted at all. A
// count that runs past the end is cut, so 100 pages from page 2 of 5 leaves only 101. A start of
// 0, a start past the last page and a count of 0 are refused.
INSTANTIATE_TEST_SUITE_P(Ranges, FacadeDelete,
                         ::testing::Values(TDeleteCase{3, 1, 3, 1, {103}}, TDeleteCase{1, 1, 1, 0, {101}},
                                           TDeleteCase{5, 2, 100, 1, {101}}, TDeleteCase{5, 2, 2, 3, {101, 104, 105}},
                                           TDeleteCase{3, 0, 1, 0, {101, 102, 103}},
                                           TDeleteCase{3, 4, 1, 0, {101, 102, 103}},
                                           TDeleteCase{3, 2, 0, 0, {101, 102, 103}}));

TEST_F(FacadePages, MoveHideAndCloneKeepTheRules) {
  MakeNumberedPages(3);
  Pdf.SelectPage(1);
  EXPECT_EQ(Pdf.MovePage(1), 0);
  EXPECT_EQ(Pdf.MovePage(4), 0);
  // Moving a page to its own place or past the end returns 0. The selection stays with the
  // position, not with the page: page 101 goes to the end, and page 1, now 102 wide, is selected.
  EXPECT_EQ(Pdf.MovePage(3), 1);
  EXPECT_EQ(Pdf.SelectedPage(), 1);
  EXPECT_EQ(PageWidths(), (std::vector<int>{102, 103, 101}));
  Pdf.SelectPage(3);
  // Hiding takes the page out of the list. It was the last one, so the selection falls back to
  // page 2.
  EXPECT_EQ(Pdf.HidePage(), 1);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(PageWidths(), (std::vector<int>{102, 103}));
  EXPECT_EQ(Pdf.ClonePages(2, 1, 1), 0);
  // Pages 1 to 2 are appended twice as whole runs, and the first copy, page 3, is selected. The
  // reversed range above is refused.
  EXPECT_EQ(Pdf.ClonePages(1, 2, 2), 1);
  EXPECT_EQ(Pdf.SelectedPage(), 3);
  EXPECT_EQ(PageWidths(), (std::vector<int>{102, 103, 102, 103, 102, 103}));
  SaveChecked();
}

TEST_F(FacadePages, HidingNeedsTwoPages) { EXPECT_EQ(Pdf.HidePage(), 0); }

TEST_F(FacadePages, ExtractingReplacesOrAddsADocumentWithThePages) {
  REQUIRE_TOOL("qpdf");
  MakeNumberedPages(5);
  const TTarnwickID source = Pdf.SelectedDocument();
  // The arguments are a start and a count, so this takes pages 2 and 3. The result takes the place
  // of the source, whose ID can no longer be selected.
  ASSERT_EQ(Pdf.ExtractPages(2, 2), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_EQ(Pdf.SelectDocument(source), 0);
  EXPECT_EQ(PageWidths(), (std::vector<int>{102, 103}));
  EXPECT_EQ(Pdf.SelectedPage(), 1);
  SaveChecked("extracted.pdf");

  const TTarnwickID kept = Pdf.SelectedDocument();
  // Unlike ExtractPages, this adds a document and selects it, leaving the source open. Pages come
  // in the order written: "2,1" gives 103, then 102. A range naming no page must fail without
  // leaving an empty document behind.
  ASSERT_EQ(Pdf.ExtractPageRanges(u"2,1"), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 2);
  EXPECT_EQ(PageWidths(), (std::vector<int>{103, 102}));
  EXPECT_EQ(Pdf.ExtractPageRanges(u"9"), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 412);
  EXPECT_EQ(Pdf.DocumentCount(), 2);
  EXPECT_NE(Pdf.SelectedDocument(), kept);
}

TEST_F(FacadePages, CopyPageRangesAppendsCopiesWithTheirImages) {
  REQUIRE_TOOL("pdfimages");
  MakeNumberedPages(3);
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "copied", 32, 16, 4));
  Pdf.SelectPage(2);
  Pdf.AddImageFromString(jpeg, 0);
  Pdf.DrawImage(0, 100, 32, 16);
  const TTarnwickID source = Pdf.SelectedDocument();
  Pdf.NewDocument();
  // Copies go after the new document's own page, 612 wide, in the order written and with repeats
  // kept. With a last argument of 1, the Ex call below appends the same pages in ascending order,
  // still with the repeat: 102, 102, 103.
  EXPECT_EQ(Pdf.CopyPageRanges(source, u"3,2,2"), 1);
  EXPECT_EQ(PageWidths(), (std::vector<int>{612, 103, 102, 102}));
  EXPECT_EQ(Pdf.CopyPageRangesEx(source, u"3,2,2", 1), 1);
  EXPECT_EQ(PageWidths(), (std::vector<int>{612, 103, 102, 102, 102, 103}));
  EXPECT_EQ(Pdf.CopyPageRanges(source, u"8"), 0);
  EXPECT_EQ(Pdf.PageCount(), 6);
  EXPECT_EQ(Pdf.CopyPageRanges(Pdf.SelectedDocument(), u"1"), 0);
  const auto path = SaveChecked();
  // With -j, pdfimages writes JPEG images out as JPEG files, so their bytes can be compared with
  // the picture that was added.
  RunOk(Shell({"pdfimages -j", Quoted(path), Quoted(Dir / "x")}));
  // Page 2 of the source was copied three times, each copy showing it.
  for (const char* name : {"x-000.jpg", "x-001.jpg", "x-002.jpg"}) EXPECT_EQ(ReadFileBytes(Dir / name), jpeg) << name;
}

// ------------------------------------------------------ sizes and boxes

TEST_F(FacadePages, PaperNames) {
  struct TCase {
    const char16_t* Name;
    int32_t Result;
    double Width, Height;
  };
  // Case does not matter and " landscape" swaps the sides: A4 is 297 mm long, and 297 / 25.4 * 72
  // = 841.8898 points. A trailing space makes the name unknown, and the 612 by 792 default stays.
  const TCase cases[] = {
      {u"a4 landscape", 1, 841.8898, 595.2756},
      {u"LEDGER LANDSCAPE", 1, 1224, 792},
      {u"A4 ", 0, 612, 792},
      {u"Letter", 1, 612, 792},
      {u"DL", 1, 311.811, 623.622},
      {u"B11", 0, 612, 792},
  };
  for (const TCase& c : cases) {
    // A fresh library for each case makes a refused name show the default size and not the size
    // set by the case before.
    TVeltranePDFLibrary0912 pdf;
    EXPECT_EQ(pdf.SetPageSize(c.Name), c.Result);
    EXPECT_NEAR(pdf.PageWidth(), c.Width, 1e-3);
    EXPECT_NEAR(pdf.PageHeight(), c.Height, 1e-3);
  }
}

TEST_F(FacadePages, PageDimensionsInEveryUnitAreTakenExactly) {
  REQUIRE_TOOL("pdfinfo");
  Pdf.SetMeasurementUnits(2);
  EXPECT_EQ(Pdf.SetPageDimensions(8.27, 11.69), 1);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 8.27);
  Pdf.SetMeasurementUnits(1);
  EXPECT_EQ(Pdf.SetPageDimensions(210, 297), 1);
  EXPECT_NEAR(Pdf.PageHeight(), 297, 1e-9);
  // A NaN side is refused as a whole, so the 210 by 297 mm size stays and is what the saved file
  // must show, in points.
  EXPECT_EQ(Pdf.SetPageDimensions(std::nan(""), 297), 0);
  EXPECT_NEAR(Pdf.PageWidth(), 210, 1e-9);
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(SaveChecked())}));
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
}

TEST_F(FacadePages, BoxesAreSetAndReadInUserUnitsFromTheOrigin) {
  EXPECT_EQ(Pdf.SetPageBox(6, 0, 0, 1, 1), 0);
  EXPECT_EQ(Pdf.HasPageBox(3), 0);
  ASSERT_EQ(Pdf.SetPageBox(3, 10, 700, 200, 100), 1);
  EXPECT_EQ(Pdf.HasPageBox(3), 1);
  // Index 0 is the left edge, 1 the top, 2 the width and 5 the bottom. The box was given by its
  // top edge and height, so the bottom is 700 - 100 = 600.
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(3, 0), 10);
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(3, 1), 700);
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(3, 5), 600);
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(3, 2), 200);
  EXPECT_EQ(Pdf.GetPageBox(0, 0), 0);
  EXPECT_EQ(Pdf.GetPageBox(3, 6), 0);
  Pdf.SetOrigin(1);
  // The top edge measured from the top of the page.
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(3, 1), 92);
  // With the origin at the top, y grows downwards, so the bottom is 10 + 20 = 30. Measured that
  // way, the top edge of box 3 is 792 - 700 = 92.
  ASSERT_EQ(Pdf.SetCropBox(0, 10, 300, 20), 1);
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(2, 1), 10);
  EXPECT_DOUBLE_EQ(Pdf.GetPageBox(2, 5), 30);
  EXPECT_EQ(Pdf.RotatePage(45), 0);
  EXPECT_EQ(Pdf.RotatePage(270), 1);
  EXPECT_EQ(Pdf.PageRotation(), 270);
}

TEST_F(FacadePages, NormalizePageMovesTheCropBoxToTheOrigin) {
  REQUIRE_TOOL("pdfinfo");
  // The top is 756 and the height 720, so the lower left corner is (36, 36). Normalizing must
  // therefore shift the content by -36 both ways, inside a q/Q pair that keeps the shift from
  // leaking out.
  Pdf.SetCropBox(36, 756, 540, 720);
  EXPECT_EQ(Pdf.NormalizePage(4), 0);
  ASSERT_EQ(Pdf.NormalizePage(0), 1);
  EXPECT_EQ(Pdf.PageRotation(), 0);
  EXPECT_EQ(Pdf.GetPageContentToString().substr(0, 21), "q 1 0 0 1 -36 -36 cm ");
  EXPECT_EQ(Pdf.GetPageContentToString().substr(Pdf.GetPageContentToString().size() - 3), " Q ");
  const auto path = SaveChecked();
  const std::string boxes = RunOk(Shell({"pdfinfo -box", Quoted(path)}));
  for (const char* box : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    const std::regex line(std::string(box).append(R"(:\s+0\.00\s+0\.00\s+540\.00\s+720\.00)"));
    EXPECT_TRUE(std::regex_search(boxes, line)) << box << "\n" << boxes;
  }
}

TEST_F(FacadePages, NormalizePageWithARotationTurnsTheContent) {
  REQUIRE_TOOL("mutool");
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "turned", 20, 10, 4));
  Pdf.AddImageFromString(jpeg, 0);
  // The picture covers x 100 to 300 and y 600 to 700. Turned by the rule below, it covers x 600 to
  // 700 and y 312 to 512, which gives the expected matrix its offsets 600 and 512.
  Pdf.DrawImage(100, 700, 200, 100);
  Pdf.RotatePage(90);
  ASSERT_EQ(Pdf.NormalizePage(1), 1);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 792);
  EXPECT_DOUBLE_EQ(Pdf.PageHeight(), 612);
  const auto matrices = ImageMatrices(SaveChecked(), 1);
  ASSERT_EQ(matrices.size(), 1u);
  // Shown as the rotated page showed it: x' = y, y' = 612 - x.
  ExpectImageMatrix(matrices[0], {0, -200, 100, 0, 600, 512}, 612);
}

// -------------------------------------------------------- content streams

TEST_F(FacadePages, ContentStreamsAreCountedChosenAndCombined) {
  EXPECT_EQ(Pdf.ContentStreamCount(), 1);
  EXPECT_EQ(Pdf.EditableContentStream(), 1);
  EXPECT_EQ(Pdf.ContentStreamSafe(), 1);
  ASSERT_EQ(Pdf.SetContentStreamFromString("1 0 0 RG"), 1);
  EXPECT_EQ(Pdf.NewContentStream(), 2);
  EXPECT_EQ(Pdf.EditableContentStream(), 0);
  ASSERT_EQ(Pdf.SetContentStreamFromString("0 1 0 RG"), 1);
  EXPECT_EQ(Pdf.GetPageContentToString(), "1 0 0 RG 0 1 0 RG");
  EXPECT_EQ(Pdf.SelectContentStream(0), 0);
  EXPECT_EQ(Pdf.GetContentStreamToString(), "1 0 0 RG");
  EXPECT_EQ(Pdf.SelectContentStream(2), 1);
  // Layers paint in order, so moving layer 2 to place 1 swaps the two colour settings in the
  // page's text. Place 3 does not exist and the call returns 0.
  EXPECT_EQ(Pdf.MoveContentStream(2, 1), 1);
  EXPECT_EQ(Pdf.MoveContentStream(3, 1), 0);
  EXPECT_EQ(Pdf.GetPageContentToString(), "0 1 0 RG 1 0 0 RG");
  EXPECT_EQ(Pdf.CombineContentStreams(), 1);
  EXPECT_EQ(Pdf.ContentStreamCount(), 1);
  EXPECT_EQ(Pdf.GetPageContentToString(), "q\n 0 1 0 RG 1 0 0 RG\nQ\n");
  EXPECT_EQ(Pdf.DeleteContentStream(), 0);
  SaveChecked();
}

// A page whose layers cannot be combined, one holding data that do not
// decode, shows the new content alone.
TEST_F(FacadePages, PageContentFromAStringReplacesLayersThatDoNotDecode) {
  REQUIRE_TOOL("pdftotext");
  // Objects are numbered from 1 in list order, and the references rely on it: objects 4 and 5 are
  // the layers and 6 is the font. Object 5 claims Flate data but holds plain text.
  ASSERT_GT(Pdf.LoadFromString(folio::test::HandMadePDF(
                                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents [4 0 R 5 0 R] "
                                    "/Resources << /Font << /F1 6 0 R >> >> >>",
                                    folio::test::HandMadeStream("", "BT /F1 20 Tf 20 200 Td (OldWords) Tj ET"),
                                    folio::test::HandMadeStream("/Filter /FlateDecode", "not deflate data"),
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
                               u""),
            0);
  ASSERT_EQ(Pdf.CombineContentStreams(), 0);
  ASSERT_EQ(Pdf.SetPageContentFromString("BT /F1 20 Tf 20 100 Td (NewWords) Tj ET"), 1);
  EXPECT_EQ(Pdf.ContentStreamCount(), 1);
  const std::filesystem::path saved = SaveChecked();
  // "OldWords" must be gone too, although its layer could be decoded. The new text still finds
  // /F1, so the page's resources outlive the replacement.
  EXPECT_EQ(RunOk(Shell({"pdftotext -q", Quoted(saved), "-"})), "NewWords\n\n\f");
}

TEST_F(FacadePages, BalanceClosesEveryOpenState) {
  Pdf.SetContentStreamFromString("q q 1 0 0 RG");
  ASSERT_EQ(Pdf.BalanceContentStream(), 1);
  // Balancing wraps the whole stream in one q/Q pair, then adds a Q for each state left open: two
  // open here, so three q and three Q.
  EXPECT_EQ(Pdf.GetContentStreamToString(), "q q q 1 0 0 RG Q  Q Q");
  // Operators inside strings, comments and inline images do not count.
  Pdf.SetContentStreamFromString("q (q) Tj % q\nBI /W 1 ID q\nEI");
  Pdf.BalanceContentStream();
  // Only the first q is an operator, so one Q is added besides the wrapping pair. Encapsulating,
  // below, adds just the pair.
  EXPECT_EQ(Pdf.GetContentStreamToString(), "q q (q) Tj % q\nBI /W 1 ID q\nEI Q  Q");
  Pdf.SetContentStreamFromString("0 g");
  Pdf.EncapsulateContentStream();
  EXPECT_EQ(Pdf.GetContentStreamToString(), "q 0 g Q ");
}

TEST_F(FacadePages, ReplaceTagReplacesEachOccurrenceOnce) {
  Pdf.SetContentStreamFromString("/Tag1 Do /Tag1 Do");
  // The replacement contains the tag itself, so text already replaced must not be searched again,
  // or the count would pass 2. An empty tag matches nothing.
  EXPECT_EQ(Pdf.ReplaceTag(u"Tag1", u"Tag1Tag1"), 2);
  EXPECT_EQ(Pdf.GetPageContentToString(), "/Tag1Tag1 Do /Tag1Tag1 Do");
  EXPECT_EQ(Pdf.ReplaceTag(u"", u"x"), 0);
  EXPECT_EQ(Pdf.ContentStreamCount(), 1);
}

TEST_F(FacadePages, CompressionKeepsWhatThePageShows) {
  Pdf.SetContentStreamFromString("0 0 1 rg 10 10 50 50 re f");
  ASSERT_EQ(Pdf.CompressContent(), 1);
  EXPECT_EQ(Pdf.GetPageContentToString(), "0 0 1 rg 10 10 50 50 re f");
  // Reading the content decodes it, so only the raw object shows that it is compressed. The object
  // is found by its number in a new document, so this check depends on the order in which a
  // document creates its first objects.
  EXPECT_NE(Pdf.SelectedDoc().GetObjectSource(5).find("FlateDecode"), std::string::npos);
  EXPECT_EQ(Pdf.CompressPage(), 1);
  SaveChecked();
}

// --------------------------------------------------------- captured pages

TEST_F(FacadePages, ACapturedPageIsDrawnOnAnotherPage) {
  REQUIRE_TOOL("mutool");
  // Capturing takes the page out of the list, so a document's only page is refused. The second
  // page added below makes it possible and is the page drawn on afterwards.
  EXPECT_EQ(Pdf.CapturePage(1), 0);
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "captured", 20, 10, 4));
  Pdf.AddImageFromString(jpeg, 0);
  Pdf.DrawImage(0, 792, 612, 396);
  Pdf.NewPage();
  const TTarnwickID captured = Pdf.CapturePage(1);
  ASSERT_NE(captured, 0);
  EXPECT_EQ(Pdf.PageCount(), 1);
  EXPECT_EQ(Pdf.SetCapturedPageTransparencyGroup(captured, 3, 0, 0), 0);
  EXPECT_EQ(Pdf.SetCapturedPageTransparencyGroup(captured, 1, 1, 0), 1);
  // The captured page is 612 by 792, so 306 by 396 draws it at half size with its bottom at 500 -
  // 396 = 104. Its picture fills the upper half, so it starts at 104 + 198 = 302.
  ASSERT_EQ(Pdf.DrawCapturedPage(captured, 100, 500, 306, 396), 1);
  // The same capture can still be made into a pattern after it has been drawn. Nothing is painted
  // with the pattern, so the page still shows one picture.
  EXPECT_EQ(Pdf.NewTilingPatternFromCapturedPage(u"Tiles", captured), 1);
  const auto matrices = ImageMatrices(SaveChecked(), 1);
  ASSERT_EQ(matrices.size(), 1u);
  // The half-size page's upper half, placed at (100, 104).
  ExpectImageMatrix(matrices[0], {306, 0, 0, 198, 100, 302}, 792);
}

}  // namespace
}  // namespace folio::pdf::test
