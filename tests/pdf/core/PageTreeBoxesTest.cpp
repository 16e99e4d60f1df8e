// Page boxes and inherited page attributes; poppler's box fallbacks are the
// oracle for what a box reads as.
#include <gtest/gtest.h>

#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// Catalog 1; root 2 with RootKeys; node 3 with NodeKeys; page 4 with
// PageKeys; object 5 is Extra (a box shared by reference).
void BuildPage(TPageDoc& D, const std::string& RootKeys, const std::string& NodeKeys, const std::string& PageKeys,
               const std::string& Extra = "[ 0 0 300 400 ]") {
  // Objects are numbered in the order they are added, and the references in the texts count on it:
  // moving one of these calls would make them point at the wrong object.
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] " + RootKeys + " >>");
  D.Add("<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [ 4 0 R ] " + NodeKeys + " >>");
  D.Add("<< /Type /Page /Parent 3 0 R " + PageKeys + " >>");
  D.Add(Extra);
  D.Finish(1);
}

// Expected is 1 when the page has the box itself, 2 when it inherits it and 0 when there is none
// that can be used.
struct THasBoxCase {
  const char* Name;
  const char* Node;
  const char* Page;
  int Expected;
};

class PageTreeHasBox : public ::testing::TestWithParam<THasBoxCase> {};

// The root has a MediaBox in each case, so a 0 also shows that the MediaBox is not taken for a
// TrimBox here.
TEST_P(PageTreeHasBox, PresenceOfTheTrimBox) {
  TPageDoc d;
  BuildPage(d, "/MediaBox [ 0 0 612 792 ]", GetParam().Node, GetParam().Page);
  EXPECT_EQ(d.Tree().HasPageBox("TrimBox"), GetParam().Expected);
}

// In OwnNoArray the page's value 7 is no box, yet it still hides the node's proper array: the
// answer is 0 and not 2. The names end up in the test names, where gtest accepts letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PageTreeHasBox,
                         ::testing::Values(THasBoxCase{"Own", "", "/TrimBox [ 0 0 10 10 ]", 1},
                                           THasBoxCase{"OwnByReference", "", "/TrimBox 5 0 R", 1},
                                           THasBoxCase{"OwnNoArray", "/TrimBox [ 0 0 1 1 ]", "/TrimBox 7", 0},
                                           THasBoxCase{"InheritedByReference", "/TrimBox 5 0 R", "", 2},
                                           THasBoxCase{"InheritedDirectly", "/TrimBox [ 0 0 10 10 ]", "", 2},
                                           THasBoxCase{"None", "", "", 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PageTreeBoxes, BoxValuesFollowTheFallbacksPopplerApplies) {
  REQUIRE_TOOL("pdfinfo");
  TPageDoc d;
  BuildPage(d, "/MediaBox [ 0 0 612 792 ]", "/CropBox [ 0 0 500 700 ]", "/ArtBox [ 10 20 110 220 ]");
  TPDFPageTree& tree = d.Tree();
  // The page has no CropBox of its own; 700 is the fourth number of the array on node 3.
  EXPECT_EQ(tree.PageBoxProperties("CropBox", TPDFDimension::pdTop), 700);
  folio::test::TTempDir dir;
  const std::string boxes = RunCommand(std::string("pdfinfo -box ") + ShellQuote(d.Save(dir))).Output;
  // These boxes cover three sources: MediaBox and CropBox are inherited, ArtBox is the page's own,
  // and the missing BleedBox and TrimBox fall back to the CropBox.
  for (const char* box : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    std::smatch m;
    // The four groups are left, bottom, right and top, in the order of a PDF box. The box sides
    // are whole numbers, so pdfinfo's rounding to decimals loses nothing and they can be compared
    // exactly.
    ASSERT_TRUE(std::regex_search(boxes, m, std::regex(std::string(box) + R"(:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))")))
        << boxes;
    EXPECT_EQ(tree.PageBoxProperties(box, TPDFDimension::pdLeft), std::stod(m[1])) << box;
    EXPECT_EQ(tree.PageBoxProperties(box, TPDFDimension::pdBottom), std::stod(m[2])) << box;
    EXPECT_EQ(tree.PageBoxProperties(box, TPDFDimension::pdRight), std::stod(m[3])) << box;
    EXPECT_EQ(tree.PageBoxProperties(box, TPDFDimension::pdTop), std::stod(m[4])) << box;
  }

  TPageDoc bare;
  BuildPage(bare, "/MediaBox [ 0 0 400 300 ]", "", "");
  // With no CropBox either, the fallback goes on to the MediaBox, which gives the width 400.
  EXPECT_EQ(bare.Tree().PageBoxProperties("ArtBox", TPDFDimension::pdWidth), 400);
  EXPECT_EQ(bare.Tree().PageBoxProperties("MediaBox", TPDFDimension::pdHeight), 300);
  TPageDoc invalid;
  BuildPage(invalid, "", "", "/MediaBox [ 0 0 /x 3 ]");
  // One entry that is not a number spoils the whole box: the width is 0, not a default page size.
  EXPECT_EQ(invalid.Tree().PageBoxProperties("MediaBox", TPDFDimension::pdWidth), 0);
}

TEST(PageTreeBoxes, SettingABoxWritesTheSidesInTheirOwnPositions) {
  TPageDoc d;
  BuildPage(d, "/MediaBox [ 0 0 612 792 ]", "/TrimBox [ 1 2 3 4 ]", "");
  // The arguments are left, top, width and height. Right becomes 10 + 200 = 210 and bottom 700 -
  // 300 = 400, so the array is written as 10 400 210 700.
  d.Tree().SetPageBoxProperties("TrimBox", 10, 700, 200, 300);
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "TrimBox"), "[ 10 400 210 700 ]");
  // The inherited array on the node stays as it was; the page gets one of its own, so pages beside
  // it would not change.
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "TrimBox"), "[ 1 2 3 4 ]");

  TPageDoc reversed;
  BuildPage(reversed, "/MediaBox [ 0 0 612 792 ]", "", "/TrimBox [ 210 700 10 400 ]");
  // This array names its corners the other way round, with the right side first. The new sides go
  // where the old ones stood, so the array keeps its order.
  reversed.Tree().SetPageBoxProperties("TrimBox", 10, 700, 200, 300);
  EXPECT_EQ(TPageDoc::Written(reversed.Dict(4), "TrimBox"), "[ 210 700 10 400 ]");

  TPageDoc invalid;
  BuildPage(invalid, "/MediaBox [ 0 0 612 792 ]", "", "/BleedBox [ 1 2 3 ]");
  // Three numbers are no box whose order could be kept, so a new array in the usual order replaces
  // it, with the bottom at 100 - 100 = 0.
  invalid.Tree().SetPageBoxProperties("BleedBox", 0, 100, 50, 100);
  EXPECT_EQ(TPageDoc::Written(invalid.Dict(4), "BleedBox"), "[ 0 0 50 100 ]");

  // A new MediaBox is read again for the page size.
  EXPECT_EQ(invalid.Tree().GetPageWidth(), 612);
  invalid.Tree().SetPageBoxProperties("MediaBox", 0, 100, 50, 100);
  EXPECT_EQ(invalid.Tree().GetPageWidth(), 50);
}

