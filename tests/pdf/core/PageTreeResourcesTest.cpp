// Registering resources on the current page, replacing images and listing
// colour spaces.
#include <gtest/gtest.h>

#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// A font or image as the content layer hands it over: a name and the
// reference to its object.
class TTestResource : public TPDFImageResource {
public:
  TTestResource(std::string AName, TPDFIndRef* ARef) : Name(std::move(AName)), Ref(ARef) {}
  std::string ResourceName() const override { return Name; }
  TPDFIndRef* ResourceRef() const override { return Ref; }
  // ReplaceImage hands the replacement the name it took over through this call. The value lands in
  // the public Name, where the test reads it back.
  void SetResourceName(std::string_view Value) override { Name.assign(Value); }
  TPDFIncludedResources IncludedResources() const override { return Included; }

  std::string Name;
  TPDFIndRef* Ref;
  // Empty unless a test fills it. The font and image lists hold plain pointers to other resources,
  // so those must still exist when UseImage walks them.
  TPDFIncludedResources Included;
};

// Catalog 1, root 2 (holding the Resources given), pages 3 and 4 with the
// page resources given.
void BuildTwoPages(TPageDoc& D, const std::string& RootResources, const std::string& PageResources) {
  // Add numbers the objects in call order from 1, so the references written out in these strings
  // hold only while the four calls keep their order and number.
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] " + RootResources + " >>");
  D.Add("<< /Type /Page /Parent 2 0 R " + PageResources + " >>");
  // Page 4 never has Resources of its own: it sees what the root holds, or nothing.
  D.Add("<< /Type /Page /Parent 2 0 R >>");
  D.Finish(1);
}

// Each call makes a new reference object, so two calls with the same number give different
// pointers that are written alike. The number need not belong to an object in the document: 20 or
// 70 name nothing here.
TPDFIndRef* Ref(TPageDoc& D, int32_t Num) { return D.Doc.Structure()->NewIndirectRef(Num, 0); }

TEST(PageTreeResources, RegisteringTwiceKeepsOneEntryAndAnotherObjectReplacesIt) {
  TPageDoc d;
  BuildTwoPages(d, "", "/Resources << >>");
  TTestResource font("F1", Ref(d, 20));
  d.Tree().UseFont(font);
  // This reference is another object than font.Ref but also reads 20 0 R. The pointer comparison
  // below therefore shows that the first entry stayed, and was not swapped for an equal one.
  d.Tree().UseFont(TTestResource("F1", Ref(d, 20)));
  TPDFDictionary* fonts = FollowedValue<TPDFDictionary>(d.Tree().GetResources(), "Font");
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->Count(), 1);
  EXPECT_EQ(fonts->FindValueByKeyName("F1"), font.Ref);  // the very reference handed in

  // The name is the same but the target differs, 21 instead of 20, so the entry now has to change
  // while the count stays at 1.
  TTestResource other("F1", Ref(d, 21));
  d.Tree().UseFont(other);
  EXPECT_EQ(fonts->Count(), 1);
  EXPECT_EQ(TPageDoc::Written(fonts, "F1"), "21 0 R");
}

TEST(PageTreeResources, InheritedResourcesTakeTheRegistrationForEverySibling) {
  TPageDoc d;
  BuildTwoPages(d, "/Resources << /ProcSet [ /PDF ] >>", "");
  d.Tree().UseXObject("Im1", Ref(d, 30));
  // The index -1 means the key is absent. A Resources entry on page 3 would hide the root's
  // dictionary, and with it the inherited ProcSet.
  EXPECT_EQ(d.Dict(3)->FindIndexByKeyName("Resources"), -1);
  d.Tree().SetPage(2);
  EXPECT_EQ(TPageDoc::Written(FollowedValue<TPDFDictionary>(d.Tree().GetResources(), "XObject"), "Im1"), "30 0 R");
  // Compares pointers: page 4 gets the root's own dictionary, not a copy with the same contents.
  EXPECT_EQ(d.Tree().GetResources(), FollowedValue<TPDFDictionary>(d.Dict(2), "Resources"));
}

