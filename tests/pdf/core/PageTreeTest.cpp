// Page tree navigation, selection, the content writer hook and page size.
#include <gtest/gtest.h>

#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// Catalog 1, root 2, and one page per width from object 3 on, each with its
// own MediaBox and an engine layer holding Layer.
void BuildFlat(TPageDoc& D, const std::vector<int>& Widths, const std::string& Layer = "0 0 m\n") {
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < Widths.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  D.Add("<< /Type /Pages /Count " + std::to_string(Widths.size()) + " /Kids [ " + kids + "] >>");
  for (size_t i = 0; i < Widths.size(); ++i) {
    D.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 " + std::to_string(Widths[i]) + " 500 ] /Contents " +
          std::to_string(4 + 2 * i) + " 0 R >>");
    D.AddStream("<< /LC /vTWK >>", Layer);
  }
  D.Finish(1);
}

// The engine layer of the current layer list, as the page's Contents
// array gives it; nil when the page has none.
TPDFStream* OnlyLayer(TPDFDictionary* Page) {
  auto* contents = dynamic_cast<TPDFArray*>(Page->FindValueByKeyName("Contents"));
  if (!contents || contents->Count() != 1) return nullptr;
  return dynamic_cast<TPDFStream*>(FollowRef(contents->GetItem(0)));
}

TEST(PageTree, BlankPageGainsExactlyOneEngineLayerOnFirstDrawing) {
  TPageDoc d;
  d.Blank();
  TPDFDictionary* page = d.Tree().GetPage(1);
  ASSERT_NE(page, nullptr);
  // CreateBlank selected the page: ready to draw into a layer of its own,
  // which the document does not hold yet.
  EXPECT_EQ(d.Doc.ObjCount(), 4);
  EXPECT_EQ(page->FindIndexByKeyName("Contents"), -1);
  EXPECT_EQ(d.Tree().LayerCount(), 1);
  EXPECT_EQ(d.Tree().Layer(), 1);
  EXPECT_TRUE(d.Tree().CanDraw());
  EXPECT_TRUE(d.Tree().TarnwickLayer());
  EXPECT_EQ(d.Tree().ExtractContent(), "");

  // Selecting again, from this tree or a new one, or storing an untouched
  // writer, adds nothing either.
  d.Tree().SetPage(1);
  d.Tree().SetLayer(1);
  d.Tree().FlushLayer();
  d.Doc.FPageTree = d.Doc.NewPageTree(d.Doc.GetPagesDict());
  EXPECT_EQ(d.Doc.ObjCount(), 4);
  EXPECT_EQ(page->FindIndexByKeyName("Contents"), -1);

  d.Writer().Draw("0 0 m");
  d.Writer().Draw("10 10 l S");
  d.Tree().FlushLayer();
  EXPECT_EQ(d.Doc.ObjCount(), 5);
  TPDFStream* layer = OnlyLayer(page);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(TPageDoc::Written(layer->Dictionary(), "LC"), "/vTWK");
  EXPECT_EQ(layer->Stream(), "0 0 m\n10 10 l S\n");

  // Further drawing and selections go on in that layer.
  d.Writer().Draw("h");
  d.Tree().SetPage(1);
  d.Writer().Draw("f");
  d.Tree().FlushLayer();
  EXPECT_EQ(d.Doc.ObjCount(), 5);
  EXPECT_EQ(OnlyLayer(page), layer);
  EXPECT_EQ(layer->Stream(), "0 0 m\n10 10 l S\nh\n f\n");
  EXPECT_EQ(d.Tree().LayerCount(), 1);
}

TEST(PageTree, WriterEmptiedAgainMakesNoLayer) {
  TPageDoc d;
  d.Blank();
  d.Writer().Draw("0 0 m");
  d.Writer().Clear();
  d.Tree().SetPage(1);
  EXPECT_EQ(d.Doc.ObjCount(), 4);
  EXPECT_EQ(d.Tree().LayerCount(), 1);
}

