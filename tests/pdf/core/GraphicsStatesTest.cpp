// Graphics states, spot colours, axial shadings, tiling patterns and
// PostScript XObjects: the objects made, their reuse, and how qpdf and
// poppler read them back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::TTempDir;
using TRGB = std::array<int, 3>;

// One page rendered by poppler at 72 dpi: one pixel per point.
class TRendering {
public:
  // Runs pdftoppm for the single page, reads the PPM into memory and cuts off its header. Nothing
  // is left in the temporary directory that the object needs later, so dir may go out of scope
  // here. Without a readable header the test is marked as failed and the size stays 0 x 0.
  TRendering(const std::string& Pdf, int Page) {
    TTempDir dir;
    const std::string prefix = (dir / "page").string();
    // With -singlefile pdftoppm writes prefix.ppm without a page number in the name, and the
    // reading below relies on that. The same number goes to -f and -l, so one page is rendered.
    std::string command("pdftoppm -r 72 -singlefile -f ");
    command.append(std::to_string(Page)).append(" -l ").append(std::to_string(Page)).append(" ");
    command.append(ShellQuote(Pdf)).append(" ").append(ShellQuote(prefix));
    const auto result = RunCommand(command, true);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    const std::string ppm = folio::test::ReadFileBytes(prefix + ".ppm");
    // "P6", width, height, 255, one white-space byte, then the samples.
    const std::regex header(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
    std::smatch match;
    // The header sits at the very start, so 40 bytes are enough and the regex does not run over
    // the binary samples.
    const std::string head = ppm.substr(0, 40);
    if (!std::regex_search(head, match, header)) {
      ADD_FAILURE() << "no PPM from pdftoppm";
      return;
    }
    FWidth = std::stoi(match[1]);
    FHeight = std::stoi(match[2]);
    // The match begins at byte 0, so its length is the offset of the samples. For a 400 x 300 page
    // "P6", the size and "255", each with its line end, take 15 bytes and 360000 bytes of samples
    // follow.
    FPixels = ppm.substr(static_cast<size_t>(match[0].length()));
  }

  // The colour at the point (X, Y) of PDF user space (y upwards).
  TRGB At(double X, double Y) const {
    // PPM rows run from the top downwards, so Y is turned round. For (200, 150) on a page 300 high
    // the column is 200, the row 300 - 1 - 150 = 149 and the offset (149 x 400 + 200) x 3 =
    // 179400.
    const int column = static_cast<int>(std::floor(X));
    const int row = FHeight - 1 - static_cast<int>(std::floor(Y));
    const size_t at = (static_cast<size_t>(row) * static_cast<size_t>(FWidth) + static_cast<size_t>(column)) * 3;
    // A point off the page gives -1 in each channel, a value no sample can have. A negative row or
    // column has already wrapped round in the unsigned offset, but these tests reject it before
    // the offset is used. The last test covers an image that was cut short.
    if (column < 0 || column >= FWidth || row < 0 || row >= FHeight || at + 3 > FPixels.size()) return {-1, -1, -1};
    // The cast to uint8_t is needed where char is signed: a sample of 255 would otherwise come out
    // as -1.
    return {static_cast<uint8_t>(FPixels[at]), static_cast<uint8_t>(FPixels[at + 1]),
            static_cast<uint8_t>(FPixels[at + 2])};
  }

private:
  // Both stay zero when no image was read; At then finds no column inside and answers -1 for each
  // channel.
  int FWidth = 0;
  int FHeight = 0;
  std::string FPixels;
};

// Compares channel by channel, so Tolerance bounds each difference by itself and 0 asks for the
// exact colour. The message carries the whole colour because a single channel says little about
// what was painted.
void ExpectColorNear(const TRGB& Actual, const TRGB& Expected, int Tolerance, const std::string& Where) {
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(Actual[i], Expected[i], Tolerance)
        << Where << ": (" << Actual[0] << ", " << Actual[1] << ", " << Actual[2] << ")";
}

// A blank document of PageCount pages of 400 x 300 points.
void BlankPages(TPageDoc& D, int32_t PageCount) {
  D.Blank();
  D.Tree().SetPageWidth(400);
  D.Tree().SetPageHeight(300);
  // The blank document counts as the first page, so PageCount - 1 pages are added: one for a
  // document of two.
  if (PageCount > 1) D.Tree().NewPages(2, PageCount - 1, 400, 300);
  // Drawing calls go to the selected page, so page 1 is chosen last, whatever page the steps above
  // leave selected.
  D.Tree().SetPage(1);
}

// The text an indirect reference's object is written as. A null reference or one without an object
// gives an empty string, so the comparison in the test fails with a readable message and nothing
// null is followed.
std::string Written(const TPDFIndRef* Ref) {
  const TPDFObject* obj = Ref ? Ref->Obj() : nullptr;
  return obj ? obj->Output() : std::string();
}

// Sets Count to the number of matches, discarding what the caller had in it, and returns the last
// one: its first group if the pattern has a group, else the whole match. With no match it returns
// an empty string and Count is 0.
std::string CountedMatches(const std::string& Text, const std::regex& Pattern, int& Count) {
  Count = 0;
  std::string last;
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), Pattern); it != std::sregex_iterator(); ++it) {
    ++Count;
    // size() counts the whole match as well as the groups, so it is 1 for a pattern without a
    // group and asking for group 1 would give nothing.
    last = (*it).size() > 1 ? (*it)[1].str() : (*it)[0].str();
  }
  return last;
}