TEST(PageTreeResources, WrongKindsAreReplacedAndReferencesAreUsedInPlace) {
  TPageDoc d;
  // The number 5 stands where a dictionary belongs. Registering puts a new dictionary in its
  // place, written directly into the page.
  BuildTwoPages(d, "", "/Resources 5");
  d.Tree().UseColorSpace("CS1", Ref(d, 40));
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Resources"), "<<\n/ColorSpace <<\n/CS1 40 0 R\n>>\n>>\n");

  TPageDoc r;
  r.Add("<< /Type /Catalog /Pages 2 0 R >>");
  r.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  r.Add("<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
  // Three situations in one dictionary: Font is reached through a reference and is extended in
  // object 5, Pattern is a name and gives way to a new dictionary, and Shading is absent and gets
  // created.
  r.Add("<< /Font 5 0 R /Pattern /NotADictionary >>");
  r.Add("<< /F0 6 0 R >>");
  r.Finish(1);
  r.Tree().UseFont(TTestResource("F1", Ref(r, 50)));
  r.Tree().UsePattern("P1", Ref(r, 51));
  r.Tree().UseShading("Sh1", Ref(r, 52));
  EXPECT_EQ(r.Dict(5)->Output(), "<<\n/F0 6 0 R\n/F1 50 0 R\n>>\n");
  // The entry must still be the reference. A dictionary written here instead would leave object 5
  // without the new font for anything else that names it.
  EXPECT_EQ(TPageDoc::Written(r.Dict(4), "Font"), "5 0 R");
  EXPECT_EQ(TPageDoc::Written(r.Dict(4), "Pattern"), "<<\n/P1 51 0 R\n>>\n");
  EXPECT_EQ(TPageDoc::Written(r.Dict(4), "Shading"), "<<\n/Sh1 52 0 R\n>>\n");

  // A graphics state goes into the dictionary handed in, when there is one.
  TPDFDictionary* formResources = r.Doc.Structure()->NewDictionary();
  r.Tree().UseGS("GS1", Ref(r, 53), formResources);
  EXPECT_EQ(formResources->Output(), "<<\n/ExtGState <<\n/GS1 53 0 R\n>>\n>>\n");
  EXPECT_EQ(r.Dict(4)->FindIndexByKeyName("ExtGState"), -1);
}

TEST(PageTreeResources, OptionalContentNameIsStableAndHashesNameAndReference) {
  REQUIRE_TOOL("openssl");
  TPageDoc d;
  BuildTwoPages(d, "", "");
  // The group is added after Finish, so its number is taken from Add and worked into the hashed
  // text instead of being written out.
  const int32_t group = d.Add("<< /Type /OCG /Name (Layer 1) >>");
  // The name and the written reference one after the other, for instance
  // the twelve bytes "Layer 16 0 R".
  std::string hashed("Layer 1");
  hashed.append(std::to_string(group)).append(" 0 R");
  // The digest is computed outside the library. printf '%s' adds no newline, which would change
  // the hash, and with -r openssl prints the hex digest first, so eight characters are its first
  // four bytes.
  const std::string digest =
      RunCommand(std::string("printf '%s' ") + ShellQuote(hashed) + " | openssl md5 -r").Output.substr(0, 8);
  // If the command gave no output, substr would return a shorter string without failing; stop here
  // rather than compare against half a name.
  ASSERT_EQ(digest.size(), 8u);
  const std::string name = d.Tree().UseOCG(Ref(d, group));
  EXPECT_EQ(name, "TarnwickOCG" + digest);
  d.Tree().SetPage(2);
  // Every Ref call makes a new reference object, so an equal name shows that neither the pointer
  // nor the page enters the hash. The second call on this page finds the name taken, which keeps
  // Properties at one entry.
  EXPECT_EQ(d.Tree().UseOCG(Ref(d, group)), name);
  EXPECT_EQ(d.Tree().UseOCG(Ref(d, group)), name);
  TPDFDictionary* properties = FollowedValue<TPDFDictionary>(d.Tree().GetResources(), "Properties");
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->Count(), 1);
}

TEST(PageTreeResources, ImageDependenciesComeFirst) {
  TPageDoc d;
  BuildTwoPages(d, "", "/Resources << >>");
  TTestResource font("F9", Ref(d, 60));
  TTestResource inner("ImInner", Ref(d, 61));
  inner.Included.Fonts.push_back(&font);
  TTestResource form("ImForm", Ref(d, 62));
  form.Included.Images.push_back(&inner);
  form.Included.GraphicsStates.push_back({"GS9", Ref(d, 63)});
  form.Included.Patterns.push_back({"P9", Ref(d, 64)});
  d.Tree().UseImage(form);
  // The order shows the recursion: form leads to inner, inner to the font. Font is therefore
  // created first, then XObject with ImInner, and ImForm follows the image it includes.
  EXPECT_EQ(TPageDoc::Written(d.Dict(3), "Resources"),
            "<<\n/Font <<\n/F9 60 0 R\n>>\n/XObject <<\n/ImInner 61 0 R\n/ImForm 62 0 R\n>>\n"
            "/ExtGState <<\n/GS9 63 0 R\n>>\n/Pattern <<\n/P9 64 0 R\n>>\n>>\n");

  // Forms that include each other end at the depth limit.
  TTestResource loop("ImLoop", Ref(d, 65));
  loop.Included.Images.push_back(&loop);
  d.Tree().UseImage(loop);
  TPDFDictionary* objects =
      FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(d.Dict(3), "Resources"), "XObject");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(TPageDoc::Written(objects, "ImLoop"), "65 0 R");
}