TEST(PageTree, FlatTreeAnswersFromKidsWhileOtherTreesAreWalked) {
  // Kids count equals Count, so page n is Kids entry n-1 where that is a
  // page; the middle entry is a node whose Count (0) is too small for the
  // page it holds, so a walk skips it.
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 4 0 R 6 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>");
  d.Add("<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [ 5 0 R ] >>");
  d.Add("<< /Type /Page /Parent 4 0 R /MediaBox [ 0 0 200 100 ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 100 ] >>");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  EXPECT_EQ(tree.GetPage(1), d.Dict(3));
  EXPECT_EQ(tree.GetPage(2), d.Dict(6));  // walked: the node is skipped
  EXPECT_EQ(tree.GetPage(3), d.Dict(6));  // Kids entry 2 directly
  EXPECT_EQ(tree.GetPage(4), nullptr);

  TPDFIndRef* ref = tree.KidsArray()->Items[2] ? dynamic_cast<TPDFIndRef*>(tree.KidsArray()->Items[2]) : nullptr;
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(tree.FindPage(ref), 3);
}

TEST(PageTree, CountMismatchWalksAndSkipsSubtreeWhoseCountIsTooSmall) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 6 0 R ] >>");
  d.Add("<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [ 4 0 R 5 0 R ] >>");
  d.Add("<< /Type /Page /Parent 3 0 R >>");
  d.Add("<< /Type /Page /Parent 3 0 R >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  EXPECT_EQ(tree.GetPage(1), d.Dict(4));
  EXPECT_EQ(tree.GetPage(2), d.Dict(6));
  EXPECT_EQ(tree.GetPage(3), nullptr);
  // The page behind the too small Count is found only through the document.
  TPDFIndRef* hidden = d.Doc.Structure()->NewIndirectRef(5, 0);
  EXPECT_EQ(tree.FindPage(hidden), 0);
  TPDFIndRef* second = d.Doc.Structure()->NewIndirectRef(6, 0);
  EXPECT_EQ(tree.FindPage(second), 2);  // through OnFindPage
}

