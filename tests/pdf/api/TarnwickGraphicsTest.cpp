// The facade's graphics: shapes, lines, dashes, colours, shadings, tiling
// patterns and transparency rendered by poppler and sampled pixel by pixel;
// the graphics states as qpdf reads them (one object per value, reused
// across pages); the value checks, option codes, unit conversions, dash
// texts and the PDF/A refusals as the page content shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/content/Painter.h"
#include "pdf/core/Document.h"
#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::WriteFileBytes;

using FacadeGraphics = FacadeTest;

// A quiet NaN passes through the calls without a trap, so it is the callee's own check that has to
// refuse it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- helpers

// A page rendered by pdftoppm at one pixel per point.
class TRaster {
public:
  // At 72 dots per inch one pixel is one point, so tests can sample with page coordinates. With
  // -singlefile pdftoppm renders one page and writes base.ppm without a page number in the name.
  explicit TRaster(const std::filesystem::path& Pdf) {
    const std::string base = Pdf.string() + ".render";
    RunOk(Shell({"pdftoppm -r 72 -singlefile", Quoted(Pdf), ShellQuote(base)}));
    std::istringstream ppm(ReadFileBytes(base + ".ppm"));
    std::string magic;
    int maximum = 0;
    ppm >> magic >> FWidth >> FHeight >> maximum;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixel bytes that happen to look like blanks, and shift all colours.
    ppm.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maximum, 255);
    // The istreambuf_iterator takes the bytes as they are; an istream_iterator would drop those
    // that look like whitespace.
    FPixels.assign(std::istreambuf_iterator<char>(ppm), std::istreambuf_iterator<char>());
    EXPECT_EQ(FPixels.size(), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 3);
  }

  // The colour around the point (X, Y) in PDF points, y upwards: the pixel
  // whose square holds it.
  std::array<int, 3> At(double X, double Y) const {
    const int column = static_cast<int>(X);
    // The raster's rows run from the top down, so y is turned over: on a page 200 high, y 170
    // falls in row 200 - 1 - 170 = 29.
    const int row = FHeight - 1 - static_cast<int>(Y);
    // A point outside the raster yields -1 in each channel, which lies below every range used
    // here, so the sample fails with a message instead of reading past the pixels.
    std::array<int, 3> rgb = {-1, -1, -1};
    if (column < 0 || row < 0 || column >= FWidth || row >= FHeight) return rgb;
    // Three bytes per pixel, row after row: at width 200 the point (30, 170) starts at (29 * 200 +
    // 30) * 3 = 17490.
    const size_t at = (static_cast<size_t>(row) * static_cast<size_t>(FWidth) + static_cast<size_t>(column)) * 3;
    // The size check in the constructor only records a failure and lets the test go on, so a short
    // file has to be caught here again.
    if (at + 2 >= FPixels.size()) return rgb;
    // Plain char may be signed, and a full channel of 255 would then read as -1.
    for (size_t i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(FPixels[at + i]);
    return rgb;
  }

  int Width() const { return FWidth; }

private:
  int FWidth = 0;
  int FHeight = 0;
  std::string FPixels;
};

// Each channel within its range.
struct TColorRange {
  // Both ends belong to the range.
  std::array<int, 3> Low;
  std::array<int, 3> High;
};

std::string ColorText(const std::array<int, 3>& Rgb) {
  return Cat(std::to_string(Rgb[0]), " ", std::to_string(Rgb[1]), " ", std::to_string(Rgb[2]));
}

void ExpectColor(const TRaster& Raster, double X, double Y, const TColorRange& Range, const char* What) {
  const std::array<int, 3> rgb = Raster.At(X, Y);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(rgb[i], Range.Low[i]) << What << " at " << X << "," << Y << ": " << ColorText(rgb);
    EXPECT_LE(rgb[i], Range.High[i]) << What << " at " << X << "," << Y << ": " << ColorText(rgb);
  }
}

// White and black leave some slack, 245 and up or 12 and down, for the rounding and edge smoothing
// of the renderer.
constexpr TColorRange kWhite = {{245, 245, 245}, {255, 255, 255}};
constexpr TColorRange kBlack = {{0, 0, 0}, {12, 12, 12}};

// The graphics states and the pages' ExtGState resources as read from
// qpdf's JSON: "state <object> <dictionary>" and "page <n> <name> <object>".
constexpr std::string_view kStateLister = R"py(
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
objects = data["qpdf"][1]
def resolve(value):
    while isinstance(value, str) and value.endswith(" R"):
        value = objects["obj:" + value]["value"]
    return value
for key, entry in sorted(objects.items()):
    value = entry.get("value")
    if isinstance(value, dict) and value.get("/Type") == "/ExtGState":
        print("state " + key[4:] + " " + json.dumps(value, sort_keys=True))
for page in data["pages"]:
    resources = resolve(resolve(page["object"]).get("/Resources", {}))
    for name, ref in sorted(resolve(resources.get("/ExtGState", {})).items()):
        print("page " + str(page["pageposfrom1"]) + " " + name + " " + ref)
)py";

// Empty lines are dropped, so positions in the result count operator lines and not raw lines of
// the text.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> GraphicsStates(const folio::test::TTempDir& Dir, const std::filesystem::path& Pdf) {
  // The files have fixed names in the test's folder, so a second call in the same test overwrites
  // those of the first.
  WriteFileBytes(Dir / "states.py", std::string(kStateLister));
  // Both keys are needed: "pages" tells which object each page is, "qpdf" holds the objects
  // themselves.
  RunOk(Shell({"qpdf --json=2 --json-key=pages --json-key=qpdf", Quoted(Pdf), Quoted(Dir / "out.json")}));
  return Lines(RunOk(Shell({"/usr/bin/python3", Quoted(Dir / "states.py"), Quoted(Dir / "out.json")})));
}

bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// ------------------------------------------------------------- rendering