TEST(PageTreeResources, ReplaceImageReplacesOnlyTheLastNameShowingIt) {
  TPageDoc d;
  BuildTwoPages(d, "", "/Resources << /XObject << /A 70 0 R /B 70 0 R /C 71 0 R >> >>");
  // The name matches no entry on the page; the image is found by its reference, 70 0 R, which both
  // A and B carry.
  TTestResource original("Whatever", Ref(d, 70));
  TTestResource replacement("ImNew", Ref(d, 72));
  EXPECT_TRUE(d.Tree().ReplaceImage(original, replacement));
  EXPECT_EQ(replacement.Name, "B");
  // B now stands after C: the old entry was taken out and the new one appended under the same
  // name, so content that draws B shows the new image. A still shows object 70.
  EXPECT_EQ(TPageDoc::Written(FollowedValue<TPDFDictionary>(d.Dict(3), "Resources"), "XObject"),
            "<<\n/A 70 0 R\n/C 71 0 R\n/B 72 0 R\n>>\n");

  TTestResource absent("X", Ref(d, 99));
  EXPECT_FALSE(d.Tree().ReplaceImage(absent, replacement));
  // Page 3 still shows object 70 as A, so the false result here means that only the current page's
  // resources are searched.
  d.Tree().SetPage(2);
  EXPECT_FALSE(d.Tree().ReplaceImage(original, replacement));
}

struct TColorSpaceCase {
  // Also serves as the suffix of the generated test name, for which GoogleTest accepts only
  // letters, digits and underscores, without duplicates.
  const char* Name;
  const char* Resources;
  const char* Extra;  // object 5
  // The whole listing, compared exactly. In the literals \\\" stands for a backslash followed by a
  // quote, so the listing itself has a backslash before each quote.
  const char* Expected;
};

class PageTreeColorSpaces : public ::testing::TestWithParam<TColorSpaceCase> {};

TEST_P(PageTreeColorSpaces, ListingTable) {
  const TColorSpaceCase& c = GetParam();
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add(std::string("<< /Type /Page /Parent 2 0 R /Resources ") + c.Resources + " >>");
  // Object 4, the target of the ICCBased arrays in the table. It has to be added even for cases
  // that don't use it, or Extra would not become object 5.
  d.Add("<< >>");
  // The prefix is seven characters long, hence the + 7 that leaves just the dictionary text.
  if (std::string_view(c.Extra).starts_with("stream:")) {
    d.AddStream(c.Extra + 7, "{ }");
  } else {
    d.Add(c.Extra);
  }
  d.Finish(1);
  EXPECT_EQ(d.Tree().FindColorSpaces(0), c.Expected);
}