// ------------------------------------------------------- graphics states

TEST(GraphicsStates, TransparencyIsMadeOnceRegisteredOnEveryPageAndRendered) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  TPageDoc d;
  BlankPages(d, 2);
  // Asks for the same opacity on both pages. The second call must find the state made by the
  // first, yet still enter it in the resources of page 2, where the content of that page looks the
  // name up.
  for (int32_t page = 1; page <= 2; ++page) {
    d.Tree().SetPage(page);
    d.Doc.AddTransparency(70);
    d.Writer().Draw("0 0 0 rg 100 100 200 100 re f");
  }
  ASSERT_EQ(d.Doc.FTransparencyList.size(), 1u);
  const auto* state = dynamic_cast<const TPDFTransparencyGS*>(d.Doc.FTransparencyList[0].get());
  ASSERT_NE(state, nullptr);
  // The eight digits are not fixed, so the test checks the shape of the name and uses GSName from
  // here on.
  EXPECT_TRUE(std::regex_match(state->GSName, std::regex("TarnwickGS[0-9a-f]{8}"))) << state->GSName;
  EXPECT_EQ(state->Transparency, 70);
  EXPECT_EQ(Written(state->GS), "<<\n/Type /ExtGState\n/SMask /None\n/ca 0.7\n/CA 0.7\n>>\n");
  // Selected in the content before the drawing that follows it.
  EXPECT_NE(d.Writer().Source().find(Cat("/", state->GSName, " gs\n")), std::string::npos) << d.Writer().Source();

  TTempDir dir;
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  // The JSON lists the objects of the saved file with names and references as strings,
  // "/ExtGState" or "12 0 R", so plain text matching can count them.
  const std::string json = RunCommand(std::string("qpdf --json --json-key=qpdf ") + ShellQuote(pdf)).Output;
  int states = 0, registrations = 0;
  CountedMatches(json, std::regex(R"re("/Type": "/ExtGState")re"), states);
  const std::regex registered(Cat("\"/", state->GSName, R"re(": "(\d+ 0 R)")re"));
  // A set keeps one copy of equal references. Two registrations with one target show that both
  // pages share the object; two targets would mean that it was made twice.
  std::set<std::string> targets;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), registered); it != std::sregex_iterator(); ++it) {
    ++registrations;
    targets.insert((*it)[1]);
  }
  EXPECT_EQ(states, 1) << "one ExtGState object for both pages";
  EXPECT_EQ(registrations, 2) << "registered in both pages' resources";
  // The reference read from the file is compared with the number held in memory, so this also
  // relies on saving to keep the object numbers.
  EXPECT_EQ(targets, std::set<std::string>{Cat(std::to_string(state->GS->ObjNum), " 0 R")});

  // Black at 70 % opacity over white: 255 x 0.3.
  for (int page = 1; page <= 2; ++page) {
    // The exact value is 76.5, which a renderer may round either way, hence the tolerance of 2
    // around 77. The square covers 100 to 300 across and 100 to 200 upwards, so (200, 150) is its
    // middle and (50, 50) is bare paper.
    const TRendering rendering(pdf, page);
    ExpectColorNear(rendering.At(200, 150), {77, 77, 77}, 2, Cat("square on page ", std::to_string(page)));
    ExpectColorNear(rendering.At(50, 50), {255, 255, 255}, 0, Cat("outside on page ", std::to_string(page)));
  }
}

