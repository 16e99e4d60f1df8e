// Document operations over the whole page tree: walking, finding, rotating,
// fixing inherited attributes, resource queries and shared content streams.
#include <gtest/gtest.h>

#include <set>

#include "pdf/core/Flate.h"
#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// Root 2 holds page 3, node 4 (pages 5 and 6) and page 7.
void BuildRotatedTree(TPageDoc& D) {
  // Add numbers objects from 1 in call order, so the references inside these strings hold only
  // while the order stays. The number passed to Finish is the catalog's.
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // Count is the number of pages below the node, not of Kids: pages 3 and 7 plus the two under
  // node 4 make 4. Only this node has a Rotate, so the pages get 90 by inheritance alone.
  D.Add("<< /Type /Pages /Count 4 /Kids [ 3 0 R 4 0 R 7 0 R ] /Rotate 90 >>");
  D.Add("<< /Type /Page /Parent 2 0 R >>");
  D.Add("<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [ 5 0 R 6 0 R ] >>");
  D.Add("<< /Type /Page /Parent 4 0 R >>");
  D.Add("<< /Type /Page /Parent 4 0 R >>");
  D.Add("<< /Type /Page /Parent 2 0 R >>");
  D.Finish(1);
}

std::vector<int32_t> WalkedPages(TPageDoc& D) {
  std::vector<int32_t> numbers;
  // The limit of 100 lets a walk that runs in a circle fail the comparison instead of hanging the
  // test.
  for (TPDFDictionary* page = D.Doc.FirstPage(); page && numbers.size() < 100; page = D.Doc.NextPage(page))
    numbers.push_back(page->IndObjNum());
  return numbers;
}

TEST(PageTreeWalk, FirstAndNextPageVisitNestedPagesInOrder) {
  TPageDoc d;
  BuildRotatedTree(d);
  // The step from 3 to 5 goes down into node 4, and the step from 6 to 7 climbs back out of it.
  EXPECT_EQ(WalkedPages(d), (std::vector<int32_t>{3, 5, 6, 7}));
  EXPECT_EQ(d.Doc.NextPage(d.Dict(7)), nullptr);

  // A page its parent does not list has no next page.
  TPDFDictionary* stray = d.Dict(d.Add("<< /Type /Page /Parent 2 0 R >>"));
  EXPECT_EQ(d.Doc.NextPage(stray), nullptr);
}

TEST(PageTreeWalk, EmptyPagesNodeEndsTheWalk) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R 4 0 R ] >>");
  d.Add("<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [ ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Finish(1);
  // The first kid, node 3, is empty, so FirstPage gives null although page 4 comes after it.
  EXPECT_EQ(d.Doc.FirstPage(), nullptr);
  EXPECT_EQ(d.Tree().GetPage(1), d.Dict(4));  // the page tree skips it
}

TEST(PageTreeWalk, CyclesEndTheWalk) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // Nodes 2 and 3 are each other's kid and parent, and there is no page anywhere. Going down
  // through Kids and climbing through Parent both run in a circle, so each call below has to stop
  // by itself.
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] /Parent 3 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 2 0 R ] /Parent 2 0 R >>");
  d.Finish(1);
  EXPECT_EQ(d.Doc.FirstPage(), nullptr);
  EXPECT_EQ(d.Doc.NextPage(d.Dict(3)), nullptr);
  EXPECT_FALSE(d.Doc.RemoveSharedLayers());
  EXPECT_EQ(d.Doc.GetPageInheritedValue(d.Dict(3), "Rotate"), nullptr);
}

TEST(PageTreeWalk, FindPageComparesEveryPagesKidsEntry) {
  TPageDoc d;
  BuildRotatedTree(d);
  // Results count pages from 1 in walking order 3, 5, 6, 7, so object 6 is page 3.
  EXPECT_EQ(d.Doc.FindPage(d.Doc.Structure()->NewIndirectRef(6, 0)), 3);
  // The generation must match too: the Kids entry is 6 0 R, so 6 1 R is not found, which is
  // reported as 0.
  EXPECT_EQ(d.Doc.FindPage(d.Doc.Structure()->NewIndirectRef(6, 1)), 0);
  EXPECT_EQ(d.Tree().FindPage(d.Doc.Structure()->NewIndirectRef(7, 0)), 4);

  TPDFDocument empty;
  EXPECT_EQ(empty.FindPage(empty.Structure()->NewIndirectRef(1, 0)), 0);
}