TEST(PageTree, DanglingKidsEntryBecomesBlankPageInTheSameLookup) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 99 0 R 4 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 200 ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 400 ] >>");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  TPDFDictionary* repaired = tree.GetPage(2);
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(TPageDoc::Written(repaired, "Type"), "/Page");
  EXPECT_EQ(TPageDoc::Written(repaired, "Parent"), "2 0 R");
  EXPECT_EQ(TPageDoc::Written(repaired, "MediaBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(TPageDoc::Written(repaired, "CropBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(TPageDoc::Written(repaired, "Rotate"), "0");
  EXPECT_EQ(tree.KidsArray()->Items[1]->Output(), std::to_string(repaired->IndObjNum()) + " 0 R");
  EXPECT_EQ(tree.GetPage(3), d.Dict(4));

  folio::test::TTempDir dir;
  const std::string path = d.Save(dir);
  ExpectQpdfClean(path);
  const std::vector<std::pair<double, double>> expected{{100, 200}, {612, 792}, {300, 400}};
  EXPECT_EQ(PopplerPageSizes(path), expected);
  ExpectQpdfParentsRight(path);
}

class PageTreeReselect : public ::testing::TestWithParam<int> {};

TEST_P(PageTreeReselect, NumberOutsideTheDocumentSelectsTheCurrentPageAgain) {
  TPageDoc d;
  BuildFlat(d, {100, 200, 300});
  TPDFPageTree& tree = d.Tree();
  tree.SetPage(2);
  // A stream added behind the tree's back shows up only when the layers reload.
  TPDFStream* extra = d.Doc.Structure()->NewStream("1 0 0 rg\n", false);
  extra->Dictionary()->Add("LC", d.Doc.Structure()->NewCommonName("vTWK"));
  auto* contents = dynamic_cast<TPDFArray*>(tree.ThisPage()->FindValueByKeyName("Contents"));
  ASSERT_NE(contents, nullptr);
  contents->Add(d.Doc.NewObjRef(extra));
  const int clears = d.Writer().ClearCount;

  const int number = GetParam() == 99 ? tree.GetPageCount() + 1 : GetParam();
  tree.SetPage(number);
  EXPECT_EQ(tree.Page(), 2);
  EXPECT_EQ(tree.ThisPage(), d.Dict(5));
  EXPECT_EQ(tree.LayerCount(), 2);
  EXPECT_EQ(tree.Layer(), 2);
  EXPECT_EQ(d.Writer().ClearCount, clears + 1);
  EXPECT_EQ(d.Writer().Source(), "1 0 0 rg\n ");
}

INSTANTIATE_TEST_SUITE_P(Numbers, PageTreeReselect, ::testing::Values(0, -7, 99));

struct TLayerRuleCase {
  const char* Name;
  const char* Dict;
  size_t Bytes;
  bool Unsafe;
  int ExpectedLayers;
};

class PageTreeLayerRule : public ::testing::TestWithParam<TLayerRuleCase> {};

TEST_P(PageTreeLayerRule, SelectionAppendsALayerOnlyWhenTheLastOneMayNotBeDrawnInto) {
  const TLayerRuleCase& c = GetParam();
  TPageDoc d;
  d.Doc.SetUseUnsafeLayers(c.Unsafe);
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 4 0 R ] >>");
  d.AddStream(c.Dict, std::string(c.Bytes, ' '));
  d.Finish(1);
  EXPECT_EQ(d.Tree().LayerCount(), c.ExpectedLayers);
  EXPECT_EQ(d.Tree().Layer(), c.ExpectedLayers);
  EXPECT_TRUE(d.Tree().CanDraw());
  d.Tree().SetPage(1);
  EXPECT_EQ(d.Tree().LayerCount(), c.ExpectedLayers) << "a second selection adds nothing";
  EXPECT_EQ(d.Doc.ObjCount(), 4) << "the layer to draw into is made on the first drawing";
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Contents"), "[ 4 0 R ]");

  d.Writer().Draw("0 0 m");
  d.Tree().FlushLayer();
  EXPECT_EQ(d.Tree().LayerCount(), c.ExpectedLayers);
  EXPECT_EQ(d.Doc.ObjCount(), 3 + c.ExpectedLayers);
  const int32_t drawn = 3 + c.ExpectedLayers;
  if (drawn == 4) {
    EXPECT_EQ(d.Stream(4)->Stream(), std::string(c.Bytes, ' ') + "0 0 m\n");
  } else {
    EXPECT_EQ(d.Stream(4)->Stream(), std::string(c.Bytes, ' '));
    EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Contents"), "[ 4 0 R 5 0 R ]");
    EXPECT_TRUE(IsEngineLayer(d.Stream(5)));
    EXPECT_EQ(d.Stream(5)->Stream(), "0 0 m\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeLayerRule,
    ::testing::Values(TLayerRuleCase{"EngineLayerAtLimit", "<< /LC /vTWK >>", 500000, false, 1},
                      TLayerRuleCase{"EngineLayerBeyondLimit", "<< /LC /vTWK >>", 500001, false, 2},
                      TLayerRuleCase{"ForeignLayer", "<< >>", 10, false, 2},
                      TLayerRuleCase{"ForeignLayerUnsafe", "<< >>", 10, true, 1},
                      TLayerRuleCase{"UndecodableLayerUnsafe", "<< /Filter /RunLengthDecode >>", 10, true, 2},
                      TLayerRuleCase{"DamagedFlateEngineLayer", "<< /LC /vTWK /Filter /FlateDecode >>", 10, false, 2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PageTree, ContentsOfOtherShapesAreNormalisedIntoAnArray) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 5 0 R 6 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  d.AddStream("<< /LC /vTWK >>", "0 0 m\n");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 98 0 R 4 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
  d.Add("[ 4 0 R ]");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  EXPECT_EQ(TPageDoc::Written(tree.ThisPage(), "Contents"), "[ 4 0 R ]");
  // Stream 4 shows on every page: drawing goes into a layer of the page's
  // own after it.
  EXPECT_EQ(tree.LayerCount(), 2);
  EXPECT_EQ(d.Writer().Source(), "");

  // A reference to nothing becomes an empty stream of its own.
  tree.SetPage(2);
  EXPECT_EQ(tree.LayerCount(), 3);
  EXPECT_NE(TPageDoc::Written(tree.ThisPage(), "Contents").substr(0, 8), "[ 98 0 R");

  // An array reached through a reference keeps its streams, but other
  // pages may name it too: what is drawn goes into a layer of the page's
  // own, in an array of its own, and the array named stays as it was.
  tree.SetPage(3);
  EXPECT_EQ(TPageDoc::Written(tree.ThisPage(), "Contents"), "7 0 R");
  EXPECT_EQ(tree.LayerCount(), 2);
  d.Writer().Draw("1 1 l");
  tree.FlushLayer();
  const std::string own = TPageDoc::Written(tree.ThisPage(), "Contents");
  EXPECT_TRUE(std::regex_match(own, std::regex(R"(\[ 4 0 R (\d+) 0 R \])"))) << own;
  EXPECT_EQ(d.Obj(7)->Output(), "[ 4 0 R ]");
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n");
}

TEST(PageTree, WriterTextGoesIntoTheCurrentLayerAndSelectionLeavesLayersAlone) {
  TPageDoc d;
  BuildFlat(d, {100, 200, 300}, "0 0 m\n");
  TPDFPageTree& tree = d.Tree();
  // Loading a layer clears the writer without storing the empty text.
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n");
  d.Writer().Draw("10 10 l S");
  d.Writer().Draw("h");
  // The text is stored when asked for, not after every operation.
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n");
  tree.FlushLayer();
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n 10 10 l S\nh\n");
  EXPECT_EQ(TPageDoc::Written(d.Stream(4)->Dictionary(), "Length"), "19");

  // Selecting another page stores what is pending first.
  d.Writer().Draw("f");
  tree.SetPage(2);
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n 10 10 l S\nh\nf\n");
  d.Writer().Draw("5 5 m");
  EXPECT_EQ(tree.ExtractContent(), "0 0 m\n 5 5 m\n");

  // So does a tree that goes away.
  tree.SetPage(3);
  d.Writer().Draw("7 7 m");
  d.Doc.FPageTree.reset();
  EXPECT_EQ(d.Stream(8)->Stream(), "0 0 m\n 7 7 m\n");
}

TEST(PageTree, WriterFactoryAndPrecision) {
  TPageDoc d;
  d.Doc.CreateBlank();
  d.Doc.Structure()->SetPDFPrecNum(2);
  TPDFPageTree plain(d.Doc.GetPagesDict());
  EXPECT_EQ(dynamic_cast<TTestWriter*>(plain.Painter()), nullptr);
  EXPECT_NE(plain.Painter(), nullptr);
  EXPECT_EQ(plain.Painter()->PDFPrecNum, 2);
  EXPECT_EQ(plain.Painter()->Parent(), &plain);

  d.Doc.FPageTree = d.Doc.NewPageTree(d.Doc.GetPagesDict());
  EXPECT_NE(dynamic_cast<TTestWriter*>(d.Tree().Painter()), nullptr);
  EXPECT_EQ(d.Tree().Painter()->PDFPrecNum, 2);

  TPDFPageTree empty(nullptr);
  EXPECT_EQ(empty.GetPageCount(), 0);
  EXPECT_EQ(empty.GetPage(1), nullptr);
  empty.SetPage(1);
  EXPECT_EQ(empty.Page(), 0);
  EXPECT_EQ(empty.Painter()->PDFPrecNum, 4);
  EXPECT_EQ(empty.GetPageWidth(), 0);
}

TEST(PageTree, PageReferences) {
  TPageDoc d;
  BuildFlat(d, {100, 200, 300});
  TPDFPageTree& tree = d.Tree();
  tree.SetPage(2);
  TPDFIndRef* own = tree.PageRef();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Output(), "5 0 R");
  ASSERT_NE(tree.CreatePageRef(3), nullptr);
  EXPECT_EQ(tree.CreatePageRef(3)->Output(), "7 0 R");
  EXPECT_EQ(tree.CreatePageRef(4), nullptr);
  TPDFIndRef* entry = tree.GetPageRef(3);
  EXPECT_EQ(entry, tree.KidsArray()->Items[2]);  // the Kids entry itself
  EXPECT_EQ(tree.GetPageRef(0), nullptr);
  EXPECT_EQ(tree.Page(), 2);
}

// Asking for the current page's reference again and again (a field or an
// annotation at a time) adds one object, not one per call; another page, or
// a freed object (which may have been that reference), gives a new one.
TEST(PageTree, CurrentPageReferenceIsMadeOncePerPage) {
  TPageDoc d;
  BuildFlat(d, {100, 200});
  TPDFPageTree& tree = d.Tree();
  TPDFStructure& s = *d.Doc.Structure();
  tree.SetPage(1);
  TPDFArray* holder = s.NewArray();
  const int32_t before = s.ObjectCount();
  for (int i = 0; i < 1000; ++i) holder->Add(tree.PageRef());
  EXPECT_EQ(s.ObjectCount(), before + 1);
  ASSERT_EQ(holder->Count(), 1000);
  EXPECT_EQ(holder->GetItem(0)->Output(), "3 0 R");
  EXPECT_EQ(holder->GetItem(999), holder->GetItem(0));

  tree.SetPage(2);
  TPDFIndRef* second = tree.PageRef();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Output(), "5 0 R");
  EXPECT_EQ(tree.PageRef(), second);
  const int32_t withSecond = s.ObjectCount();

  // A reference nothing holds may be freed by its owner.
  second->Purge();
  TPDFIndRef* again = tree.PageRef();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Output(), "5 0 R");
  EXPECT_EQ(s.ObjectCount(), withSecond);
}