// The percentage is divided by 100 and written without needless zeros: 100 becomes 1, 33 becomes
// 0.33, and 5 keeps the zero that matters in 0.05.
TEST(GraphicsStates, OpacityIsWrittenAsAFraction) {
  struct TCase {
    int32_t Percent;
    const char* Written;
  };
  TPageDoc d;
  BlankPages(d, 1);
  for (const TCase c : {TCase{100, "1"}, TCase{33, "0.33"}, TCase{5, "0.05"}, TCase{0, "0"}}) {
    d.Doc.AddTransparency(c.Percent);
    // The newest state is at the back. That holds because the four percentages differ; a repeated
    // one would add nothing and back() would show another state.
    const auto* state = dynamic_cast<const TPDFTransparencyGS*>(d.Doc.FTransparencyList.back().get());
    const std::string value(c.Written);
    EXPECT_EQ(Written(state->GS), Cat("<<\n/Type /ExtGState\n/SMask /None\n/ca ", value, "\n/CA ", value, "\n>>\n"));
  }
  EXPECT_EQ(d.Doc.FTransparencyList.size(), 4u);
}

// States are found again by their value, 50 in both calls. An entry that outlived CreateBlank
// would match the second call and lead to an object of the old content.
TEST(GraphicsStates, ANewBlankDocumentStartsWithoutStates) {
  TPageDoc d;
  BlankPages(d, 1);
  d.Doc.AddTransparency(50);
  d.Doc.CreateBlank();  // frees every object the states pointed at
  EXPECT_TRUE(d.Doc.FTransparencyList.empty());
  d.Doc.AddTransparency(50);  // must make a new state, not reuse a freed one
  ASSERT_EQ(d.Doc.FTransparencyList.size(), 1u);
  // Saving shows that the new state is an object of the new document and not merely an entry in
  // the list.
  const std::string file = d.Doc.SaveToString();
  EXPECT_NE(file.find("/ca 0.5"), std::string::npos);
}

TEST(GraphicsStates, OverprintKeysTellStatesApart) {
  TPageDoc d;
  BlankPages(d, 1);
  // The first flag is written as /OP, the second as /op and the number as /OPM. The third call
  // repeats the first, so four calls make three states; the others differ in one value or more.
  d.Doc.AddOverprint(true, false, 1);
  d.Doc.AddOverprint(true, false, 0);
  d.Doc.AddOverprint(true, false, 1);
  d.Doc.AddOverprint(false, true, 1);
  ASSERT_EQ(d.Doc.FOverprintList.size(), 3u);
  std::vector<std::string> keys, texts;
  for (const auto& item : d.Doc.FOverprintList) {
    const auto* state = dynamic_cast<const TPDFOverprintGS*>(item.get());
    keys.push_back(state->OverprintKey);
    texts.push_back(Written(state->GS));
  }
  // The key holds T or F for the two flags and then the mode, so true, false, 1 gives "TF1". The
  // list keeps the order in which the states were first asked for.
  EXPECT_EQ(keys, (std::vector<std::string>{"TF1", "TF0", "FT1"}));
  EXPECT_EQ(texts[0], "<<\n/Type /ExtGState\n/OP true\n/op false\n/OPM 1\n>>\n");
  EXPECT_EQ(texts[2], "<<\n/Type /ExtGState\n/OP false\n/op true\n/OPM 1\n>>\n");
  // Every request is selected in the content, the repeated one too.
  int selections = 0;
  const auto* first = dynamic_cast<const TPDFOverprintGS*>(d.Doc.FOverprintList[0].get());
  // GSName is made of letters and digits, so it can go into the pattern without escaping. The
  // first and third calls select this state, which makes two.
  CountedMatches(d.Writer().Source(), std::regex(Cat("/", first->GSName, " gs")), selections);
  EXPECT_EQ(selections, 2);
}