TEST_F(FacadeGraphics, ShapesColoursShadingsPatternsAndTransparencyRenderAsDrawn) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("qpdf");
  ASSERT_EQ(Pdf.SetPageDimensions(200, 200), 1);

  // A 20-point tile with a black square in its lower-left quarter, made
  // from a captured page.
  ASSERT_EQ(Pdf.NewPage(), 2);
  // This sizes page 2 alone, as it is the selected one, and the size of that page becomes the size
  // of the tile.
  ASSERT_EQ(Pdf.SetPageDimensions(20, 20), 1);
  Pdf.SetFillColor(0, 0, 0);
  // DrawBox takes the top edge as its y, so this box reaches from y 10 down to 0.
  Pdf.DrawBox(0, 10, 10, 10, 1);
  const TTarnwickID tile = Pdf.CapturePage(2);
  ASSERT_NE(tile, 0);
  ASSERT_EQ(Pdf.NewTilingPatternFromCapturedPage(u"tile", tile), 1);
  // The capture has taken page 2 away; page 1 has to be selected again before drawing goes on.
  ASSERT_EQ(Pdf.PageCount(), 1);
  ASSERT_EQ(Pdf.SelectPage(1), 1);

  EXPECT_EQ(Pdf.SetFillColor(1, 0, 0), 1);
  EXPECT_EQ(Pdf.DrawBox(10, 190, 40, 40, 1), 1);
  EXPECT_EQ(Pdf.SetFillColorCMYK(1, 0, 0, 0), 1);
  EXPECT_EQ(Pdf.DrawBox(60, 190, 40, 40, 1), 1);
  EXPECT_EQ(Pdf.AddSeparationColor(u"Spot Magenta", 0, 1, 0, 0, 0), 1);
  EXPECT_EQ(Pdf.SetFillColorSep(u"Spot Magenta", 1), 1);
  EXPECT_EQ(Pdf.DrawBox(110, 190, 35, 40, 1), 1);
  // A tint of 0.5 lays down half of the ink, so the box must come out as a lighter magenta than
  // the one beside it.
  EXPECT_EQ(Pdf.SetFillColorSep(u"Spot Magenta", 0.5), 1);
  EXPECT_EQ(Pdf.DrawBox(155, 190, 35, 40, 1), 1);

  EXPECT_EQ(Pdf.SetLineColor(0, 0, 1), 1);
  EXPECT_EQ(Pdf.SetLineWidth(8), 1);
  EXPECT_EQ(Pdf.DrawLine(10, 130, 90, 130), 1);
  EXPECT_EQ(Pdf.SetLineColorCMYK(0, 0, 0, 1), 1);
  // From x 110 the dash paints 110-120, 130-140 and 150-160. The samples at 115 and 155 hit paint,
  // those at 125 and 145 hit gaps.
  EXPECT_EQ(Pdf.SetLineDash(10, 10), 1);
  EXPECT_EQ(Pdf.DrawLine(110, 130, 190, 130), 1);
  // Two zero lengths bring back the solid line.
  EXPECT_EQ(Pdf.SetLineDash(0, 0), 1);

  EXPECT_EQ(Pdf.SetFillColor(0, 0.5, 0), 1);
  EXPECT_EQ(Pdf.DrawCircle(40, 80, 25, 1), 1);
  // The shading runs from red at x 110 to blue at x 190, so at x 150 each of the two channels
  // should be near 127.
  EXPECT_EQ(Pdf.NewRGBAxialShader(u"ramp", 110, 80, 1, 0, 0, 190, 80, 0, 0, 1, 1), 1);
  EXPECT_EQ(Pdf.SetFillShader(u"ramp"), 1);
  EXPECT_EQ(Pdf.DrawBox(110, 100, 80, 40, 1), 1);

  EXPECT_EQ(Pdf.SetFillColor(0, 0, 0), 1);
  // The state is saved before the transparency is set, so LoadState has an opaque state to return
  // to. The box drawn after it must be full black, the one before it mid-grey.
  EXPECT_EQ(Pdf.SaveState(), 1);
  EXPECT_EQ(Pdf.SetTransparency(50), 1);
  EXPECT_EQ(Pdf.DrawBox(10, 40, 40, 30, 1), 1);
  EXPECT_EQ(Pdf.LoadState(), 1);
  EXPECT_EQ(Pdf.DrawBox(60, 40, 30, 30, 1), 1);
  // The tiles repeat every 20 points from the page's corner. x 125 and y 25 both lie 5 points into
  // a tile, in the black quarter; x 135 or y 35 lies 15 points in, on bare paper.
  EXPECT_EQ(Pdf.SetFillTilingPattern(u"tile"), 1);
  EXPECT_EQ(Pdf.DrawBox(110, 40, 80, 30, 1), 1);

  const auto path = SaveChecked();
  const TRaster raster(path);
  ASSERT_EQ(raster.Width(), 200);
  ExpectColor(raster, 30, 170, {{245, 0, 0}, {255, 12, 12}}, "RGB red");
  ExpectColor(raster, 80, 170, {{0, 100, 180}, {90, 255, 255}}, "CMYK cyan");
  ExpectColor(raster, 127, 170, {{180, 0, 60}, {255, 70, 200}}, "full magenta separation");
  ExpectColor(raster, 172, 170, {{220, 100, 150}, {255, 200, 240}}, "half magenta separation");
  // The boxes end at y 150, so y 148 lies just below them.
  ExpectColor(raster, 60, 148, kWhite, "between the boxes");

  ExpectColor(raster, 50, 130, {{0, 0, 245}, {12, 12, 255}}, "blue line");
  ExpectColor(raster, 50, 136, kWhite, "beside the 8-point line");
  // The range goes up to 60 because the line is black in CMYK, and how dark that comes out depends
  // on the renderer's conversion to RGB.
  ExpectColor(raster, 115, 130, {{0, 0, 0}, {60, 60, 60}}, "dash");
  ExpectColor(raster, 125, 130, kWhite, "gap");
  ExpectColor(raster, 145, 130, kWhite, "gap");
  ExpectColor(raster, 155, 130, {{0, 0, 0}, {60, 60, 60}}, "dash");

  ExpectColor(raster, 40, 80, {{0, 118, 0}, {12, 138, 12}}, "circle");
  // The point is about 28.3 from the centre (40, 80), beyond the radius of 25 but still inside the
  // circle's bounding square, so a square drawn by mistake would show.
  ExpectColor(raster, 60, 100, kWhite, "outside the circle's round");
  ExpectColor(raster, 112, 80, {{225, 0, 0}, {255, 12, 30}}, "shading start");
  ExpectColor(raster, 150, 80, {{110, 0, 110}, {145, 12, 145}}, "shading middle");
  ExpectColor(raster, 188, 80, {{0, 0, 225}, {30, 12, 255}}, "shading end");

  ExpectColor(raster, 30, 25, {{115, 115, 115}, {140, 140, 140}}, "black at 50% over white");
  ExpectColor(raster, 75, 25, kBlack, "opaque again after LoadState");
  ExpectColor(raster, 125, 25, kBlack, "tile square");
  ExpectColor(raster, 135, 25, kWhite, "tile beside the square");
  ExpectColor(raster, 125, 35, kWhite, "tile above the square");
  ExpectColor(raster, 145, 25, kBlack, "next tile's square");
  ExpectColor(raster, 100, 25, kWhite, "between the boxes");
}