TEST(PageTreeWalk, RotationIsSetInMultiplesOf90AndReadWithInheritance) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  TPageDoc d;
  BuildRotatedTree(d);
  // PageRotation and RotatePage work on the selected page, so SetPage has to come first. Page 2 is
  // object 5.
  d.Tree().SetPage(2);
  EXPECT_EQ(d.Doc.PageRotation(), 90);  // from the root through node 4
  EXPECT_FALSE(d.Doc.RotatePage(45));
  // The refused angle must leave no Rotate key behind, or the page would stop inheriting 90.
  EXPECT_EQ(d.Dict(5)->FindIndexByKeyName("Rotate"), -1);
  EXPECT_TRUE(d.Doc.RotatePage(-90));
  // The angle replaces the inherited 90 rather than adding to it, and is stored with its sign, not
  // as 270.
  EXPECT_EQ(TPageDoc::Written(d.Dict(5), "Rotate"), "-90");
  EXPECT_EQ(d.Doc.PageRotation(), -90);
  d.Tree().SetPage(3);
  EXPECT_TRUE(d.Doc.RotatePage(450));

  folio::test::TTempDir dir;
  const std::string path = d.Save(dir);
  ExpectQpdfClean(path);
  const std::string info = RunCommand(std::string("pdfinfo -f 1 -l 4 ") + ShellQuote(path)).Output;
  std::vector<int> rotations;
  const std::regex rotLine(R"(Page\s+\d+ rot:\s+(\d+))");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), rotLine); it != std::sregex_iterator(); ++it)
    rotations.push_back(std::stoi((*it)[1]));
  // pdfinfo reports angles within one turn: -90 shows as 270 and 450 as 90. Pages 1 and 4 still
  // inherit 90 from the root.
  EXPECT_EQ(rotations, (std::vector<int>{90, 270, 90, 90})) << info;

  // With the root's key gone, page 1 has no Rotate on its whole parent chain: the rotation falls
  // back to 0, while the raw lookup gives null.
  d.Dict(2)->PurgeKey("Rotate");
  d.Tree().SetPage(1);
  EXPECT_EQ(d.Doc.PageRotation(), 0);
  EXPECT_EQ(d.Doc.GetPageInheritedValue(d.Dict(3), "Rotate"), nullptr);
  EXPECT_EQ(d.Doc.GetPageInheritedValue(nullptr, "Rotate"), nullptr);
}

TEST(PageTreeWalk, FixPageResourcesCopiesInheritedAttributesOntoEveryPage) {
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add(
      "<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] /MediaBox [ 0 0 300 400 ] "
      "/Resources << /ProcSet [ /PDF ] >> >>");
  d.Add("<< /Type /Page /Parent 2 0 R >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>");
  d.Finish(1);
  folio::test::TTempDir dir;
  // The sizes must be taken before the fix, as they are what the final comparison rests on.
  const auto before = PopplerPageSizes(d.Save(dir, "before.pdf"));
  d.Doc.FixPageResources();
  for (int num : {3, 4}) {
    EXPECT_EQ(TPageDoc::Written(d.Dict(num), "Resources"), "<<\n/ProcSet [ /PDF ]\n>>\n");
    // No node sets Rotate or CropBox, so defaults are written: 0, and the page's own MediaBox.
    EXPECT_EQ(TPageDoc::Written(d.Dict(num), "Rotate"), "0");
    EXPECT_EQ(TPageDoc::Written(d.Dict(num), "CropBox"), TPageDoc::Written(d.Dict(num), "MediaBox"));
  }
  // A value on the page wins over the inherited [ 0 0 300 400 ].
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "MediaBox"), "[ 0 0 100 100 ]");
  // The pages stand on their own now, and look as before.
  d.Dict(2)->PurgeKey("MediaBox");
  EXPECT_EQ(PopplerPageSizes(d.Save(dir, "after.pdf")), before);
}

TEST(PageTreeWalk, ResourceQueries) {
  TPageDoc d;
  // JavaScript is a number here, not a dictionary, so GetNamesDict must give null for it just as
  // for a missing key.
  d.Add("<< /Type /Catalog /Pages 2 0 R /Names << /Dests 6 0 R /JavaScript 7 >> >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 4 0 R 5 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [ /PDF ] /XObject << >> >> >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Resources << /Font 7 0 R /XObject << >> >> >>");
  // Resources that are no dictionary add nothing to the list and must not stop the query.
  d.Add("<< /Type /Page /Parent 2 0 R /Resources 9 >>");
  d.Add("<< /Names [ (a) 3 0 R ] >>");
  d.Add("<< /F1 5 0 R >>");
  d.Finish(1);
  // Each key is listed once, in the order first met: XObject is on pages 3 and 4 but appears only
  // where page 3 brought it in.
  EXPECT_EQ(d.Doc.GetResourceList(), "ProcSet\r\nXObject\r\nFont\r\n");
  EXPECT_TRUE(d.Doc.HasFontResources());
  EXPECT_EQ(d.Doc.GetNamesDict("Dests"), d.Dict(6));
  EXPECT_EQ(d.Doc.GetNamesDict("JavaScript"), nullptr);
  EXPECT_EQ(d.Doc.GetNamesDict("EmbeddedFiles"), nullptr);

  TPageDoc plain;
  plain.Blank();
  EXPECT_FALSE(plain.Doc.HasFontResources());
  EXPECT_EQ(plain.Doc.GetResourceList(), "ProcSet\r\n");
  EXPECT_EQ(plain.Doc.GetNamesDict("Dests"), nullptr);
}