TEST(GraphicsStates, BlendModesByNameAndTheirEffect) {
  REQUIRE_TOOL("pdftoppm");
  TPageDoc d;
  BlankPages(d, 1);
  // In the order of the TPDFBlendMode values, because the loop casts the index to the enumeration.
  // A mode inserted in the middle of one must be inserted at the same place in the other.
  const std::vector<std::string> names = {
      "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
      "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity"};
  for (size_t i = 0; i < names.size(); ++i) {
    d.Doc.AddBlendMode(static_cast<TPDFBlendMode>(i));
    const auto* state = dynamic_cast<const TPDFBlendModeGS*>(d.Doc.FBlendModeList.back().get());
    EXPECT_EQ(Written(state->GS), Cat("<<\n/Type /ExtGState\n/BM /", names[i], "\n>>\n"));
  }
  // A value outside the enumeration is written as Normal, yet it gets a state of its own beside
  // the real Normal. Hence 17 states: the 16 modes and this one.
  d.Doc.AddBlendMode(static_cast<TPDFBlendMode>(99));
  EXPECT_EQ(Written(dynamic_cast<const TPDFBlendModeGS*>(d.Doc.FBlendModeList.back().get())->GS),
            "<<\n/Type /ExtGState\n/BM /Normal\n>>\n");
  EXPECT_EQ(d.Doc.FBlendModeList.size(), 17u);

  // The three kinds share the prefix and never a name.
  d.Doc.AddTransparency(50);
  d.Doc.AddOverprint(true, true, 0);
  // The set drops equal names, so a name used twice would make it smaller than 17 + 1 + 1 = 19.
  std::set<std::string> seenNames;
  for (const auto* list : {&d.Doc.FBlendModeList, &d.Doc.FTransparencyList, &d.Doc.FOverprintList})
    for (const auto& item : *list) {
      if (const auto* s = dynamic_cast<const TPDFBlendModeGS*>(item.get())) seenNames.insert(s->GSName);
      if (const auto* s = dynamic_cast<const TPDFTransparencyGS*>(item.get())) seenNames.insert(s->GSName);
      if (const auto* s = dynamic_cast<const TPDFOverprintGS*>(item.get())) seenNames.insert(s->GSName);
    }
  EXPECT_EQ(seenNames.size(), 19u);

  // Cyan multiplied onto yellow gives green.
  TPageDoc r;
  BlankPages(r, 1);
  r.Writer().Draw("1 1 0 rg 0 0 200 300 re f");
  // The mode applies to what is drawn after it, so it must come between the two rectangles. Where
  // they overlap, from 100 to 200, the channels are multiplied: (1, 1, 0) by (0, 1, 1) gives (0,
  // 1, 0). Over white, cyan stays as it is.
  r.Doc.AddBlendMode(TPDFBlendMode::bmMultiply);
  r.Writer().Draw("0 1 1 rg 100 0 200 300 re f");
  TTempDir dir;
  const std::string pdf = r.Save(dir);
  const TRendering rendering(pdf, 1);
  ExpectColorNear(rendering.At(50, 150), {255, 255, 0}, 1, "yellow alone");
  ExpectColorNear(rendering.At(150, 150), {0, 255, 0}, 1, "both");
  ExpectColorNear(rendering.At(250, 150), {0, 255, 255}, 1, "cyan alone");
}

// ----------------------------------------------------------- spot colours