TEST_F(FacadeGraphics, ClippingKeepsPaintInsideThePath) {
  REQUIRE_TOOL("pdftoppm");
  ASSERT_EQ(Pdf.SetPageDimensions(100, 100), 1);
  EXPECT_EQ(Pdf.StartPath(10, 10), 1);
  EXPECT_EQ(Pdf.AddLineToPath(90, 10), 1);
  // With the corner at (10, 10) these two points give a triangle whose long side follows x + y =
  // 100: (20, 20) lies inside, (80, 80) well outside.
  EXPECT_EQ(Pdf.AddLineToPath(10, 90), 1);
  EXPECT_EQ(Pdf.ClosePath(), 1);
  EXPECT_EQ(Pdf.SetClippingPath(), 1);
  Pdf.SetFillColor(0, 0, 0);
  // The box covers the whole page, so any white that is left must come from the clipping path.
  Pdf.DrawBox(0, 100, 100, 100, 1);
  const TRaster raster(SaveChecked());
  ExpectColor(raster, 20, 20, kBlack, "inside the triangle");
  ExpectColor(raster, 80, 80, kWhite, "outside the triangle");
  ExpectColor(raster, 5, 50, kWhite, "left of the triangle");
}

// ---------------------------------------------------------- graphics states

TEST_F(FacadeGraphics, OneGraphicsStatePerValueServesEveryPage) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("/usr/bin/python3");
  ASSERT_EQ(Pdf.NewPage(), 2);
  // The same value is set on both pages, and the checks below expect one shared object. After the
  // loop page 2 stays selected, so it alone takes the calls that follow.
  for (int32_t page : {1, 2}) {
    ASSERT_EQ(Pdf.SelectPage(page), 1);
    // The argument is a percentage of transparency, while the dictionary holds opacity: 30 becomes
    // 0.7.
    EXPECT_EQ(Pdf.SetTransparency(30), 1);
    Pdf.DrawBox(10, 100, 50, 50, 1);
  }
  EXPECT_EQ(Pdf.SetBlendMode(1), 1);
  EXPECT_EQ(Pdf.SetOverprint(1, 0, 1), 1);
  // The repeated call must write its operator again yet add no second dictionary.
  EXPECT_EQ(Pdf.SetOverprint(1, 0, 1), 1);
  EXPECT_EQ(Pdf.SetTransparency(0), 1);
  EXPECT_EQ(Pdf.SetTransparency(100), 1);
  // Only the content of page 2 is read here, since it is still the selected page.
  const std::string content = Pdf.GetPageContentToString();
  const auto path = SaveChecked();
  const std::vector<std::string> states = GraphicsStates(Dir, path);

  // The dictionaries, one object each.
  std::vector<std::string> dictionaries;
  std::string transparency30;
  for (const std::string& line : states) {
    if (line.rfind("state ", 0) != 0) continue;
    const std::string dictionary = line.substr(line.find('{'));
    dictionaries.push_back(dictionary);
    // The object's name sits between the 6 characters of "state " and the blank before the brace:
    // in "state 12 0 R {" the brace is at 13, so 13 - 7 = 6 characters give "12 0 R".
    if (Contains(dictionary, "\"/ca\": 0.7")) transparency30 = line.substr(6, line.find('{') - 7);
  }
  const std::vector<std::string> expected = {
      R"({"/CA": 0.7, "/SMask": "/None", "/Type": "/ExtGState", "/ca": 0.7})",
      R"({"/BM": "/Multiply", "/Type": "/ExtGState"})",
      R"({"/OP": true, "/OPM": 1, "/Type": "/ExtGState", "/op": false})",
      R"({"/CA": 1, "/SMask": "/None", "/Type": "/ExtGState", "/ca": 1})",
      R"({"/CA": 0, "/SMask": "/None", "/Type": "/ExtGState", "/ca": 0})",
  };
  // Both lists are sorted because the order follows object numbers. Comparing the full lists
  // rather than sets also catches a dictionary that was written twice.
  std::vector<std::string> sortedFound = dictionaries;
  std::vector<std::string> sortedExpected = expected;
  std::sort(sortedFound.begin(), sortedFound.end());
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sortedFound, sortedExpected);

  // Both pages name the opacity-70 state under one name: page lines are
  // "page <n> <name> <object>".
  ASSERT_FALSE(transparency30.empty()) << ::testing::PrintToString(states);
  std::vector<std::string> page1, page2;
  for (const std::string& line : states) {
    if (line.rfind("page 1 ", 0) == 0) page1.push_back(line.substr(7));
    if (line.rfind("page 2 ", 0) == 0) page2.push_back(line.substr(7));
  }
  // Page 1 must list only the one state it uses; a size above 1 would mean that states of page 2
  // leak into its resources.
  ASSERT_EQ(page1.size(), 1u) << ::testing::PrintToString(states);
  EXPECT_EQ(page2.size(), 5u) << ::testing::PrintToString(states);
  const std::string shared = page1[0];
  // The name in the page line ends at the first blank, and the rest is the object, which has to be
  // the opacity-0.7 state found above.
  EXPECT_EQ(shared.substr(shared.find(' ') + 1), transparency30);
  EXPECT_TRUE(shared.starts_with("/TarnwickGS"));
  // The whole line is looked up, name and object together, so page 2 must use the same name for
  // the same object.
  EXPECT_NE(std::find(page2.begin(), page2.end(), shared), page2.end());

  // Page 2 selects five states: the repeated overprint once more by name.
  const std::regex gs(R"(/(TarnwickGS[0-9a-f]{8}) gs\n)");
  std::vector<std::string> used;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), gs); it != std::sregex_iterator(); ++it)
    used.push_back((*it)[1].str());
  // Six operators for five states, in the order of the calls: transparency 30, blend mode,
  // overprint twice, transparency 0, transparency 100. Entries 2 and 3 are the two overprint
  // calls.
  ASSERT_EQ(used.size(), 6u) << content;
  EXPECT_NE(used[0], used[1]);
  EXPECT_EQ(used[2], used[3]);
}

