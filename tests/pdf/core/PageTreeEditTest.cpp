// Inserting, deleting, moving, hiding and copying pages, checked on the
// saved file by qpdf and poppler. Every page has its own width so that
// poppler's size list tells the page order.
#include <gtest/gtest.h>

#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// The blank document's page (612 wide) followed by pages of the given widths.
void BuildByInsertion(TPageDoc& D, const std::vector<double>& Widths) {
  // The page count is read again for each width, so each new page goes behind the one before. The
  // widths of the finished document are 612 followed by the given ones.
  D.Blank();
  for (double width : Widths) D.Tree().NewPages(D.Tree().GetPageCount() + 1, 1, width, 500);
}

// Saves, checks the file with qpdf (structure and every page's Parent) and
// answers the page widths poppler sees.
std::vector<double> SavedWidths(TPageDoc& D, const folio::test::TTempDir& Dir, const std::string& Name) {
  // The file is saved once and read by both tools. If qpdf and poppler disagree on the number of
  // pages, the size check below fails even before the caller compares the widths.
  const std::string path = D.Save(Dir, Name);
  ExpectQpdfClean(path);
  const size_t pages = ExpectQpdfParentsRight(path).size();
  std::vector<double> widths = PopplerPageWidths(path);
  EXPECT_EQ(widths.size(), pages);
  return widths;
}

// A tree with a subtree: root 2 holds node 3 (pages 4 and 5, widths 100 and
// 200) and page 6 (width 300); each page has an engine layer.
void BuildNested(TPageDoc& D) {
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 6 0 R ] >>");
  D.Add("<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [ 4 0 R 5 0 R ] >>");
  D.Add("<< /Type /Page /Parent 3 0 R /MediaBox [ 0 0 100 500 ] /Contents [ 7 0 R ] >>");
  D.Add("<< /Type /Page /Parent 3 0 R /MediaBox [ 0 0 200 500 ] /Contents [ 8 0 R ] >>");
  D.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 500 ] /Contents [ 9 0 R ] >>");
  // The three streams become objects 7, 8 and 9, which the pages above already refer to. The LC
  // entry marks them as layers of the engine.
  for (int i = 0; i < 3; ++i) D.AddStream("<< /LC /vTWK >>", "");
  D.Finish(1);
}

TEST(PageTreeEdit, NewPagesAtTheEndOfTheBlankDocument) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Blank();
  TPDFPageTree& tree = d.Tree();
  tree.NewPages(tree.GetPageCount() + 1, 3, 595, 842);
  EXPECT_EQ(tree.KidsArray()->Count(), 4);
  EXPECT_EQ(TPageDoc::Written(tree.PagesDict(), "Count"), "4");
  // The first of the inserted pages is selected afterwards, page 2 here, not the last one.
  EXPECT_EQ(tree.Page(), 2);
  for (int page = 2; page <= 4; ++page) {
    TPDFDictionary* dict = tree.GetPage(page);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(TPageDoc::Written(dict, "MediaBox"), "[ 0 0 595 842 ]");
    EXPECT_EQ(TPageDoc::Written(dict, "CropBox"), "[ 0 0 595 842 ]");
    EXPECT_EQ(TPageDoc::Written(dict, "Rotate"), "0");
    EXPECT_EQ(TPageDoc::Written(dict, "Resources"), "<<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n");
    // Contents is an array even for one stream, which leaves room for further streams to be added
    // to the page.
    auto* contents = dynamic_cast<TPDFArray*>(dict->FindValueByKeyName("Contents"));
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Count(), 1);
    auto* layer = dynamic_cast<TPDFStream*>(FollowRef(contents->GetItem(0)));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(IsEngineLayer(layer));
    // The new page starts with an empty layer of its own, ready for drawing.
    EXPECT_TRUE(layer->Stream().empty());
    // The page is numbered before its content stream.
    EXPECT_EQ(layer->IndObjNum(), dict->IndObjNum() + 1);
  }
  folio::test::TTempDir dir;
  const std::string path = d.Save(dir);
  ExpectQpdfClean(path);
  ExpectQpdfParentsRight(path);
  // Page 1 keeps the blank document's size; the three new pages follow it.
  const std::vector<std::pair<double, double>> expected{{612, 792}, {595, 842}, {595, 842}, {595, 842}};
  EXPECT_EQ(PopplerPageSizes(path), expected);
}