TEST(SeparationColors, MadeOnceFoundByNameAndPaintedThroughTheirTint) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  TPageDoc d;
  BlankPages(d, 1);
  EXPECT_TRUE(d.Doc.AddSeparationColor("Spot Plum", 0.1, 0.6, 0.2, 0.3));
  // A taken name is refused and the first definition stays: the /C1 checked further down still
  // holds 0.1 0.6 0.2 0.3, not the values given here.
  EXPECT_FALSE(d.Doc.AddSeparationColor("Spot Plum", 1, 0, 0, 0));
  EXPECT_TRUE(d.Doc.AddSeparationColor("spot plum", 0, 0.5, 0, 0));  // names are case-sensitive
  EXPECT_EQ(d.Doc.FSeparationColors.size(), 2u);

  const TPDFSeparationColor found = d.Doc.FindSeparation("Spot Plum");
  EXPECT_EQ(found.ColorName, "Spot Plum");
  EXPECT_TRUE(std::regex_match(found.CSName, std::regex("TarnwickCS[0-9a-f]{8}"))) << found.CSName;
  EXPECT_EQ(found.M, 0);
  ASSERT_NE(found.CS, nullptr);
  // A missing name gives an entry with an empty ColorName, not a null pointer, so that is what a
  // caller has to test.
  EXPECT_TRUE(d.Doc.FindSeparation("Missing").ColorName.empty());
  EXPECT_EQ(d.Doc.FindSeparation("Missing").CS, nullptr);

  // The tint function comes first and the array names it.
  const int32_t function = found.CS->ObjNum - 1;
  // A name cannot hold a raw blank in PDF syntax, so the one in "Spot Plum" is written as #20.
  EXPECT_EQ(Written(found.CS), Cat("[ /Separation /Spot#20Plum /DeviceCMYK ", std::to_string(function), " 0 R ]"));
  // With /N 1 the function is linear from no ink at tint 0 to the full mixture at tint 1. Tint 0.5
  // therefore gives 0.05 0.3 0.1 0.15, the mixture drawn below for comparison.
  EXPECT_EQ(d.Doc.GetObjectSource(function),
            "<<\n/FunctionType 2\n/Domain [ 0 1 ]\n/Range [ 0 1 0 1 0 1 0 1 ]\n/N 1\n/C0 [ 0 0 0 0 ]\n"
            "/C1 [ 0.1 0.6 0.2 0.3 ]\n>>\n");

  // Each tint beside the CMYK colour it stands for.
  d.Tree().UseColorSpace(found.CSName, found.CS);
  d.Writer().Draw(Cat("/", found.CSName, " cs 1 scn 0 0 100 150 re f"));
  d.Writer().Draw("0.1 0.6 0.2 0.3 k 0 150 100 150 re f");
  d.Writer().Draw(Cat("/", found.CSName, " cs 0.5 scn 100 0 100 150 re f"));
  d.Writer().Draw("0.05 0.3 0.1 0.15 k 100 150 100 150 re f");
  TTempDir dir;
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  const TRendering rendering(pdf, 1);
  // The reference colours are read from the CMYK squares in the upper half, so the test does not
  // depend on how poppler turns CMYK into RGB.
  const TRGB full = rendering.At(50, 225), half = rendering.At(150, 225);
  // Without this check a page on which nothing was painted would pass, since white would equal
  // white in both comparisons.
  EXPECT_LT(full[1], 200) << "the full tint is no pale colour";
  ExpectColorNear(rendering.At(50, 75), full, 1, "full tint");
  ExpectColorNear(rendering.At(150, 75), half, 1, "half tint");
  ExpectColorNear(rendering.At(250, 75), {255, 255, 255}, 0, "unpainted");
}

TEST(SeparationColors, ColorSpaceNamesOfResourceEntries) {
  TPageDoc d;
  // The four sources differ in one respect each: a profile with an /Alternate, one without, a
  // plain name behind a reference, and a dictionary that has an /Alternate but is no stream.
  const int32_t profile = d.AddStream("<< /N 3 /Alternate /DeviceRGB >>", "profile");
  const int32_t bare = d.AddStream("<< /N 3 >>", "profile");
  const int32_t named = d.Add("/DeviceCMYK");
  const int32_t notAStream = d.Add("<< /Alternate /DeviceRGB >>");
  const std::string p = std::to_string(profile), b = std::to_string(bare), n = std::to_string(named),
                    s = std::to_string(notAStream);
  // Here the whole array is an object too, so ICCRef takes two steps: one reference to the array
  // and another to the profile.
  const std::string space = std::to_string(d.Add(Cat("[ /ICCBased ", p, " 0 R ]")));
  auto* dict = dynamic_cast<TPDFDictionary*>(
      d.Doc.Structure()->Decode(Cat("<< /Name /DeviceGray /Ref ", n, " 0 R /ICC [ /ICCBased ", p, " 0 R ] /ICCRef ",
                                    space, " 0 R /NoAlternate [ /ICCBased ", b, " 0 R ] /DictProfile [ /ICCBased ", s,
                                    " 0 R ] /Indexed [ /Indexed /DeviceRGB 1 <000000FFFFFF> ] /Number 3 >>")));
  ASSERT_NE(dict, nullptr);
  struct TCase {
    const char* Key;
    const char* Expected;
  };
  // A name counts directly or through a reference, and an ICCBased array counts through the
  // /Alternate of its profile stream. The other kinds give an empty string. The /N 3 of the bare
  // profile is not taken to mean DeviceRGB.
  for (const TCase c : {TCase{"Name", "DeviceGray"}, TCase{"Ref", "DeviceCMYK"}, TCase{"ICC", "DeviceRGB"},
                        TCase{"ICCRef", "DeviceRGB"}, TCase{"NoAlternate", ""}, TCase{"DictProfile", ""},
                        TCase{"Indexed", ""}, TCase{"Number", ""}, TCase{"Missing", ""}})
    EXPECT_EQ(d.Doc.GetColorSpace(dict, c.Key), c.Expected) << c.Key;
  EXPECT_EQ(d.Doc.GetColorSpace(nullptr, "Name"), "");
}