// ------------------------------------------------------------ value checks

// The content after Call and a line and a box: a refused call leaves it
// as if the call had not been made.
std::string ContentAfter(const std::function<int32_t(TTarnwick&)>& Call, int32_t& Result) {
  // A fresh library for each call keeps the contents comparable; anything left from an earlier
  // case would show up as a difference.
  TVeltranePDFLibrary0912 pdf;
  // The separation and the shader exist before the call, so the cases can try both a name that is
  // already taken and one that is known.
  pdf.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0);
  pdf.NewRGBAxialShader(u"ramp", 0, 0, 1, 0, 0, 10, 0, 0, 0, 1, 0);
  Result = Call(pdf);
  // DrawPath(0) strokes, and DrawBox with option 2 fills and strokes, so a changed line or fill
  // setting has an operator to show up in.
  pdf.StartPath(5, 5);
  pdf.AddLineToPath(20, 20);
  pdf.DrawPath(0);
  pdf.DrawBox(10, 100, 50, 50, 2);
  return pdf.GetPageContentToString();
}

TEST(FacadeGraphicsChecks, RefusedValuesChangeNothing) {
  struct TCase {
    const char* Name;
    std::function<int32_t(TTarnwick&)> Call;
  };
  // Several refusals sit just beyond a limit: transparency runs from 0 to 100, blend modes from 0
  // to 15, caps and joins up to 2, and an arc spans at most 360 degrees in either direction, so -1
  // to 360 is too much. "spot" and "Ramp" differ from the known names only in case. The bracketed
  // dash text would close the array early and put a colour operator into the content.
  const TCase cases[] = {
      {"transparency -1", [](TTarnwick& P) { return P.SetTransparency(-1); }},
      {"transparency 101", [](TTarnwick& P) { return P.SetTransparency(101); }},
      {"blend mode -1", [](TTarnwick& P) { return P.SetBlendMode(-1); }},
      {"blend mode 16", [](TTarnwick& P) { return P.SetBlendMode(16); }},
      {"overprint 2", [](TTarnwick& P) { return P.SetOverprint(2, 0, 0); }},
      {"overprint mode 2", [](TTarnwick& P) { return P.SetOverprint(0, 0, 2); }},
      {"overprint -1", [](TTarnwick& P) { return P.SetOverprint(0, -1, 0); }},
      {"line cap 3", [](TTarnwick& P) { return P.SetLineCap(3); }},
      {"line cap -1", [](TTarnwick& P) { return P.SetLineCap(-1); }},
      {"line join -1", [](TTarnwick& P) { return P.SetLineJoin(-1); }},
      {"line join 3", [](TTarnwick& P) { return P.SetLineJoin(3); }},
      {"arc over 360", [](TTarnwick& P) { return P.DrawArc(50, 50, 10, 0, 400, 0, 2); }},
      {"arc back over 360", [](TTarnwick& P) { return P.DrawArc(50, 50, 10, 400, 0, 1, 1); }},
      {"arc of no number", [](TTarnwick& P) { return P.DrawArc(50, 50, 10, kNaN, 0, 0, 0); }},
      {"elliptic arc over 360", [](TTarnwick& P) { return P.DrawEllipticArc(50, 50, 20, 10, -1, 360, 0, 0); }},
      {"path arc of 0", [](TTarnwick& P) { return P.AddArcToPath(0, 0, 0); }},
      {"path arc of no number", [](TTarnwick& P) { return P.AddArcToPath(0, 0, kNaN); }},
      {"dash of 0", [](TTarnwick& P) { return P.SetCustomLineDash(u"0", 0); }},
      {"dash starting negative", [](TTarnwick& P) { return P.SetCustomLineDash(u"-1,2", 0); }},
      {"dash of no number", [](TTarnwick& P) { return P.SetCustomLineDash(u"abc,2", 0); }},
      {"empty dash", [](TTarnwick& P) { return P.SetCustomLineDash(u"", 0); }},
      {"dash values that are no array", [](TTarnwick& P) { return P.SetLineDashEx(u"3 ] 0 d 1 0 0 rg [ 2"); }},
      {"unknown separation", [](TTarnwick& P) { return P.SetFillColorSep(u"spot", 1); }},
      {"unknown line separation", [](TTarnwick& P) { return P.SetLineColorSep(u"Other", 1); }},
      {"existing separation", [](TTarnwick& P) { return P.AddSeparationColor(u"Spot", 1, 0, 0, 0, 0); }},
      {"separation the code page cannot name",
       [](TTarnwick& P) { return P.AddSeparationColor(u"Пурпур", 0, 1, 0, 0, 0); }},
      {"unknown shader", [](TTarnwick& P) { return P.SetFillShader(u"Ramp"); }},
      {"unknown line shader", [](TTarnwick& P) { return P.SetLineShader(u"none"); }},
      {"unknown text shader", [](TTarnwick& P) { return P.SetTextShader(u"none"); }},
      {"existing shader", [](TTarnwick& P) { return P.NewRGBAxialShader(u"ramp", 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1); }},
      {"unknown tiling pattern", [](TTarnwick& P) { return P.SetFillTilingPattern(u"tile"); }},
  };
  int32_t result = -1;
  // The reference comes from a call that does nothing, run through the same drawing steps as the
  // cases.
  const std::string reference = ContentAfter([](TTarnwick&) { return 0; }, result);
  // Were the reference empty, the comparisons below could pass without any drawing having been
  // compared.
  ASSERT_FALSE(reference.empty());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // ContentAfter also stores the call's answer in result, so it has to run before result is
    // checked.
    EXPECT_EQ(ContentAfter(c.Call, result), reference);
    EXPECT_EQ(result, 0);
  }
  // The boundary values are taken.
  const TCase taken[] = {
      {"transparency 0", [](TTarnwick& P) { return P.SetTransparency(0); }},
      {"transparency 100", [](TTarnwick& P) { return P.SetTransparency(100); }},
      {"blend mode 15", [](TTarnwick& P) { return P.SetBlendMode(15); }},
      {"line cap 2", [](TTarnwick& P) { return P.SetLineCap(2); }},
      {"line join 2", [](TTarnwick& P) { return P.SetLineJoin(2); }},
      {"arc of 360", [](TTarnwick& P) { return P.DrawArc(50, 50, 10, 0, 360, 0, 2); }},
      {"known separation", [](TTarnwick& P) { return P.SetFillColorSep(u"Spot", 1); }},
      {"known shader", [](TTarnwick& P) { return P.SetFillShader(u"ramp"); }},
  };
  // An accepted value has to show in the content. That holds even for transparency 0, which paints
  // as before but still selects a graphics state.
  for (const TCase& c : taken) {
    SCOPED_TRACE(c.Name);
    EXPECT_NE(ContentAfter(c.Call, result), reference);
    EXPECT_EQ(result, 1);
  }
}