TEST(PageTreeEdit, InsertionAtPageOneGoesToTheRootsKidsEvenWhenPageOneIsDeeper) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  BuildNested(d);
  // Page 1 sits in node 3, but the new page goes before that node in the root's Kids. So the
  // root's Count rises from 3 to 4 while the node stays at 2.
  d.Tree().NewPages(1, 1, 50, 500);
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Count"), "4");
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Count"), "2");
  EXPECT_EQ(d.Tree().Page(), 1);
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "front.pdf"), (std::vector<double>{50, 100, 200, 300}));
}

TEST(PageTreeEdit, InsertionInsideASubtreeRaisesEveryCountOnTheWay) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  BuildNested(d);
  d.Tree().NewPages(2, 1, 150, 500);
  // Just the start of Kids is compared, because the new page's object number is not fixed here.
  // The old first page has to stay in front of it.
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Kids").substr(0, 8), "[ 4 0 R ");
  // The page was added inside node 3, so both the node and the root above it have to count it: 2
  // becomes 3 and 3 becomes 4.
  EXPECT_EQ(d.Dict(3)->IntValue("Count"), 3);
  EXPECT_EQ(d.Dict(2)->IntValue("Count"), 4);
  EXPECT_EQ(TPageDoc::Written(d.Tree().ThisPage(), "Parent"), "3 0 R");
  d.Tree().SetPage(3);
  // Old page 2, object 5, now has to be found as page 3. A page lookup that still went by the old
  // positions would miss this.
  EXPECT_EQ(d.Tree().ThisPage(), d.Dict(5));
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "inside.pdf"), (std::vector<double>{100, 150, 200, 300}));
}

TEST(PageTreeEdit, InsertionOutsideTheDocumentInsertsNothingAndKeepsTheSelection) {
  TPageDoc d;
  BuildByInsertion(d, {100});
  d.Tree().SetPage(2);
  // The object count is compared as well, since a refused insertion could otherwise leave unused
  // page or stream objects behind.
  const int32_t objects = d.Doc.ObjCount();
  // The document has two pages, so 9 is beyond the place after the last one. The next call has a
  // valid position but asks for no pages.
  d.Tree().NewPages(9, 2, 300, 300);
  d.Tree().NewPages(1, 0, 300, 300);
  EXPECT_EQ(d.Tree().GetPageCount(), 2);
  EXPECT_EQ(d.Doc.ObjCount(), objects);
  EXPECT_EQ(d.Tree().Page(), 1);  // NewPages(1, ...) still selects page 1
}

// From and To are page numbers, To being the number that the page has after the move. Widths is
// the expected order of the saved pages.
struct TMoveCase {
  int From;
  int To;
  std::vector<double> Widths;
};

class PageTreeMove : public ::testing::TestWithParam<TMoveCase> {};

TEST_P(PageTreeMove, MovedPageLandsAtItsNewNumber) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  const TMoveCase& c = GetParam();
  TPageDoc d;
  BuildByInsertion(d, {100, 200});  // widths 612, 100, 200
  d.Tree().SetPage(2);
  d.Tree().MovePage(c.From, c.To);
  // The selection is kept as a number: it stays at 2 even where another page has that number after
  // the move.
  EXPECT_EQ(d.Tree().Page(), 2);
  EXPECT_EQ(d.Tree().GetPageCount(), 3);
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "moved.pdf"), c.Widths);
}

// Starting from 612, 100, 200, the target 9 lies past the end, so page 2 becomes the last page.
// Moving a page to its own place, or from the missing pages 0 and 4, changes nothing.
INSTANTIATE_TEST_SUITE_P(Moves, PageTreeMove,
                         ::testing::Values(TMoveCase{1, 3, {100, 200, 612}}, TMoveCase{3, 1, {200, 612, 100}},
                                           TMoveCase{2, 9, {612, 200, 100}}, TMoveCase{2, 2, {612, 100, 200}},
                                           TMoveCase{0, 1, {612, 100, 200}}, TMoveCase{4, 1, {612, 100, 200}}));