TEST(PageTreeBoxes, ABoxSharedByReferenceIsNeverEditedInPlace) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] >>");
  // Object 5 serves as both boxes of both pages. Writing into it for one TrimBox would change four
  // boxes at once.
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R /TrimBox 5 0 R >>");
  d.Add("<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R /TrimBox 5 0 R >>");
  d.Add("[ 0 0 300 400 ]");
  d.Finish(1);
  // The sides become 10 + 100 = 110 and 390 - 200 = 190, written into a new array on page 1 alone.
  d.Tree().SetPageBoxProperties("TrimBox", 10, 390, 100, 200);
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "TrimBox"), "[ 10 190 110 390 ]");
  EXPECT_EQ(d.Obj(5)->Output(), "[ 0 0 300 400 ]");

  folio::test::TTempDir dir;
  const std::string path = d.Save(dir);
  ExpectQpdfClean(path);
  const std::string boxes = RunCommand(std::string("pdfinfo -f 1 -l 2 -box ") + ShellQuote(path)).Output;
  // The search texts contain pdfinfo's column spacing, so they depend on its output layout as well
  // as on the numbers.
  EXPECT_NE(boxes.find("Page    1 TrimBox:      10.00   190.00   110.00   390.00"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page    2 TrimBox:       0.00     0.00   300.00   400.00"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page    1 MediaBox:      0.00     0.00   300.00   400.00"), std::string::npos) << boxes;
}