// The operator lines of the content after its first line Marker.
std::vector<std::string> LinesFrom(const std::string& Content, const std::string& Marker) {
  const std::vector<std::string> lines = Lines(Content);
  auto at = std::find(lines.begin(), lines.end(), Marker);
  // The marker line itself is left out. A missing marker gives an empty list, so callers check the
  // size before they index.
  return at == lines.end() ? std::vector<std::string>() : std::vector<std::string>(at + 1, lines.end());
}

TEST_F(FacadeGraphics, OptionCodesChooseFillAndOutline) {
  struct TCase {
    // 0 strokes, 1 fills, 2 does both, and other values end the path with "n" and no paint. Arcs
    // alone also know 3, which closes the path before it fills and strokes.
    int32_t Options;
    const char* Box;
    const char* Path;
    const char* EvenOdd;
    const char* Arc;
  };
  const TCase cases[] = {
      {0, "S", "S", "S", "S"},   {1, "f", "f", "f*", "f"}, {2, "B", "B", "B*", "B"},
      {3, "n", "n", "n", "h B"}, {5, "n", "n", "n", "n"},  {-1, "n", "n", "n", "n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    // A new document per case starts with empty content and default settings, so the last
    // operators belong to this case.
    Pdf.NewDocument();
    Pdf.SetLineWidth(2);
    Pdf.SetFillColor(0.5, 0.5, 0.5);
    Pdf.SetLineColor(0, 0, 0);
    // Joins the last Count operator lines with blanks, or all of them if there are fewer, so that
    // a path and its paint operator can be compared as one text.
    const auto lastOperators = [&](size_t Count) {
      const std::vector<std::string> lines = Lines(Pdf.GetPageContentToString());
      std::string text;
      for (size_t i = lines.size() >= Count ? lines.size() - Count : 0; i < lines.size(); ++i)
        text.append(text.empty() ? "" : " ").append(lines[i]);
      return text;
    };
    EXPECT_EQ(Pdf.DrawBox(10, 100, 20, 20, c.Options), 1);
    // The y operand is the lower edge, the given top 100 less the height of 20.
    EXPECT_EQ(lastOperators(2), Cat("10 80 20 20 re ", c.Box));
    Pdf.StartPath(10, 10);
    Pdf.AddLineToPath(20, 10);
    EXPECT_EQ(Pdf.DrawPath(c.Options), 1);
    EXPECT_EQ(lastOperators(1), c.Path);
    // DrawPath has used up the path, so the same line is built again for the even-odd variant.
    Pdf.StartPath(10, 10);
    Pdf.AddLineToPath(20, 10);
    EXPECT_EQ(Pdf.DrawPathEvenOdd(c.Options), 1);
    EXPECT_EQ(lastOperators(1), c.EvenOdd);
    EXPECT_EQ(Pdf.DrawArc(50, 50, 10, 0, 90, 0, c.Options), 1);
    // Two lines are taken because the arc's "h" and "B" stand on lines of their own under option
    // 3; the end of the text is enough for the other codes.
    const std::string arc = lastOperators(2);
    EXPECT_TRUE(arc.ends_with(c.Arc)) << arc;
  }
  // A pie slice runs from the centre to the start of the arc at the top.
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.DrawArc(50, 50, 10, 0, 90, 1, 1), 1);
  const std::vector<std::string> pie = LinesFrom(Pdf.GetPageContentToString(), "50 50 m");
  // At least four lines are needed: the line to the arc, one curve, the closing "h" and the fill.
  // The indexes below rely on it.
  ASSERT_GE(pie.size(), 4u) << Pdf.GetPageContentToString();
  // Angle 0 points straight up: the arc starts at the centre (50, 50) plus the radius of 10 in y.
  EXPECT_EQ(pie[0], "50 60 l");
  EXPECT_EQ(pie[pie.size() - 2], "h");
  EXPECT_EQ(pie[pie.size() - 1], "f");
}