// ---------------------------------------------------------------- shaders

TEST(AxialShaders, NamedOncePatternBeforeFunctionAndExtendAsAsked) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  TPageDoc d;
  BlankPages(d, 1);
  // After the name come the start point and its colour, the end point and its colour, and whether
  // to extend: red at (100, 0) to blue at (300, 0), as /Coords, /C0 and /C1 show below.
  TPDFRGBAxialShader* plain = d.Doc.NewRGBAxialShader("Fade", 100, 0, 1, 0, 0, 300, 0, 0, 0, 1, false);
  ASSERT_NE(plain, nullptr);
  // A taken name gives null even with other values, and FindShader still returns the first shader.
  EXPECT_EQ(d.Doc.NewRGBAxialShader("Fade", 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, true), nullptr);
  TPDFRGBAxialShader* extended = d.Doc.NewRGBAxialShader("Fade wide", 100, 0, 1, 0, 0, 300, 0, 0, 0, 1, true);
  ASSERT_NE(extended, nullptr);
  EXPECT_TRUE(d.Doc.HasShader("Fade"));
  EXPECT_FALSE(d.Doc.HasShader("fade"));
  EXPECT_EQ(d.Doc.FindShader("Fade"), plain);
  EXPECT_EQ(d.Doc.FindShader("Nothing"), nullptr);
  EXPECT_TRUE(std::regex_match(plain->CSName, std::regex("TarnwickShader[0-9a-f]{8}"))) << plain->CSName;
  EXPECT_NE(plain->CSName, extended->CSName);
  EXPECT_EQ(plain->EndBlue, 1);

  // The function's number follows the pattern's, the reverse of the separation colours, where the
  // function comes first.
  const std::string function = std::to_string(plain->CS->ObjNum + 1);
  EXPECT_EQ(Written(plain->CS),
            Cat("<<\n/Type /Pattern\n/PatternType 2\n/Shading <<\n/ShadingType 2\n/ColorSpace /DeviceRGB\n"
                "/Coords [ 100 0 300 0 ]\n/Domain [ 0 1 ]\n/Function ",
                function, " 0 R\n>>\n>>\n"));
  EXPECT_EQ(d.Doc.GetObjectSource(plain->CS->ObjNum + 1),
            "<<\n/FunctionType 2\n/Domain [ 0 1 ]\n/C0 [ 1 0 0 ]\n/C1 [ 0 0 1 ]\n/N 1\n>>\n");
  EXPECT_NE(Written(extended->CS).find("/Extend [ true true ]\n"), std::string::npos);

  // Each fills the whole width of the page; only the extended one paints
  // beyond the axis.
  d.Tree().UsePattern(plain->CSName, plain->CS);
  d.Tree().UsePattern(extended->CSName, extended->CS);
  d.Writer().Draw(Cat("/Pattern cs /", plain->CSName, " scn 0 0 400 150 re f"));
  d.Writer().Draw(Cat("/Pattern cs /", extended->CSName, " scn 0 150 400 150 re f"));
  TTempDir dir;
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  const TRendering rendering(pdf, 1);
  // Colour runs linearly over the 200 points of the axis: x = 200 lies halfway, so red and blue
  // are both about 128. The points 101 and 299 lie just inside the ends, where the colour has
  // moved by about one percent at most, which the tolerance covers.
  ExpectColorNear(rendering.At(101, 75), {255, 0, 0}, 4, "start");
  ExpectColorNear(rendering.At(200, 75), {128, 0, 128}, 4, "middle");
  ExpectColorNear(rendering.At(299, 75), {0, 0, 255}, 4, "end");
  ExpectColorNear(rendering.At(50, 75), {255, 255, 255}, 0, "before the axis, not extended");
  ExpectColorNear(rendering.At(350, 75), {255, 255, 255}, 0, "after the axis, not extended");
  ExpectColorNear(rendering.At(50, 225), {255, 0, 0}, 1, "before the axis, extended");
  ExpectColorNear(rendering.At(350, 225), {0, 0, 255}, 1, "after the axis, extended");
}