// CS1 is a plain device name and gives no line. The type 2 function yields its C1 values, 0,1,0,0,
// while type 4 functions give -1 for each component. In DeviceN, None is left out and the
// Separation under Colorants follows the colorant lines. In XObjects, Self is object 5 again: it
// is listed once inside Im0 and not entered anew, and what Im0 contains comes before Im0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeColorSpaces,
    ::testing::Values(
        TColorSpaceCase{"ICCBased", "<< /ColorSpace << /CS0 [ /ICCBased 4 0 R ] /CS1 /DeviceRGB >> >>", "null",
                        "Resource,\\\"CS0\\\",ICCBased,,,0,0,0\r\n"},
        TColorSpaceCase{"SeparationType2", "<< /ColorSpace << /Spot [ /Separation /Spot /DeviceCMYK 5 0 R ] >> >>",
                        "<< /FunctionType 2 /Domain [ 0 1 ] /C0 [ 0 0 0 0 ] /C1 [ 0 1 0 0 ] /N 1 >>",
                        "Resource,\\\"Spot\\\",Separation,\\\"Spot\\\",DeviceCMYK,0,1,0,0\r\n"},
        TColorSpaceCase{"SeparationType4", "<< /ColorSpace << /Spot [ /Separation /Spot /DeviceCMYK 5 0 R ] >> >>",
                        "stream:<< /FunctionType 4 /Domain [ 0 1 ] /Range [ 0 1 0 1 0 1 0 1 ] >>",
                        "Resource,\\\"Spot\\\",Separation,\\\"Spot\\\",DeviceCMYK,-1,-1,-1,-1\r\n"},
        TColorSpaceCase{"DeviceN",
                        "<< /ColorSpace << /N2 [ /DeviceN [ /Cyan /None /Gold ] /DeviceCMYK 5 0 R "
                        "<< /Colorants << /Gold [ /Separation /Gold /DeviceCMYK 5 0 R ] >> >> ] >> >>",
                        "stream:<< /FunctionType 4 >>",
                        "Resource,\\\"N2\\\",DeviceN,Cyan,Colorant,-1,-1,-1,-1\r\n"
                        "Resource,\\\"N2\\\",DeviceN,Gold,Colorant,-1,-1,-1,-1\r\n"
                        "Resource,\\\"N2\\\",Separation,\\\"Gold\\\",DeviceCMYK,-1,-1,-1,-1\r\n"},
        TColorSpaceCase{"XObjects", "<< /XObject << /Im0 5 0 R >> >>",
                        "stream:<< /Subtype /Image /ColorSpace /DeviceGray "
                        "/Resources << /ColorSpace << /CS2 [ /ICCBased 4 0 R ] >> /XObject << /Self 5 0 R >> >> >>",
                        "Resource,\\\"CS2\\\",ICCBased,,,0,0,0\r\n"
                        "XObject,\\\"Self\\\",Image,,DeviceGray,-1,-1,-1,-1\r\n"
                        "XObject,\\\"Im0\\\",Image,,DeviceGray,-1,-1,-1,-1\r\n"},
        TColorSpaceCase{"Nothing", "<< /ProcSet [ /PDF ] >>", "null", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

std::string Lines(int Count, const std::string& Line) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += Line;
  return text;
}

// Two forms drawing with one Resources dictionary list its colour spaces
// once each; a form drawing with the page's own resources ends there.
TEST(PageTreeColorSpaces, FormsSharingResourcesListThemEach) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
  d.Add("<< /XObject << /Fm1 6 0 R /Fm2 7 0 R /Fm3 8 0 R >> >>");
  d.Add("<< /ColorSpace << /CS9 [ /ICCBased 9 0 R ] >> >>");
  d.AddStream("<< /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources 5 0 R >>", "");
  d.AddStream("<< /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources 5 0 R >>", "");
  d.AddStream("<< /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources 4 0 R >>", "");
  d.Add("<< >>");
  d.Finish(1);
  // Fm1 and Fm2 give one CS9 line each. Fm3 leads back to object 4, whose listing is still under
  // way, and adds nothing; forms get no line of their own.
  EXPECT_EQ(d.Tree().FindColorSpaces(0), Lines(2, "Resource,\\\"CS9\\\",ICCBased,,,0,0,0\r\n"));
}

// Forms sharing their resources two by two, forty levels deep, would list
// 2^40 dictionaries: the listing stops at its budget, having listed far
// more than one dictionary per level.
TEST(PageTreeColorSpaces, ResourcesSharedLevelAfterLevelEndWithinTheBudget) {
  constexpr int kLevels = 40;
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add("<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
  // Level k: resources 4 + 2k, whose two forms both draw with the
  // resources of level k + 1 (a form 5 + 2k).
  for (int level = 0; level < kLevels; ++level) {
    // Level 0 has resources 4 and form 5, which points to resources 6; level 39 has 82 and 83,
    // which points to 84.
    const std::string form = std::to_string(5 + 2 * level) + " 0 R";
    d.Add("<< /ColorSpace << /CS [ /ICCBased 4 0 R ] >> /XObject << /A " + form + " /B " + form + " >> >>");
    d.AddStream("<< /Subtype /Form /Resources " + std::to_string(6 + 2 * level) + " 0 R >>", "");
  }
  // Object 84, the empty dictionary in which the last form's reference ends.
  d.Add("<< >>");
  d.Finish(1);
  const std::string listing = d.Tree().FindColorSpaces(0);
  const std::string line = "Resource,\\\"CS\\\",ICCBased,,,0,0,0\r\n";
  // All lines are identical, so this checks that at least 40 of them open the listing, one for
  // each level on the first way down.
  ASSERT_TRUE(listing.starts_with(Lines(kLevels, line))) << listing.substr(0, 400);
  // Sizes are measured in lines. Level k would be reached 2^k times, so a full listing would have
  // 2^40 - 1 lines; the bounds only bracket where it stops, between 1000 and 250000.
  EXPECT_GT(listing.size(), 1000 * line.size());
  EXPECT_LT(listing.size(), 250000 * line.size());
}

}  // namespace
}  // namespace folio::pdf::test