TEST(PageTreeEdit, MoveIntoASubtreeGivesThePageANewParentReference) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  // The blank document's page shares its Parent reference object with the
  // catalog's Pages entry; moving the page must not touch the catalog.
  TPageDoc d;
  d.Blank();
  TPDFStructure& s = *d.Doc.Structure();
  TPDFDictionary* root = d.Doc.GetPagesDict();
  TPDFDictionary* node = s.NewDictionary();
  TPDFIndRef* nodeRef = d.Doc.NewObjRef(node);
  auto* other = dynamic_cast<TPDFDictionary*>(s.Decode("<< /Type /Page /MediaBox [ 0 0 100 100 ] >>"));
  // The node was made an indirect object above, which has to come first, since a reference to it
  // needs its object number.
  other->Add("Parent", NewRefTo(node));
  node->Add("Type", s.NewName("Pages"));
  node->Add("Parent", NewRefTo(root));
  node->Add("Count", s.NewNumeric(1));
  node->Add("Kids", s.NewArray({d.Doc.NewObjRef(other)}));
  d.Tree().KidsArray()->Add(nodeRef);
  // The node was put into Kids directly and not through the page tree, so the new total has to be
  // set by hand.
  d.Tree().SetPageCount(2);
  const std::string catalogPages = TPageDoc::Written(d.Doc.GetRootDict(), "Pages");

  // The page leaves the root's Kids and lands after the other page in the node. The node's Count
  // rises from 1 to 2, while the root loses 1 and gains 1 and stays at 2.
  d.Tree().MovePage(1, 2);
  EXPECT_EQ(TPageDoc::Written(d.Doc.GetRootDict(), "Pages"), catalogPages);
  // Object 2 is the blank document's page. Its Parent has to be a new reference to the node:
  // changing the number inside the shared one would redirect the catalog's Pages too.
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Parent"), nodeRef->Output());
  EXPECT_EQ(node->IntValue("Count"), 2);
  EXPECT_EQ(root->IntValue("Count"), 2);
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "parent.pdf"), (std::vector<double>{100, 612}));
}

TEST(PageTreeEdit, MoveWhoseTargetCannotBeResolvedLosesNoPage) {
  // Count says 3, but only two pages are there.
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 4 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Finish(1);
  // Page 3 is within the Count but cannot be found in Kids. Taking page 1 out before the target is
  // known would lose it, so both entries have to stay as they were.
  d.Tree().MovePage(1, 3);
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Kids"), "[ 3 0 R 4 0 R ]");
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Count"), "3");
}

TEST(PageTreeEdit, DeletePagesEmptiesContentAndOnlyTheResourcesNoKeptPageShows) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");                                              // 1
  // The page to be deleted is object 4. It alone uses image 8; image 9 is also in the resources of
  // page 5, and image 10 is reached from page 5 through the form 11.
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 4 0 R 5 0 R ] >>");                        // 2
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] /Contents [ 6 0 R ] >>");  // 3
  d.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] /Contents [ 7 0 R ] "
      "/Resources << /XObject << /Only 8 0 R /Both 9 0 R /Inner 10 0 R >> >> >>");  // 4
  d.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 100 ] /Contents [ 12 0 R ] "
      "/Resources << /XObject << /Both 9 0 R /Form 11 0 R >> >> >>");  // 5
  d.AddStream("<< /LC /vTWK >>", "0 0 m\n");                           // 6
  d.AddStream("<< /LC /vTWK >>", "q /Only Do Q\n");                    // 7
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 >>";
  d.AddStream(image, "A");  // 8
  d.AddStream(image, "B");  // 9
  d.AddStream(image, "C");  // 10: shown on page 3 through the form
  d.AddStream("<< /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources << /XObject << /I 10 0 R >> >> >>",
              "/I Do\n");                                         // 11
  d.AddStream("<< /LC /vTWK >>", "q /Both Do Q q /Form Do Q\n");  // 12
  d.Finish(1);

  // Emptying streams is safe for the kept pages only if their resources are searched first,
  // including those nested in forms.
  d.Tree().DeletePages(2, 1);
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Count"), "2");
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "Kids"), "[ 3 0 R 5 0 R ]");
  EXPECT_EQ(d.Stream(7)->Stream(), "");
  // The image's data is replaced by the three bytes "123", and Length has to follow, or the saved
  // file would hold a stream of the wrong length.
  EXPECT_EQ(d.Stream(8)->Stream(), "123");
  EXPECT_EQ(TPageDoc::Written(d.Stream(8)->Dictionary(), "Length"), "3");
  EXPECT_EQ(d.Stream(9)->Stream(), "B");
  // Page 5 does not name this image itself. A search that stopped at the page's own resources
  // would have emptied it.
  EXPECT_EQ(d.Stream(10)->Stream(), "C");
  EXPECT_EQ(d.Stream(12)->Stream(), "q /Both Do Q q /Form Do Q\n");
  EXPECT_NE(d.Doc.FindObj(4), nullptr);  // the page stays in the table

  // After a deletion the pages are looked up anew and one that still exists is selected before the
  // document is saved. The edit sequence at the end of these tests does the same.
  d.Tree().ForgetPages();
  d.Tree().SetPage(1);
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "deleted.pdf"), (std::vector<double>{100, 300}));
}