// -------------------------------------------------------- tiling patterns

// A form XObject of a 20 x 20 tile whose lower-left quarter is red, its
// content Flate-compressed.
TPDFStream* RedQuarterTile(TPDFDocument& Doc, const std::string& BBox) {
  TPDFStream* form = Doc.Structure()->NewStream("1 0 0 rg 0 0 10 10 re f", true);
  auto* dict = dynamic_cast<TPDFDictionary*>(
      Doc.Structure()->Decode(Cat("<< /Type /XObject /Subtype /Form /FormType 1 ", BBox, " /Resources << >> >>")));
  // The entries are added to the dictionary NewStream made instead of replacing it, so its Length
  // and Filter stay. An empty BBox argument gives a form without a box.
  for (const TPDFEntry& entry : dict->Entries) form->Dictionary()->Add(entry.Key->Name(), entry.Value);
  // Makes the form a numbered object, so each call raises the object count by one; the test of
  // broken boxes counts on that.
  Doc.NewObjRef(form);
  return form;
}

TEST(TilingPatterns, MadeFromAFormTheirTilesRepeat) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  TPageDoc d;
  BlankPages(d, 1);
  TPDFStream* form = RedQuarterTile(d.Doc, "/BBox [ 0 0 20 20 ]");
  TPDFTilingPattern* pattern = d.Doc.NewTilingPattern("Tiles", form);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(d.Doc.NewTilingPattern("Tiles", form), nullptr);
  EXPECT_TRUE(d.Doc.HasTilingPattern("Tiles"));
  EXPECT_EQ(d.Doc.FindTilingPattern("Tiles"), pattern);
  EXPECT_TRUE(std::regex_match(pattern->CSName, std::regex("TarnwickTilingPattern[0-9a-f]{8}"))) << pattern->CSName;

  auto* stream = dynamic_cast<TPDFStream*>(pattern->CS->Obj());
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream, form);
  EXPECT_EQ(stream->Stream(), form->Stream());  // still compressed
  std::vector<std::string> keys;
  for (const TPDFEntry& entry : stream->Dictionary()->Entries) keys.push_back(entry.Key->Name());
  // Length, Filter, BBox and Resources are carried over with the data. Subtype and FormType belong
  // to forms and are dropped, Type changes its value, and the five pattern entries follow at the
  // end.
  EXPECT_EQ(keys, (std::vector<std::string>{"Length", "Filter", "Type", "BBox", "Resources", "PatternType", "PaintType",
                                            "TilingType", "XStep", "YStep"}));
  EXPECT_EQ(TPageDoc::Written(stream->Dictionary(), "Type"), "/Pattern");
  EXPECT_EQ(TPageDoc::Written(stream->Dictionary(), "XStep"), "20");
  // The source keeps its own dictionary.
  EXPECT_EQ(TPageDoc::Written(form->Dictionary(), "Subtype"), "/Form");

  d.Tree().UsePattern(pattern->CSName, pattern->CS);
  d.Writer().Draw(Cat("/Pattern cs /", pattern->CSName, " scn 0 0 200 200 re f"));
  TTempDir dir;
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  const TRendering rendering(pdf, 1);
  const TRGB red = {255, 0, 0}, white = {255, 255, 255};
  ExpectColorNear(rendering.At(5, 5), red, 1, "first tile");
  ExpectColorNear(rendering.At(15, 5), white, 1, "first tile, right");
  ExpectColorNear(rendering.At(5, 15), white, 1, "first tile, top");
  // The steps equal the box, 20 each way, so a point is judged by its remainder: (25, 5) and (185,
  // 165) both fall on (5, 5), inside the red quarter.
  ExpectColorNear(rendering.At(25, 5), red, 1, "second tile");
  ExpectColorNear(rendering.At(185, 165), red, 1, "a far tile");
  ExpectColorNear(rendering.At(250, 5), white, 1, "outside the filled area");
}