struct TSizeCase {
  const char* Name;
  const char* Page;
  const char* Root;
  double Width;
  double Height;
};

class PageTreeSize : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(PageTreeSize, WidthAndHeightComeFromTheNearestMediaBox) {
  const TSizeCase& c = GetParam();
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add(std::string("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] ") + c.Root + " >>");
  d.Add(std::string("<< /Type /Page ") + c.Page + " >>");
  d.Finish(1);
  EXPECT_EQ(d.Tree().GetPageWidth(), c.Width);
  EXPECT_EQ(d.Tree().GetPageHeight(), c.Height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeSize,
    ::testing::Values(TSizeCase{"Reversed", "/Parent 2 0 R /MediaBox [ 612 792 0 0 ]", "", 612, 792},
                      TSizeCase{"RotateIgnored", "/Parent 2 0 R /Rotate 90 /MediaBox [ 0 0 612 792 ]", "", 612, 792},
                      TSizeCase{"Inherited", "/Parent 2 0 R", "/MediaBox [ 0 0 300 400 ]", 300, 400},
                      TSizeCase{"NonNumbersCountAsZero", "/Parent 2 0 R /MediaBox [ 0 /x 200 300 ]", "", 200, 300},
                      TSizeCase{"DefaultFromUnreachedRoot", "", "/MediaBox [ 0 0 400 500 ]", 400, 500},
                      TSizeCase{"Default", "/Parent 2 0 R", "", 612, 792},
                      TSizeCase{"ParentMissing", "/Parent 4 0 R", "", 612, 792}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PageTree, MissingMediaBoxIsWrittenOntoThePageWhenRead) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add("<< /Type /Page /Parent 4 0 R >>");
  d.Add("<< /Type /Pages /Parent 5 0 R >>");  // a Parent cycle: 4 -> 5 -> 4
  d.Add("<< /Type /Pages /Parent 4 0 R >>");
  d.Finish(1);
  EXPECT_EQ(d.Tree().GetPageWidth(), 612);
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "MediaBox"), "[ 0 0 612 792 ]");
}