TEST(PageTreeEdit, DeletingAPageKeepsAContentStreamThatAKeptPageShares) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] >>");
  // Stream 5 is shared by both pages and stream 6 belongs to the first alone, so deleting page 1
  // may empty just the second of its two streams.
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R 6 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R ] >>");
  d.AddStream("<< /LC /vTWK >>", "0 0 1 rg 0 0 10 10 re f\n");
  d.AddStream("<< /LC /vTWK >>", "1 0 0 rg 5 5 10 10 re f\n");
  d.Finish(1);
  d.Tree().DeletePages(1, 1);
  EXPECT_EQ(d.Stream(5)->Stream(), "0 0 1 rg 0 0 10 10 re f\n");
  // Only the beginning of the array is compared: the shared stream has to remain the first one,
  // whatever follows it.
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "Contents").substr(0, 8), "[ 5 0 R ");
  EXPECT_EQ(d.Stream(6)->Stream(), "");
}

TEST(PageTreeEdit, HidePageTakesThePageOutOfTheTreeOnly) {
  TPageDoc d;
  BuildByInsertion(d, {100, 200});
  d.Tree().SetPage(2);
  TPDFDictionary* hidden = d.Tree().ThisPage();
  d.Tree().HidePage();
  EXPECT_EQ(d.Tree().GetPageCount(), 2);
  // The hidden page stays the selected one although it no longer has a number, so its dictionary
  // can still be worked on.
  EXPECT_EQ(d.Tree().ThisPage(), hidden);
  EXPECT_EQ(d.Doc.FindObj(hidden->IndObjNum())->Obj(), hidden);
  // Number 2 now belongs to the page that followed the hidden one.
  EXPECT_NE(d.Tree().GetPage(2), hidden);
}

TEST(PageTreeEdit, ClonePagesAppendsCopiesThatShareTheFirstContentStream) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Blank();
  d.Tree().SetPageWidth(100);
  d.Writer().Draw("0 0 1 rg 0 0 10 10 re f");
  // The new page is selected by the insertion, so the next drawing lands on page 2 without a call
  // to SetPage.
  d.Tree().NewPages(2, 1, 200, 500);
  d.Writer().Draw("1 0 0 rg 0 0 10 10 re f");
  // Holds the first content stream of each source page, taken before the copies are made, to
  // compare by pointer afterwards.
  std::vector<TPDFStream*> sources;
  for (int page = 1; page <= 2; ++page) {
    d.Tree().SetPage(page);
    sources.push_back(dynamic_cast<TPDFStream*>(
        FollowRef(dynamic_cast<TPDFArray*>(d.Tree().ThisPage()->FindValueByKeyName("Contents"))->GetItem(0))));
  }

  // Pages 1 and 2 are appended twice, giving 2 + 2 * 2 = 6 pages. The copies are 3 to 6, and the
  // first of them is selected.
  d.Tree().ClonePages(1, 2, 2);
  EXPECT_EQ(d.Tree().GetPageCount(), 6);
  EXPECT_EQ(d.Tree().Page(), 3);
  for (int page = 3; page <= 6; ++page) {
    TPDFDictionary* copy = d.Tree().GetPage(page);
    ASSERT_NE(copy, nullptr);
    auto* contents = dynamic_cast<TPDFArray*>(copy->FindValueByKeyName("Contents"));
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Count(), 2) << page;
    // Copies 3 and 5 come from page 1, copies 4 and 6 from page 2. The index (page + 1) % 2 gives
    // 0 for 3 and 5, and 1 for 4 and 6.
    EXPECT_EQ(FollowRef(contents->GetItem(0)), sources[static_cast<size_t>(page + 1) % 2]);
    // Behind the shared stream each copy has an empty layer of its own, so drawing on a copy need
    // not touch what the others show.
    auto* added = dynamic_cast<TPDFStream*>(FollowRef(contents->GetItem(1)));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(IsEngineLayer(added));
    EXPECT_TRUE(added->Stream().empty());
    EXPECT_EQ(TPageDoc::Written(copy, "Parent"), TPageDoc::Written(d.Doc.GetRootDict(), "Pages"));
  }

  // Drawing on a source page afterwards stays on that page.
  d.Tree().SetPage(1);
  d.Writer().Draw("0 1 0 rg 20 20 10 10 re f");
  // The layer is flushed before the page's content is read, so that the drawing just made is part
  // of it.
  d.Tree().FlushLayer();
  EXPECT_NE(d.Tree().ExtractContent().find("0 1 0 rg"), std::string::npos);
  // The stream that was shared with copies 3 and 5 must not contain the new drawing, or it would
  // appear on those pages as well.
  EXPECT_EQ(sources[0]->Stream().find("0 1 0 rg"), std::string::npos);

  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "cloned.pdf"), (std::vector<double>{100, 200, 100, 200, 100, 200}));
}