TEST_F(FacadeGraphics, UnitsAndOriginReachEveryCoordinate) {
  // Millimetres from the top-left corner of the 612 x 792 point page: 10 mm
  // is 28.3465 points, and 10 mm down is 792 - 28.3465 = 763.6535 points up.
  ASSERT_EQ(Pdf.SetMeasurementUnits(1), 1);
  ASSERT_EQ(Pdf.SetOrigin(1), 1);
  struct TCase {
    const char* Name;
    // The calls build on one document, so settings made by one case are still in force in the
    // cases after it.
    std::function<void()> Call;
    const char* Line;
  };
  // The box's top is 10 mm down and its height 5 mm, so its lower edge is 15 mm, or 42.5197
  // points, below the top: 792 - 42.5197 = 749.4803. The rotated box is placed by its lower-left
  // corner instead: it starts 20 mm down, at 735.3071, and grows 5 mm upwards.
  const TCase cases[] = {
      {"box", [&] { Pdf.DrawBox(10, 10, 20, 5, 1); }, "28.3465 749.4803 56.6929 14.1732 re"},
      {"line", [&] { Pdf.DrawLine(10, 10, 20, 30); }, "28.3465 763.6535 m 56.6929 706.9606 l S"},
      {"rotated box", [&] { Pdf.DrawRotatedBox(10, 20, 20, 5, 0, 1); },
       "28.3465 735.3071 m\n28.3465 749.4803 l\n85.0394 749.4803 l"},
      {"path",
       [&] {
         Pdf.StartPath(10, 20);
         Pdf.AddLineToPath(20, 20);
         Pdf.DrawPath(0);
       },
       "28.3465 735.3071 m"},
      {"line width",
       [&] {
         // The width is a length, so it is scaled but not flipped: 1 mm is 2.8346 points. It
         // appears in one line together with the miter limit, cap and join.
         Pdf.SetLineWidth(1);
         Pdf.DrawLine(0, 0, 1, 1);
       },
       "10 M 2.8346 w 0 J 0 j"},
      {"dash",
       [&] {
         Pdf.SetLineDash(1, 2);
         Pdf.DrawLine(0, 0, 1, 1);
       },
       "[ 2.8346 5.6693 ] 0 d"},
      {"custom dash",
       [&] {
         // Blanks around the numbers are allowed, and the 0 ends the pattern, so the 7 is never
         // used. Lengths and phase are all scaled: 10, 5 and 1 mm become 28.3465, 14.1732 and
         // 2.8346.
         Pdf.SetCustomLineDash(u" 10 ,5, 0, 7", 1);
         Pdf.DrawLine(0, 0, 1, 1);
       },
       "[ 28.3465 14.1732 ] 2.8346 d"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Call();
    // The line breaks on both sides demand a whole content line, so a longer line that merely
    // contains the text does not count.
    EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), Cat("\n", c.Line, "\n"))) << Pdf.GetPageContentToString();
  }
  // A circle starts at its leftmost point, one radius left of its centre.
  Pdf.DrawCircle(50, 50, 10, 0);
  // The centre lies at 50 mm, or 141.7323 points: x is 141.7323 - 28.3465 = 113.3858 and y is 792
  // - 141.7323 = 650.2677.
  EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), "\n113.3858 650.2677 m\n")) << Pdf.GetPageContentToString();
  // Shader coordinates are positions too.
  ASSERT_EQ(Pdf.NewRGBAxialShader(u"mm", 10, 10, 0, 0, 0, 20, 30, 1, 1, 1, 0), 1);
  const TPDFShader* shader = Pdf.SelectedDoc().FindShader("mm");
  ASSERT_NE(shader, nullptr);
  const std::string pattern = Pdf.GetObjectToString(shader->CS->ObjNum);
  // The end point (20, 30) mm is turned over like any position: 30 mm are 85.0394 points, and 792
  // - 85.0394 = 706.9606.
  EXPECT_TRUE(Contains(pattern, "/Coords [ 28.3465 763.6535 56.6929 706.9606 ]")) << pattern;
}

TEST_F(FacadeGraphics, DashTextsFromThePatternAndTheValues) {
  struct TCase {
    std::u16string Pattern;
    double Phase;
    const char* Line;
  };
  // The first entry that is 0 or no number ends the pattern and what came before it is kept:
  // "3,0,2" gives only 3, and "4 , 1.5 ,x,5" stops at the x. A trailing comma does no harm, and an
  // odd count is written as it stands, not doubled.
  const TCase cases[] = {
      {u"3,0,2", 0, "[ 3 ] 0 d"},
      {u"3,2", 1, "[ 3 2 ] 1 d"},
      {u" 4 , 1.5 ,x,5", 0.25, "[ 4 1.5 ] 0.25 d"},
      {u"2,", 0, "[ 2 ] 0 d"},
      {u"1,2,3,4,5", 0, "[ 1 2 3 4 5 ] 0 d"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    Pdf.NewDocument();
    EXPECT_EQ(Pdf.SetCustomLineDash(c.Pattern, c.Phase), 1);
    Pdf.DrawLine(0, 0, 10, 10);
    EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), Cat("\n", c.Line, "\n"))) << Pdf.GetPageContentToString();
  }
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.SetLineDashEx(u"3 2"), 1);
  Pdf.DrawLine(0, 0, 10, 10);
  // SetLineDashEx puts the caller's text into the array as given, hence no blank before the
  // closing bracket, while SetCustomLineDash writes each number anew.
  EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), "\n[ 3 2] 0 d\n")) << Pdf.GetPageContentToString();
}