TEST(TilingPatterns, WithoutAUsableBoxNoPatternButTheNameIsTaken) {
  TPageDoc d;
  BlankPages(d, 1);
  const int32_t objects = d.Doc.ObjCount();
  // No box, three numbers, no width, neither width nor height, and a value that is no array.
  for (const std::string box : {"", "/BBox [ 0 0 20 ]", "/BBox [ 0 0 0 20 ]", "/BBox [ 5 5 5 5 ]", "/BBox /None"}) {
    TPDFStream* form = RedQuarterTile(d.Doc, box);
    const std::string name = Cat("Broken ", box);
    EXPECT_EQ(d.Doc.NewTilingPattern(name, form), nullptr) << box;
    EXPECT_TRUE(d.Doc.HasTilingPattern(name));
    EXPECT_EQ(d.Doc.FindTilingPattern(name)->CS, nullptr);
    // Even a good form is refused afterwards, because the failed attempt has entered the name.
    EXPECT_EQ(d.Doc.NewTilingPattern(name, RedQuarterTile(d.Doc, "/BBox [ 0 0 20 20 ]")), nullptr) << box;
  }
  EXPECT_EQ(d.Doc.NewTilingPattern("No form", nullptr), nullptr);
  // Five boxes with two forms each make the ten; a pattern object left behind by a failed attempt
  // would show here.
  EXPECT_EQ(d.Doc.ObjCount(), objects + 10) << "only the forms themselves";
  // An inverted box is a box.
  EXPECT_NE(d.Doc.NewTilingPattern("Inverted", RedQuarterTile(d.Doc, "/BBox [ 20 20 0 0 ]")), nullptr);
}

TEST(TilingPatterns, AFormOfAnotherDocumentIsCopiedWithItsTrueLength) {
  REQUIRE_TOOL("qpdf");
  TPDFDocument other;
  TPDFStream* foreign = other.Structure()->NewStream("0 0 1 rg 0 0 10 10 re f", false);
  // A Length that refers to an object of the other file.
  foreign->SetDict(dynamic_cast<TPDFDictionary*>(
      other.Structure()->Decode("<< /Type /XObject /Subtype /Form /BBox [ 0 0 10 10 ] /Length 7 0 R >>")));
  TPageDoc d;
  BlankPages(d, 1);
  TPDFTilingPattern* pattern = d.Doc.NewTilingPattern("Foreign", foreign);
  ASSERT_NE(pattern, nullptr);
  auto* stream = dynamic_cast<TPDFStream*>(pattern->CS->Obj());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Dictionary()->Owner(), d.Doc.Structure());
  // The reference 7 0 R would name some unrelated object in this document, or none, so Length must
  // be written afresh from the size of the data.
  EXPECT_EQ(TPageDoc::Written(stream->Dictionary(), "Length"), std::to_string(foreign->Stream().size()));
  d.Tree().UsePattern(pattern->CSName, pattern->CS);
  d.Writer().Draw(Cat("/Pattern cs /", pattern->CSName, " scn 0 0 100 100 re f"));
  TTempDir dir;
  ExpectQpdfClean(d.Save(dir));
}

// ---------------------------------------------------- PostScript XObjects

TEST(PostScriptXObjects, CompressedAndTyped) {
  REQUIRE_TOOL("qpdf");
  TPageDoc d;
  BlankPages(d, 1);
  const std::string program = "%!PS\n/Helvetica findfont 12 scalefont setfont\n72 72 moveto (Hello) show\n";
  TPDFIndRef* ref = d.Doc.NewPostScriptXObject(program);
  ASSERT_NE(ref, nullptr);
  auto* stream = dynamic_cast<TPDFStream*>(ref->Obj());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(TPageDoc::Written(stream->Dictionary(), "Subtype"), "/PS");
  EXPECT_EQ(TPageDoc::Written(stream->Dictionary(), "Filter"), "/FlateDecode");
  EXPECT_NE(stream->Stream(), program);
  d.Tree().UseXObject("PS1", ref);
  TTempDir dir;
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  std::string command("qpdf --show-object=");
  // qpdf undoes the filters here, so its output must equal the program byte for byte, while the
  // stored stream above must differ from it.
  command.append(std::to_string(ref->ObjNum)).append(" --filtered-stream-data ").append(ShellQuote(pdf));
  EXPECT_EQ(RunCommand(command).Output, program);
}

}  // namespace
}  // namespace folio::pdf::test