TEST(PageTreeEdit, CopyOfAPageInASubtreeKeepsWhatItInherited) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] /MediaBox [ 0 0 612 792 ] >>");
  // This node overrides the root's MediaBox and adds a rotation. The copy is appended outside the
  // node, where it would inherit 612 by 792 and no rotation.
  d.Add("<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [ 4 0 R ] /MediaBox [ 0 0 250 300 ] /Rotate 90 >>");
  d.Add("<< /Type /Page /Parent 3 0 R >>");
  d.Finish(1);
  d.Tree().ClonePages(1, 1, 1);
  // The copy is the selected page after cloning. Its own dictionary has to hold the values that
  // the source only inherited.
  EXPECT_EQ(TPageDoc::Written(d.Tree().ThisPage(), "MediaBox"), "[ 0 0 250 300 ]");
  EXPECT_EQ(TPageDoc::Written(d.Tree().ThisPage(), "Rotate"), "90");
  folio::test::TTempDir dir;
  EXPECT_EQ(SavedWidths(d, dir, "inherit.pdf"), (std::vector<double>{250, 250}));
}

// A is the page the step starts from. B is the width for Insert, the target for Move and the last
// page for Clone, and C is the number of copies.
struct TEditStep {
  enum { Insert, Delete, Move, Clone } Kind;
  int A;
  int B;
  int C;
};

TEST(PageTreeEdit, EverySavedStateOfAnEditSequenceMatchesTheModel) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  // The first four steps give 50, 612, 100, 200, 300. Moving page 1 to 4 makes it 612, 100, 200,
  // 50, 300, and deleting page 2 leaves 612, 200, 50, 300. The last step moves page 2 of eight to
  // 9, past the end, so it becomes the last page.
  const std::vector<TEditStep> steps{
      {TEditStep::Insert, 2, 100, 0}, {TEditStep::Insert, 3, 200, 0}, {TEditStep::Insert, 1, 50, 0},
      {TEditStep::Insert, 5, 300, 0}, {TEditStep::Move, 1, 4, 0},     {TEditStep::Delete, 2, 0, 0},
      {TEditStep::Clone, 1, 2, 1},    {TEditStep::Move, 5, 2, 0},     {TEditStep::Delete, 1, 0, 0},
      {TEditStep::Insert, 3, 400, 0}, {TEditStep::Clone, 2, 2, 2},    {TEditStep::Move, 2, 9, 0}};
  TPageDoc d;
  d.Blank();
  // A plain list of page widths on which each step is repeated, starting with the blank document's
  // one page.
  std::vector<double> model{612};
  folio::test::TTempDir dir;
  int index = 0;
  for (const TEditStep& step : steps) {
    TPDFPageTree& tree = d.Tree();
    switch (step.Kind) {
      case TEditStep::Insert:
        tree.NewPages(step.A, 1, step.B, 500);
        model.insert(model.begin() + (step.A - 1), step.B);
        break;
      case TEditStep::Delete:
        tree.DeletePages(step.A, 1);
        tree.ForgetPages();
        tree.SetPage(1);
        model.erase(model.begin() + (step.A - 1));
        break;
      case TEditStep::Move: {
        tree.MovePage(step.A, step.B);
        tree.ForgetPages();
        const double moved = model[static_cast<size_t>(step.A - 1)];
        model.erase(model.begin() + (step.A - 1));
        // The moved page is already out of the list, so the highest place is the size plus one.
        // With 7 widths left, a target of 9 becomes 8, the end.
        const int target = std::min<int>(step.B, static_cast<int>(model.size()) + 1);
        model.insert(model.begin() + (target - 1), moved);
        break;
      }
      case TEditStep::Clone: {
        // The range is copied out first, because inserting into the same vector may move its
        // storage and leave iterators into it invalid.
        const std::vector<double> range(model.begin() + (step.A - 1), model.begin() + step.B);
        for (int r = 0; r < step.C; ++r) model.insert(model.end(), range.begin(), range.end());
        tree.ClonePages(step.A, step.B, step.C);
        break;
      }
    }
    EXPECT_EQ(tree.GetPageCount(), static_cast<int32_t>(model.size())) << "step " << index;
    // The document is saved after each step and then edited further, so the test also covers edits
    // that follow a save. The step number in the message and the file name tells which state went
    // wrong.
    EXPECT_EQ(SavedWidths(d, dir, std::string("step") + std::to_string(index) + ".pdf"), model) << "step " << index;
    ++index;
  }
}

}  // namespace
}  // namespace folio::pdf::test