// Every dash reader reads its numbers as PDF numbers, a sign included, and
// refuses a token that is none (or a negative length): SetLineDashEx and the
// underline dash refuse their whole text, SetCustomLineDash ends its
// pattern there (here at once, so it takes nothing).
TEST_F(FacadeGraphics, EveryDashReaderReadsNumbersAlike) {
  struct TCase {
    std::u16string Token;
    const char* Length;  // as the painter writes it; nil: refused
  };
  // A sign may stand once and needs digits after it, and the point may lead or trail. An exponent
  // or a letter after the digits spoils the whole token.
  const TCase cases[] = {
      {u"3", "3"},     {u"+3", "3"},      {u"+.5", "0.5"},   {u"3.", "3"},      {u"-", nullptr},  {u".", nullptr},
      {u"+", nullptr}, {u"+-3", nullptr}, {u"--3", nullptr}, {u"3e1", nullptr}, {u"-3", nullptr}, {u"3x", nullptr},
  };
  for (const TCase& c : cases) {
    const std::string token = WideToUTF8(c.Token);
    SCOPED_TRACE(token);
    Pdf.NewDocument();
    const int32_t expected = c.Length ? 1 : 0;
    EXPECT_EQ(Pdf.SetLineDashEx(c.Token + u" 2"), expected);
    Pdf.DrawLine(0, 0, 10, 10);
    // The token is looked for exactly as given, "+3" staying "+3", because this method does not
    // rewrite its text. For a refused token the same line must be absent.
    EXPECT_EQ(Contains(Pdf.GetPageContentToString(), Cat("\n[ ", token, " 2] 0 d\n")), c.Length != nullptr);
    EXPECT_EQ(Pdf.SetCustomLineDash(c.Token + u",2", 0), expected);
    Pdf.DrawLine(0, 0, 10, 10);
    // Only an accepted token has a line of its own to look for; for a refused one the return value
    // checked above is the evidence.
    if (c.Length) {
      EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), Cat("\n[ ", c.Length, " 2 ] 0 d\n")))
          << Pdf.GetPageContentToString();
    }
    EXPECT_EQ(Pdf.SetTextUnderlineCustomDash(c.Token + u" 2", 0), expected);
    // The underline dash takes blanks between its numbers like SetLineDashEx but writes them anew
    // like SetCustomLineDash: "+.5 2" becomes "[ 0.5 2 ] 0 d". A refused token leaves the text
    // empty, as the document is new in each case.
    EXPECT_EQ(PagePainter(Pdf.SelectedDoc())->TextUnderlineCustomDash(),
              c.Length ? Cat("[ ", c.Length, " 2 ] 0 d") : std::string());
  }
  // Lengths of 0 alone are no dash: refused where the text is refused whole.
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.SetLineDashEx(u"0 0"), 0);
  EXPECT_EQ(Pdf.SetTextUnderlineCustomDash(u"0 +0", 0), 0);
  EXPECT_EQ(PagePainter(Pdf.SelectedDoc())->TextUnderlineCustomDash(), "");
}

// Dash values with a sign are numbers as the syntax writes them: poppler
// draws 30 on, 30 off for a line dashed by SetLineDashEx or by
// SetCustomLineDash, and mutool strokes a text's underline with its custom
// dash; a damaged value is refused and the dash stays.
TEST_F(FacadeGraphics, SignedDashValuesDrawAsPopplerReadsThem) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  ASSERT_EQ(Pdf.SetPageDimensions(200, 200), 1);
  Pdf.SetLineColor(0, 0, 0);
  Pdf.SetLineWidth(10);
  // From x 20 the line paints 20-50 and 80-110 and leaves 50-80 and 110-140 open; the samples at
  // 35, 65, 95 and 125 are the middles of these stretches.
  EXPECT_EQ(Pdf.SetLineDashEx(u"+30 30"), 1);
  // The refused texts come between the good one and the line, so the line shows whether the
  // earlier dash survived them.
  EXPECT_EQ(Pdf.SetLineDashEx(u"+-30 30"), 0);
  EXPECT_EQ(Pdf.SetLineDashEx(u"+ 30"), 0);
  Pdf.DrawLine(20, 50, 200, 50);
  EXPECT_TRUE(Contains(Pdf.GetPageContentToString(), "\n[ +30 30] 0 d\n")) << Pdf.GetPageContentToString();
  EXPECT_EQ(Pdf.SetCustomLineDash(u"+30, +30", 0), 1);
  Pdf.DrawLine(20, 100, 200, 100);
  Pdf.SetLineDashEx(u"");
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  Pdf.SetTextSize(20);
  Pdf.SetTextUnderline(1);
  EXPECT_EQ(Pdf.SetTextUnderlineCustomDash(u"+7 +3", 0), 1);
  // This refusal must not disturb the dash of 7 and 3 set just before, which the trace is searched
  // for at the end.
  EXPECT_EQ(Pdf.SetTextUnderlineCustomDash(u"+-7 3", 0), 0);
  Pdf.DrawText(20, 150, u"Underlined");
  const std::filesystem::path path = SaveChecked();
  const TRaster raster(path);
  // The two lines were dashed by different methods with the same lengths, so the same samples must
  // hold at both heights.
  for (const double y : {50, 100}) {
    ExpectColor(raster, 35, y, kBlack, "first dash");
    ExpectColor(raster, 65, y, kWhite, "first gap");
    ExpectColor(raster, 95, y, kBlack, "second dash");
    ExpectColor(raster, 125, y, kWhite, "second gap");
  }
  // The trace lists each drawing step with its dash, which proves the underline is stroked as a
  // dashed path; its 3-point gaps would be too fine to sample reliably at one pixel per point.
  const std::string trace = RunOk(Shell({"mutool trace", Quoted(path), "2>/dev/null"}));
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"re(<stroke_path [^>]*dash="7 3")re"))) << trace;
}