TEST(PageTree, SettingTheWidthRewritesBothBoxesAtTheOrigin) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] /MediaBox [ 0 0 200 300 ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 10 20 300 400 ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  tree.SetPageWidth(500);
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "MediaBox"), "[ 0 0 500 380 ]");
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "CropBox"), "[ 0 0 500 380 ]");
  EXPECT_NE(d.Dict(3)->FindValueByKeyName("MediaBox"), d.Dict(3)->FindValueByKeyName("CropBox"));
  EXPECT_EQ(tree.GetPageWidth(), 500);

  // An inherited box stays as it is; the page gets its own.
  tree.SetPage(2);
  tree.SetPageHeight(100);
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "MediaBox"), "[ 0 0 200 100 ]");
  EXPECT_EQ(TPageDoc::Written(d.Dict(2), "MediaBox"), "[ 0 0 200 300 ]");
}

TEST(PageTree, CyclesAndDeepTreesEndCleanly) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // The root's only kid holds itself before the one page.
  d.Add("<< /Type /Pages /Count 2147483647 /Kids [ 3 0 R ] >>");
  d.Add("<< /Type /Pages /Parent 2 0 R /Count 5 /Kids [ 3 0 R 2 0 R 4 0 R ] >>");
  d.Add("<< /Type /Page /Parent 3 0 R >>");
  d.Finish(1);
  TPDFPageTree& tree = d.Tree();
  EXPECT_EQ(tree.GetPage(1), d.Dict(4));
  EXPECT_EQ(tree.GetPage(2), nullptr);
  EXPECT_EQ(tree.GetPage(2147483647), nullptr);
  tree.SetPage(2147483647);
  EXPECT_EQ(tree.Page(), 1);

  // A chain of nodes far deeper than any real file.
  TPageDoc deep;
  deep.Add("<< /Type /Catalog /Pages 2 0 R >>");
  constexpr int kLevels = 2000;
  for (int level = 0; level < kLevels; ++level)
    deep.Add("<< /Type /Pages /Count 1 /Kids [ " + std::to_string(3 + level) + " 0 R ] >>");
  deep.Add("<< /Type /Page >>");
  deep.Finish(1);
  EXPECT_EQ(deep.Tree().GetPage(1), nullptr);
  EXPECT_EQ(deep.Tree().Page(), 0);
}

}  // namespace
}  // namespace folio::pdf::test