TEST(PageTreeBoxes, SetCropBoxStoresANewArray) {
  TPageDoc d;
  BuildPage(d, "", "", "/MediaBox [ 0 0 612 792 ] /CropBox 5 0 R");
  // Left, top, width and height again: the bottom is 792 - 792 = 0. The page's CropBox was a
  // reference, and object 5 must keep its numbers.
  d.Tree().SetCropBox(0, 792, 612, 792);
  EXPECT_EQ(TPageDoc::Written(d.Dict(4), "CropBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(d.Obj(5)->Output(), "[ 0 0 300 400 ]");
}

TEST(PageTreeBoxes, CloneResourcesGivesThePageIndependentCopies) {
  TPageDoc d;
  BuildPage(d, "", "", "");
  d.Dict(4)->PurgeKey("Parent");  // nothing to inherit from
  d.Tree().CloneResources(true);
  TPDFDictionary* page = d.Dict(4);
  // With nothing to inherit, the page gets a default MediaBox of 612 by 792 and a Rotate of 0.
  // Resources are not invented, so that key stays absent.
  EXPECT_EQ(TPageDoc::Written(page, "MediaBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(TPageDoc::Written(page, "Rotate"), "0");
  EXPECT_EQ(page->FindIndexByKeyName("Resources"), -1);
  for (const char* box : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    EXPECT_EQ(TPageDoc::Written(page, box), "[ 0 0 612 792 ]") << box;
    // The boxes have equal values but must be separate array objects; otherwise the TrimBox change
    // below would show up in the MediaBox and CropBox too.
    EXPECT_NE(page->FindValueByKeyName(box), page->FindValueByKeyName("MediaBox")) << box;
  }
  d.Tree().SetPageBoxProperties("TrimBox", 10, 700, 200, 300);
  EXPECT_EQ(TPageDoc::Written(page, "MediaBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(TPageDoc::Written(page, "CropBox"), "[ 0 0 612 792 ]");
}

TEST(PageTreeBoxes, CloneResourcesCopiesInheritedValuesThatStillShareTheirObjects) {
  TPageDoc d;
  BuildPage(d, "/Rotate 90 /MediaBox [ 0 0 100 200 ]",
            "/Resources << /Font << /F1 77 0 R >> >> /CropBox 5 0 R /TrimBox [ 1 1 9 9 ] /ArtBox 99 0 R",
            "/BleedBox [ 0 0 50 50 ]", "[ 5 5 95 195 ]");
  // With false, the resources, the MediaBox, the CropBox and the rotation are copied, but the
  // TrimBox is left to inheritance. The second call, with true, brings in the remaining boxes.
  d.Tree().CloneResources(false);
  TPDFDictionary* page = d.Dict(4);
  auto* resources = dynamic_cast<TPDFDictionary*>(page->FindValueByKeyName("Resources"));
  ASSERT_NE(resources, nullptr);
  EXPECT_NE(resources, d.Dict(3)->FindValueByKeyName("Resources"));
  // The dictionary is a copy, yet the font inside is still the reference 77 0 R: references within
  // the resources are not followed, so the font object stays shared.
  EXPECT_EQ(resources->Output(), "<<\n/Font <<\n/F1 77 0 R\n>>\n>>\n");
  EXPECT_EQ(TPageDoc::Written(page, "MediaBox"), "[ 0 0 100 200 ]");
  // The node had the CropBox as a reference to object 5. The page gets the numbers themselves, so
  // editing its box cannot reach that object.
  EXPECT_EQ(TPageDoc::Written(page, "CropBox"), "[ 5 5 95 195 ]");
  EXPECT_EQ(TPageDoc::Written(page, "Rotate"), "90");
  EXPECT_EQ(page->FindIndexByKeyName("TrimBox"), -1);

  d.Tree().CloneResources(true);
  EXPECT_EQ(TPageDoc::Written(page, "TrimBox"), "[ 1 1 9 9 ]");
  // The page's own BleedBox is kept and not overwritten by a fallback value.
  EXPECT_EQ(TPageDoc::Written(page, "BleedBox"), "[ 0 0 50 50 ]");
  // A reference to nothing counts as absent: the MediaBox's values.
  EXPECT_EQ(TPageDoc::Written(page, "ArtBox"), "[ 0 0 100 200 ]");
}

TEST(PageTreeBoxes, InheritedValueLookupEndsOnParentCycles) {
  TPageDoc d;
  BuildPage(d, "/Parent 3 0 R", "", "");
  // The root names node 3 as its parent, so the search goes from 3 to 2 and back to 3. It has to
  // notice the repeat and answer null.
  EXPECT_EQ(TPDFPageTree::FindInheritedValue(d.Dict(4), "TrimBox"), nullptr);
  EXPECT_EQ(d.Tree().HasPageBox("TrimBox"), 0);
  // The page has no Count, so the value comes from node 3, the nearest ancestor that has one.
  EXPECT_EQ(TPDFPageTree::FindInheritedValue(d.Dict(4), "Count")->Output(), "1");
}

}  // namespace
}  // namespace folio::pdf::test