TEST(PageTreeWalk, RemoveSharedLayersGivesEveryPageItsOwnCopies) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("qpdf");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 3 /Kids [ 3 0 R 4 0 R 5 0 R ] /MediaBox [ 0 0 100 100 ] >>");
  // Stream 6 is used three times, twice of them on page 4, and stream 7 twice. That makes the five
  // occurrences counted below.
  d.Add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 6 0 R 7 0 R 6 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 7 0 R ] >>");
  d.AddStream("<< /Filter /FlateDecode >>", FlateCompressString("0 0 1 rg 10 10 50 50 re f\n"));
  d.AddStream("<< >>", "1 0 0 rg 30 30 50 50 re f\n");
  // Selecting a page would turn its Contents reference into an array; the
  // pages stay as the file had them.
  d.SetRoot(1);

  folio::test::TTempDir dir;
  auto render = [&](const std::string& Name) {
    const std::string pdf = (dir / (Name + ".pdf")).string();
    EXPECT_TRUE(d.Doc.SaveToFile(NativePathToWide(pdf)));
    ExpectQpdfClean(pdf);
    RunCommand(std::string("pdftoppm -r 20 ") + ShellQuote(pdf) + " " + ShellQuote((dir / Name).string()));
    std::string pixels;
    for (int page = 1; page <= 3; ++page)
      pixels += folio::test::ReadFileBytes(dir / (Name + "-" + std::to_string(page) + ".ppm"));
    return pixels;
  };
  const std::string before = render("before");
  // Two empty renderings would compare equal, so this makes sure there are real pixels before
  // anything is changed.
  ASSERT_GT(before.size(), 300u);

  const int32_t objects = d.Doc.ObjCount();
  EXPECT_TRUE(d.Doc.RemoveSharedLayers());
  const std::string page1 = TPageDoc::Written(d.Dict(3), "Contents");
  const std::string page2 = TPageDoc::Written(d.Dict(4), "Contents");
  const std::string page3 = TPageDoc::Written(d.Dict(5), "Contents");
  EXPECT_NE(page1, "6 0 R");
  // A set keeps distinct references only: one from page 3, three from page 4 and one from page 5
  // reach 5 only if no copy is used twice.
  std::set<std::string> refs{page1};
  auto* list = dynamic_cast<TPDFArray*>(d.Dict(4)->FindValueByKeyName("Contents"));
  ASSERT_NE(list, nullptr);
  for (TPDFObject* item : list->Items) refs.insert(item->Output());
  refs.insert(dynamic_cast<TPDFArray*>(d.Dict(5)->FindValueByKeyName("Contents"))->GetItem(0)->Output());
  EXPECT_EQ(refs.size(), 5u) << page1 << page2 << page3;  // one copy per occurrence
  EXPECT_EQ(d.Doc.ObjCount(), objects + 5);
  auto* copy = dynamic_cast<TPDFStream*>(FollowRef(d.Dict(3)->FindValueByKeyName("Contents")));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDecodedStream(), "0 0 1 rg 10 10 50 50 re f\n");
  // The copy keeps its filter, so it is stored compressed like its source.
  EXPECT_EQ(TPageDoc::Written(copy->Dictionary(), "Filter"), "/FlateDecode");
  EXPECT_EQ(render("after"), before);

  // Nothing is shared after the first call, so a second one reports false and adds no objects.
  EXPECT_FALSE(d.Doc.RemoveSharedLayers());
  EXPECT_EQ(d.Doc.ObjCount(), objects + 5);
}

TEST(PageTreeWalk, RemoveSharedLayersChangesNothingWhenASharedStreamCannotBeDecoded) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R 6 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R 6 0 R ] >>");
  d.AddStream("<< >>", "0 0 m\n");
  // These bytes are no valid Flate data. Stream 5 before it is shared and readable, so copying
  // stream by stream could leave the work half done.
  d.AddStream("<< /Filter /FlateDecode >>", "damaged");
  d.SetRoot(1);
  const int32_t objects = d.Doc.ObjCount();
  EXPECT_FALSE(d.Doc.RemoveSharedLayers());
  // An unchanged count shows that no copy of stream 5 was left behind either.
  EXPECT_EQ(d.Doc.ObjCount(), objects);
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Contents"), "[ 5 0 R 6 0 R ]");
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "Contents"), "[ 5 0 R 6 0 R ]");
}

TEST(PageTreeWalk, UseUnsafeLayersReachesThePageTree) {
  TPageDoc d;
  d.Blank();
  EXPECT_FALSE(d.Doc.UseUnsafeLayers());
  d.Doc.SetUseUnsafeLayers(true);
  EXPECT_TRUE(d.Doc.UseUnsafeLayers());
  EXPECT_TRUE(d.Tree().UseUnsafeLayers());
  // The flag was set before this tree existed, so the new tree can only have it from the document.
  // A setting kept in the old tree alone would be lost here.
  d.Doc.FPageTree = d.Doc.NewPageTree(d.Doc.GetPagesDict());
  EXPECT_TRUE(d.Tree().UseUnsafeLayers());
}

}  // namespace
}  // namespace folio::pdf::test