// ------------------------------------------------------- separations, PDF/A

TEST_F(FacadeGraphics, SeparationColoursAreRegisteredWhereTheyAreUsed) {
  REQUIRE_TOOL("qpdf");
  ASSERT_EQ(Pdf.AddSeparationColor(u"Gold Ink", 0, 0.2, 0.8, 0.1, 0), 1);
  EXPECT_EQ(Pdf.SetFillColorSep(u"Gold Ink", 0.5), 1);
  EXPECT_EQ(Pdf.SetLineColorSep(u"Gold Ink", 1), 1);
  EXPECT_EQ(Pdf.SetTextColorSep(u"Gold Ink", 0.25), 1);
  EXPECT_EQ(Pdf.SetTextHighlightColorSep(u"Gold Ink", 0.25), 1);
  EXPECT_EQ(Pdf.SetTextUnderlineColorSep(u"Gold Ink", 0.25), 1);
  // The box fills and strokes, so the line colour chosen above has to be written to the content.
  Pdf.DrawBox(10, 100, 50, 50, 2);
  const TPDFSeparationColor color = Pdf.SelectedDoc().FindSeparation("Gold Ink");
  // An unknown name would give an entry without a colour space, and the lines below read through
  // this pointer.
  ASSERT_NE(color.CS, nullptr);
  const std::string content = Pdf.GetPageContentToString();
  // "CS" and "SCN" are the stroking operators, and the 1 is the full tint passed to
  // SetLineColorSep.
  EXPECT_TRUE(Contains(content, Cat("/", color.CSName, " CS 1 SCN\n"))) << content;
  const auto path = SaveChecked();
  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=qpdf", Quoted(path)}));
  const std::string space = Cat("\"", std::to_string(color.CS->ObjNum), " 0 R\"");
  // The resource name used in the content must lead to the very object that the document holds for
  // this separation.
  EXPECT_TRUE(Contains(json, Cat("\"/", color.CSName, "\": ", space))) << json;
  EXPECT_TRUE(Contains(json, "\"/Gold Ink\"")) << json;
  // "/C1" is the colour at full tint, in the order cyan, magenta, yellow, black. The text includes
  // qpdf's own indentation, so a different JSON layout would break this check without any change
  // in the PDF.
  EXPECT_TRUE(Contains(json, "\"/C1\": [\n            0,\n            0.2,\n            0.8,\n            0.1\n"))
      << json;
  // A name is compared exactly.
  EXPECT_EQ(Pdf.SetFillColorSep(u"gold ink", 1), 0);
  // The failed call does more than return 0: it leaves the document with no fill colour set, until
  // the next valid colour turns the flag on again.
  EXPECT_EQ(Pdf.SelectedDoc().FillSet, false);
  EXPECT_EQ(Pdf.SetFillColor(0, 0, 0), 1);
  EXPECT_EQ(Pdf.SelectedDoc().FillSet, true);
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.SetFillColorCMYK(0, 0, 0, 1), 1);
  EXPECT_EQ(Pdf.SelectedDoc().FillSet, true);
}

TEST_F(FacadeGraphics, PDFAModeRefusesSpotColoursCMYKFillsAndTextShaders) {
  // Separation and shader are made before the mode is switched on, because AddSeparationColor is
  // itself refused afterwards. The calls below then fail because of the mode and not because of an
  // unknown name.
  ASSERT_EQ(Pdf.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0), 1);
  ASSERT_EQ(Pdf.NewRGBAxialShader(u"ramp", 0, 0, 1, 0, 0, 10, 0, 0, 0, 1, 0), 1);
  ASSERT_EQ(Pdf.SetPDFAMode(2), 1);
  const std::string before = Pdf.GetPageContentToString();
  const std::function<int32_t()> refused[] = {
      [&] { return Pdf.SetFillColorCMYK(0, 0, 0, 1); },
      [&] { return Pdf.AddSeparationColor(u"Other", 0, 0, 1, 0, 0); },
      [&] { return Pdf.SetFillColorSep(u"Spot", 1); },
      [&] { return Pdf.SetLineColorSep(u"Spot", 1); },
      [&] { return Pdf.SetTextColorSep(u"Spot", 1); },
      [&] { return Pdf.SetTextHighlightColorSep(u"Spot", 1); },
      [&] { return Pdf.SetTextUnderlineColorSep(u"Spot", 1); },
      [&] { return Pdf.SetTextShader(u"ramp"); },
  };
  int index = 0;
  for (const auto& call : refused) {
    SCOPED_TRACE(index++);
    // SecurityInfo is called for its effect on the error code: it resets it, so the 601 below must
    // come from this round's call and not from the one before.
    Pdf.SecurityInfo(0);
    ASSERT_EQ(Pdf.LastErrorCode(), 0);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(Pdf.LastErrorCode(), 601);
    // The code stays through the successes that follow.
    EXPECT_EQ(Pdf.SetFillShader(u"ramp"), 1);
    // The mode refuses CMYK for fills but takes it for lines, and a fill shader where a text
    // shader is refused.
    EXPECT_EQ(Pdf.SetLineColorCMYK(0, 0, 0, 1), 1);
    EXPECT_EQ(Pdf.LastErrorCode(), 601);
  }
  EXPECT_FALSE(Pdf.SelectedDoc().FillSet);
  Pdf.DrawBox(10, 100, 50, 50, 2);
  const std::string after = Pdf.GetPageContentToString();
  // Lower-case "k" is the operator for a CMYK fill. The line colour set in the loop uses
  // upper-case "K" and may appear.
  EXPECT_FALSE(Contains(after, " k\n")) << after;
  EXPECT_FALSE(Contains(after, "TarnwickCS")) << after;
}

}  // namespace
}  // namespace folio::pdf::test
