// What drawing a metafile holds and does: raster operations within the
// picture's budget, fills of many crossing edges at the cost of their edges
// times their rows, pictures left out once their work passes the limit
// drawn from their own size and data, and stops between records.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/qt/qtmetafile.h"
#include "imaging/qt/qtmetafileraster.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/imaging/qt/LibreOfficeMetafiles.h"
#include "tests/imaging/qt/MetafileTestSupport.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/LibraryHeap.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using namespace folio::metafile;
using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

constexpr int64_t kMiB = int64_t{1} << 20;

// The import of Emf at its own size under Allowance; OnProgress (when
// given) hears each report. The load's abort flag.
bool ImportUnder(const std::vector<uint8_t>& Emf, TPxBitmap& Bitmap, std::shared_ptr<TLoadAllowance> Allowance,
                 bool WithAlpha, const std::function<void(TImageIO&, int)>& OnProgress = {}) {
  UseQtMetafilePlayer();
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(Bitmap);
  io->SetBackground(0xFFFFFF);
  if (OnProgress) io->OnProgress = [&](void*, int Percent) { OnProgress(*io, Percent); };
  TPxMetafile metafile;
  EXPECT_TRUE(metafile.LoadFromBytes(Emf));
  const TLoadAllowanceScope scope(std::move(Allowance));
  io->ImportMetaFile(metafile, -1, -1, WithAlpha);
  return io->GetAborting();
}

// Side x Side pixels of N rectangles each covering the whole picture in Color (0x00BBGGRR).
std::vector<uint8_t> WholeRectangles(int Side, int N, uint32_t Color) {
  return MakeEmf(Side, Side, [&](TEmfWriter& out) {
    SolidBrush(out, 1, Color);
    for (int i = 0; i < N; ++i) out.Record(EMR_RECTANGLE, {0, 0, Side, Side});
  });
}

// One BitBlt inverting the whole of a Side x Side picture with a brush
// (PATINVERT, no bitmap).
void PatInvertOverPicture(TEmfWriter& Out, int Side) {
  SolidBrush(Out, 1, 0x00FF8040);
  Out.Begin(EMR_BITBLT);
  Out.PutRect({0, 0, Side - 1, Side - 1});
  for (int32_t v : {0, 0, Side, Side}) Out.PutI32(v);
  Out.Put32(0x005A0049);  // PATINVERT
  Out.PutI32(0);
  Out.PutI32(0);
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
  for (int i = 0; i < 6; ++i) Out.Put32(0);  // no bitmap
  Out.End();
}

TEST(MetafileWork, ARasterOperationOverTheWholePictureStaysWithinTheBudget) {
  // A brush inverting the whole picture, under a budget of a few surfaces
  // of its size.
  constexpr int kSide = 2000;
  const std::vector<uint8_t> emf = MakeEmf(kSide, kSide, [](TEmfWriter& out) { PatInvertOverPicture(out, kSide); });
  constexpr int64_t kBudget = 40 * kMiB;
  const auto allowance = std::make_shared<TLoadAllowance>(kBudget, -1);
  // What the process holds on its heap, watched while the picture is drawn.
  const size_t before = folio::test::HeapInUse();
  std::atomic<bool> drawing{true};
  std::atomic<size_t> most{before};
  std::thread watch([&] {
    while (drawing) {
      most = std::max<size_t>(most, folio::test::HeapInUse());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  TPxBitmap bitmap;
  const bool aborted = ImportUnder(emf, bitmap, allowance, false);
  drawing = false;
  watch.join();
  EXPECT_LE(allowance->Peak(), kBudget);
  // Beyond what the allowance holds, a few MiB of the painter's own.
  EXPECT_LE(static_cast<int64_t>(most - before), kBudget + 4 * kMiB);
  ASSERT_FALSE(aborted);
  // White inverted by the brush's colour.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kSide / 2, 777}, std::pair{kSide - 1, kSide - 1}}) {
    const uint8_t* p = bitmap.GetScanline(y) + 3 * x;
    EXPECT_EQ((p[2] << 16) | (p[1] << 8) | p[0], 0xBF7F00) << x << "," << y;
  }
}

TEST(MetafileWork, ASelfCrossingPolygonIsFilledByItsRuleAsImageMagickFillsIt) {
  REQUIRE_TOOL("convert");
  TTempDir dir;
  constexpr int kWidth = 400, kHeight = 300, kCorners = 61, kStep = 12;
  // A star of 61 corners, each edge crossing many others: its middle is
  // wound 12 times.
  std::vector<std::pair<int32_t, int32_t>> corners;
  std::string points;
  for (int i = 0; i < kCorners; ++i) {
    const double angle = 2 * M_PI * ((i * kStep) % kCorners) / kCorners + 0.1;
    corners.emplace_back(static_cast<int32_t>(std::lround(200 + 140 * std::cos(angle))),
                         static_cast<int32_t>(std::lround(150 + 140 * std::sin(angle))));
    points += std::to_string(corners.back().first) + "," + std::to_string(corners.back().second) + " ";
  }
  int64_t edgeRows = 0;
  for (size_t i = 0; i < corners.size(); ++i)
    edgeRows += std::abs(corners[i].second - corners[(i + 1) % corners.size()].second);
  for (const auto& fill : {std::pair{1, "evenodd"}, std::pair{2, "nonzero"}}) {
    const int mode = fill.first;
    const char* rule = fill.second;
    SCOPED_TRACE(rule);
    const std::vector<uint8_t> emf = MakeEmf(kWidth, kHeight, [&](TEmfWriter& out) {
      out.Record(EMR_SETPOLYFILLMODE, {mode});
      SolidBrush(out, 1, 0x000000);
      out.Begin(EMR_POLYGON);
      out.PutRect({0, 0, kWidth, kHeight});
      out.Put32(static_cast<uint32_t>(corners.size()));
      for (const auto& [x, y] : corners) {
        out.PutI32(x);
        out.PutI32(y);
      }
      out.End();
    });
    QImage ours(kWidth, kHeight, QImage::Format_RGB32);
    ours.fill(Qt::white);
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    {
      const TLoadAllowanceScope scope(allowance);
      ASSERT_TRUE(PlayEmf(emf, ours));
    }
    // The cost: the rows each edge crosses and the pixels filled, no more.
    EXPECT_GE(allowance->Spent(), edgeRows - kCorners);
    EXPECT_LE(allowance->Spent(), 2 * (edgeRows + kWidth * kHeight));

    const auto ppm = dir / Cat(rule, ".ppm");
    ASSERT_EQ(RunCommand(Cat("convert -size ", std::to_string(kWidth), "x", std::to_string(kHeight),
                             " xc:white +antialias -fill black -stroke none", " -draw ",
                             ShellQuote(Cat("fill-rule ", rule, " polygon ", points)), " ",
                             ShellQuote(Cat("ppm:", ppm.string()))))
                  .ExitCode,
              0);
    const test::TNetpbmImage theirs = test::ParseNetpbmImage(ReadFileBytes(ppm));
    ASSERT_EQ(theirs.Width, kWidth);
    const auto dark = [&](int X, int Y) { return (ours.pixel(X, Y) & 0xFF) < 0x80; };
    // The two fills may pick other pixels near an edge (the two rules for a
    // pixel on it differ); elsewhere they agree.
    int inner = 0, apart = 0, filled = 0, pixels = 0;
    for (int y = 2; y + 2 < kHeight; ++y)
      for (int x = 2; x + 2 < kWidth; ++x) {
        bool edge = false;
        for (int dy = -2; dy <= 2 && !edge; ++dy)
          for (int dx = -2; dx <= 2 && !edge; ++dx) edge = dark(x + dx, y + dy) != dark(x, y);
        pixels += dark(x, y);
        if (edge) continue;
        ++inner;
        filled += dark(x, y);
        apart += dark(x, y) != (theirs.Raw[(static_cast<size_t>(y) * kWidth + x) * 3] < 0x80);
      }
    EXPECT_LT(apart, inner / 200) << apart << " of " << inner;
    EXPECT_GT(pixels, 8000);
    EXPECT_GT(filled, 200);
    // The middle, wound 12 times: empty by the even-odd rule, filled by the winding one.
    EXPECT_EQ(dark(200, 150), mode == 2);
  }
}

// The work a run gives a picture of Side x Side drawn from Emf: the rule's
// (loadallowance.h), any memory.
std::shared_ptr<TLoadAllowance> RuleAllowance(int Side, const std::vector<uint8_t>& Emf) {
  return std::make_shared<TLoadAllowance>(-1, PictureWorkLimit(int64_t{Side} * Side, static_cast<int64_t>(Emf.size())));
}

TEST(MetafileWork, ManyWholePictureRectanglesAreLeftOutOnceTheirWorkPassesThePicturesLimit) {
  constexpr int kSide = 200;
  const struct {
    int Rectangles;
    bool LeftOut;
  } cases[] = {{100, false}, {4000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rectangles);
    const std::vector<uint8_t> emf = WholeRectangles(kSide, c.Rectangles, 0x0000FF);
    const int64_t limit = PictureWorkLimit(int64_t{kSide} * kSide, static_cast<int64_t>(emf.size()));
    // Under a run's allowance, and drawn where no allowance is given: the
    // same rule.
    TPxBitmap own;
    EXPECT_EQ(ImportUnder(emf, own, nullptr, true), c.LeftOut);
    const auto allowance = RuleAllowance(kSide, emf);
    TPxBitmap bitmap;
    const bool aborted = ImportUnder(emf, bitmap, allowance, true);
    EXPECT_EQ(aborted, c.LeftOut);
    EXPECT_EQ(allowance->Refused(), c.LeftOut);
    if (c.LeftOut) {
      // Said with what it asked; it ended at the limit, whatever else the
      // file holds.
      EXPECT_GT(allowance->ClaimedWork(), limit);
      EXPECT_LE(allowance->Spent(), limit);
      EXPECT_TRUE(own.IsEmpty());
    } else {
      ASSERT_EQ(bitmap.GetWidth(), kSide);
      const uint8_t* p = bitmap.GetScanline(kSide / 2) + 3 * (kSide / 2);
      EXPECT_EQ((p[2] << 16) | (p[1] << 8) | p[0], 0xFF0000);
      EXPECT_EQ(own.GetWidth(), kSide);
    }
  }
}

TEST(MetafileWork, TheTransparencysDrawingIsWorkOfThePicture) {
  // Rectangles over the whole picture, three quarters of the work a pixel
  // the rule gives: drawn once they fit, drawn again over the key colour
  // for the picture's transparency they do not.
  constexpr int kSide = 200;
  const std::vector<uint8_t> emf = WholeRectangles(kSide, static_cast<int>(kWorkPerPixel * 3 / 4), 0x0000FF);
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with its transparency" : "without");
    const auto allowance = RuleAllowance(kSide, emf);
    TPxBitmap bitmap;
    EXPECT_EQ(ImportUnder(emf, bitmap, allowance, withAlpha), withAlpha);
    EXPECT_EQ(allowance->Refused(), withAlpha);
    if (!withAlpha) {
      EXPECT_EQ(RgbAt(bitmap, kSide / 2, kSide / 2), 0xFF0000u);
    }
  }
}

TEST(MetafileWork, PicturesLayeredAsDeepAsSoundWritersLayerThemArePlaced) {
  // 255 rectangles over the whole of 2000 x 2000: the deepest layering of
  // a gradient stepped as nested shapes, over the work of the surface, the
  // container and the transparency.
  constexpr int kSide = 2000;
  const std::vector<uint8_t> emf = WholeRectangles(kSide, 255, 0x00FF8040);
  const auto allowance = RuleAllowance(kSide, emf);
  TPxBitmap bitmap;
  EXPECT_FALSE(ImportUnder(emf, bitmap, allowance, true));
  EXPECT_FALSE(allowance->Refused());
  ASSERT_EQ(bitmap.GetWidth(), kSide);
  EXPECT_EQ(RgbAt(bitmap, kSide - 1, kSide / 3), 0x4080FFu);
}

// A drawing of LibreOffice's flat format on a page of A0 landscape whose
// shapes ("rect" or "ellipse" at left, top, width, height in cm) each fill
// with a gradient of LibreOffice's default colours, border and steps, of a
// style turned by an angle.
struct TGradientShape {
  const char* Kind;
  double Left, Top, Width, Height;
  const char* Style;
  int Angle;
};
std::string GradientDrawing(const std::vector<TGradientShape>& Shapes) {
  std::string gradients, styles, shapes;
  for (size_t i = 0; i < Shapes.size(); ++i) {
    const TGradientShape& s = Shapes[i];
    const std::string n = std::to_string(i);
    gradients +=
        Cat(R"(<draw:gradient draw:name="g)", n, R"(" draw:style=")", s.Style,
            R"(" draw:start-color="#3465a4" draw:end-color="#ffffff" draw:start-intensity="100%")",
            R"( draw:end-intensity="100%" draw:angle=")", std::to_string(s.Angle), R"(deg" draw:border="0%"/>)");
    styles +=
        Cat(R"(<style:style style:name="gr)", n,
            R"(" style:family="graphic"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g)", n,
            R"("/></style:style>)");
    shapes += Cat("<draw:", s.Kind, R"( draw:style-name="gr)", n, R"(" svg:x=")", std::to_string(s.Left),
                  R"(cm" svg:y=")", std::to_string(s.Top), R"(cm" svg:width=")", std::to_string(s.Width),
                  R"(cm" svg:height=")", std::to_string(s.Height), R"(cm"/>)");
  }
  return Cat(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:styles>)",
             gradients, R"(</office:styles>
<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="118.9cm"
 fo:page-height="84.1cm"/></style:page-layout>)",
             styles, R"(</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:drawing><draw:page draw:name="page" draw:master-page-name="Default">)",
             shapes, "</draw:page></office:drawing></office:body></office:document>\n");
}

// Rectangles nested in one another down the A0 page, each with the next of
// the styles (turned by the angles in turn).
std::vector<TGradientShape> NestedGradients(int Count, const std::vector<const char*>& Styles,
                                            const std::vector<int>& Angles) {
  std::vector<TGradientShape> shapes;
  for (int i = 0; i < Count; ++i) {
    const double x = i * 118.9 / (2 * Count + 2), y = i * 84.1 / (2 * Count + 2);
    shapes.push_back({"rect", x, y, 118.9 - 2 * x, 84.1 - 2 * y, Styles[static_cast<size_t>(i) % Styles.size()],
                      Angles[static_cast<size_t>(i) % Angles.size()]});
  }
  return shapes;
}

// The same nesting as an SVG of A0 (4494 x 3179 pixels) for inkscape.
std::string NestedGradientSvg(int Count) {
  constexpr int kWidth = 4494, kHeight = 3179;
  const char* colours[][2] = {{"#1040c0", "#f0e020"}, {"#ffffff", "#c02020"}, {"#20a040", "#ffffff"}};
  std::string defs, rects;
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    const char* const* c = colours[i % 3];
    defs += i % 2 == 0 ? Cat(R"(<linearGradient id="g)", n, R"(" x1="0" y1="0" x2="1" y2="1">)")
                       : Cat(R"(<radialGradient id="g)", n, R"(">)");
    defs += Cat(R"(<stop offset="0" stop-color=")", c[0], R"("/><stop offset="1" stop-color=")", c[1], R"("/>)",
                i % 2 == 0 ? "</linearGradient>" : "</radialGradient>");
    const int x = i * kWidth / (2 * Count + 2), y = i * kHeight / (2 * Count + 2);
    rects += Cat(R"(<rect x=")", std::to_string(x), R"(" y=")", std::to_string(y), R"(" width=")",
                 std::to_string(kWidth - 2 * x), R"(" height=")", std::to_string(kHeight - 2 * y), R"(" fill="url(#g)",
                 n, R"x()"/>)x");
  }
  return Cat(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1189mm" height="841mm" viewBox="0 0 )",
             std::to_string(kWidth), " ", std::to_string(kHeight), R"("><defs>)", defs, "</defs>", rects, "</svg>\n");
}

// A drawing and how its writer makes an EMF of it and a PNG of its own.
struct TWriterPage {
  const char* Name;
  bool Inkscape;  // else LibreOffice
  std::function<std::string()> Drawing;
};
void PrintTo(const TWriterPage& c, std::ostream* os) { *os << c.Name; }

class MetafileWriterPages : public ::testing::TestWithParam<TWriterPage> {};

// Gradient pages at A0 as LibreOffice and inkscape export them: each
// gradient a stack of shapes turned with it, nested in others. They are
// drawn whole within the work the rule gives them, as their writers draw
// them (after a reduction to a tenth, within 0.03 RMSE of LibreOffice's PNG
// of its drawing, of inkscape's of its EMF).
TEST_P(MetafileWriterPages, AreDrawnWholeWithinThePicturesWork) {
  const TWriterPage& c = GetParam();
  REQUIRE_TOOL(c.Inkscape ? "inkscape" : "soffice");
  for (const char* tool : {"convert", "compare"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const auto drawing = dir / (c.Inkscape ? "page.svg" : "page.fodg");
  WriteFileBytes(drawing, c.Drawing());
  const auto emf = dir / "page.emf", png = dir / "page.png";
  if (c.Inkscape) {
    // inkscape steps gradients into polygons when its EMF output is told to.
    std::filesystem::create_directories(dir / "profile");
    WriteFileBytes(dir / "profile" / "preferences.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<inkscape version="1"><group id="extensions" org.inkscape.output.emf.FixPPTGrad2Polys="true"/></inkscape>
)");
    const std::string inkscape = Cat("INKSCAPE_PROFILE_DIR=", ShellQuote((dir / "profile").string()), " inkscape ",
                                     ShellQuote(drawing.string()));
    ASSERT_EQ(folio::test::RunCachedCommand(
                  Cat(inkscape, " --export-type=emf --export-filename=", ShellQuote(emf.string()), " 2>/dev/null"),
                  {drawing, dir / "profile" / "preferences.xml"}, {emf})
                  .ExitCode,
              0);
    // inkscape's own picture of its EMF (which draws each gradient's last
    // step over its others).
    ASSERT_EQ(folio::test::RunCachedCommand(Cat("inkscape ", ShellQuote(emf.string()),
                                                " --export-type=png --export-width=1123 --export-filename=",
                                                ShellQuote(png.string()), " 2>/dev/null"),
                                            {emf}, {png})
                  .ExitCode,
              0);
  } else {
    ASSERT_TRUE(test::WriteLibreOfficeMetafile("emf", drawing, dir.Path(), dir.Path()));
    ASSERT_EQ(
        folio::test::RunCachedCommand(test::LibreOfficeExport("png", drawing, dir.Path(), dir.Path()), {drawing}, {png})
            .ExitCode,
        0);
  }
  const std::string bytes = ReadFileBytes(emf);
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  TPxMetafile metafile;
  ASSERT_TRUE(metafile.LoadFromBytes(file));
  ASSERT_GT(metafile.Width(), 4400);
  const auto allowance = std::make_shared<TLoadAllowance>(
      -1, PictureWorkLimit(metafile.Width() * metafile.Height(), static_cast<int64_t>(file.size())));
  TPxBitmap bitmap;
  ASSERT_FALSE(ImportUnder(file, bitmap, allowance, true));
  EXPECT_FALSE(allowance->Refused());
  // Ours and the writer's, a tenth of the size, on white.
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  std::string ppm = Cat("P6\n", std::to_string(width), " ", std::to_string(height), "\n255\n");
  ppm.reserve(ppm.size() + size_t{3} * width * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x)
      ppm += {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]), static_cast<char>(row[3 * x])};
  }
  WriteFileBytes(dir / "ours.ppm", ppm);
  const std::string size = Cat(std::to_string(width / 10), "x", std::to_string(height / 10), "!");
  for (const auto& [from, to] : {std::pair{dir / "ours.ppm", dir / "ours.png"}, std::pair{png, dir / "theirs.png"}})
    ASSERT_EQ(
        RunCommand(Cat("convert ", ShellQuote(from.string()), " -background white -alpha remove -alpha off -resize ",
                       size, " ", ShellQuote(to.string())))
            .ExitCode,
        0);
  const std::string rmse = RunCommand(Cat("compare -metric RMSE ", ShellQuote((dir / "ours.png").string()), " ",
                                          ShellQuote((dir / "theirs.png").string()), " null: 2>&1"))
                               .Output;
  const size_t open = rmse.find('(');
  ASSERT_NE(open, std::string::npos) << rmse;
  EXPECT_LT(std::stod(rmse.substr(open + 1)), 0.03) << rmse;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MetafileWriterPages,
    ::testing::Values(
        TWriterPage{"a LibreOffice poster of four gradient shapes", false,
                    [] {
                      return GradientDrawing({{"rect", 2, 2, 56, 39, "linear", 30},
                                              {"ellipse", 61, 2, 56, 39, "axial", 45},
                                              {"rect", 2, 43, 56, 39, "axial", 30},
                                              {"ellipse", 61, 43, 56, 39, "linear", 30}});
                    }},
        TWriterPage{
            "a LibreOffice page of gradients nested in gradients", false,
            [] {
              return GradientDrawing(NestedGradients(6, {"linear", "axial", "radial", "ellipsoid"}, {30, 45, 60}));
            }},
        TWriterPage{"an inkscape page of gradients nested in gradients", true, [] { return NestedGradientSvg(6); }}));

// A page of gradients as LibreOffice writes them: each a stack of shapes,
// one for each level its colours step through, a radial one of nested
// ellipses over a linear one, so that each pixel is painted about 90 times.
// A run draws it whole, with its transparency, whose drawing is work of the
// picture as the first one is.
TEST(MetafileWork, APageOfGradientsAsLibreOfficeWritesThemIsDrawnWhole) {
  REQUIRE_TOOL("soffice");
  TTempDir dir;
  WriteFileBytes(dir / "gradients.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1500">
<defs><radialGradient id="r"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#c02020"/></radialGradient>
<linearGradient id="l" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#1040c0"/><stop offset="1" stop-color="#f0e020"/></linearGradient></defs>
<rect width="2000" height="1500" fill="url(#l)"/><rect width="2000" height="1500" fill="url(#r)"/></svg>)svg");
  ASSERT_TRUE(test::WriteLibreOfficeMetafile("emf", dir / "gradients.svg", dir.Path(), dir.Path()));
  const std::string file = ReadFileBytes(dir / "gradients.emf");
  const std::vector<uint8_t> emf(file.begin(), file.end());
  TPxMetafile metafile;
  ASSERT_TRUE(metafile.LoadFromBytes(emf));
  const int64_t pixels = metafile.Width() * metafile.Height();
  int64_t spent[2] = {};
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with its transparency" : "without");
    const auto allowance =
        std::make_shared<TLoadAllowance>(-1, PictureWorkLimit(pixels, static_cast<int64_t>(emf.size())));
    TPxBitmap bitmap;
    EXPECT_FALSE(ImportUnder(emf, bitmap, allowance, withAlpha));
    EXPECT_FALSE(allowance->Refused());
    ASSERT_EQ(int64_t{bitmap.GetWidth()} * bitmap.GetHeight(), pixels);
    spent[withAlpha] = allowance->Spent();
    // The middle of the radial gradient is white; its corners red.
    const uint8_t* middle = bitmap.GetScanline(bitmap.GetHeight() / 2) + 3 * (bitmap.GetWidth() / 2);
    EXPECT_GT(std::min({middle[0], middle[1], middle[2]}), 0xF0);
    const uint8_t* corner = bitmap.GetScanline(2) + 6;
    EXPECT_GT(corner[2], 0xA0);
    EXPECT_LT(corner[1], 0x40);
  }
  EXPECT_GT(spent[0], 60 * pixels);
  // The transparency's drawing repeats the work of the first, and adds its
  // alpha channel.
  EXPECT_GE(spent[1], 2 * spent[0] - 2 * pixels);
  EXPECT_LE(spent[1], 2 * spent[0] + 2 * pixels);
}

TEST(MetafileWork, AClipOfManyEdgesCrossingEachRowIsWorkOfThePicture) {
  // A clip path whose 2000 edges all cross every row of 200 x 200: QPainter
  // sorts each row's crossings in a tree these make a list of.
  constexpr int kSide = 200, kCorners = 2000;
  const std::vector<uint8_t> emf = MakeEmf(kSide, kSide, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x0000FF);
    out.Record(EMR_BEGINPATH, {});
    out.Begin(EMR_POLYGON);
    out.PutRect({0, 0, kSide, kSide});
    out.Put32(kCorners);
    for (int i = 0; i < kCorners; ++i) {
      out.PutI32(i * kSide / kCorners + (i % 2) * kSide / 4);
      out.PutI32((i % 2) * kSide);
    }
    out.End();
    out.Record(EMR_ENDPATH, {});
    out.Record(EMR_SELECTCLIPPATH, {5});  // RGN_COPY
    out.Record(EMR_RECTANGLE, {0, 0, kSide, kSide});
  });
  const auto allowance = RuleAllowance(kSide, emf);
  TPxBitmap bitmap;
  EXPECT_TRUE(ImportUnder(emf, bitmap, allowance, false));
  EXPECT_TRUE(allowance->Refused());
  EXPECT_GT(allowance->ClaimedWork(), allowance->WorkLimit());
}

// What a container holds: its size, format, rows and alpha channel's rows.
struct TContainerState {
  int Width = 0, Height = 0;
  TPxPixelFormat Format = pxnull;
  std::string Rows, AlphaRows;
  bool operator==(const TContainerState&) const = default;
};

TContainerState StateOf(TPxBitmap& Image) {
  TContainerState state{Image.GetWidth(), Image.GetHeight(), Image.GetPixelFormat(), PixelBytes(Image), {}};
  if (Image.HasAlphaChannel()) state.AlphaRows = PixelBytes(*Image.GetAlphaChannel());
  return state;
}

TEST(MetafileWork, AnImportEndedEarlyLeavesTheContainerAsItWasAndHoldsNothing) {
  constexpr int kSide = 200;
  // Rectangles over the whole picture: many, within the picture's work,
  // for a stop by the abort flag; three quarters of a pixel's work, so
  // that the transparency's drawing is refused.
  const std::vector<uint8_t> light = WholeRectangles(kSide, 1000, 0x0000FF);
  const std::vector<uint8_t> heavy = WholeRectangles(kSide, static_cast<int>(kWorkPerPixel * 3 / 4), 0x0000FF);
  const struct {
    const char* Name;
    const std::vector<uint8_t>& Emf;
    int64_t ByteLimit;
    bool ByRule;
    int AbortAbove;  // the abort flag at the first report past this percent; -1: none
  } cases[] = {
      {"abort flag in the transparency's drawing", light, -1, false, 50},
      {"abort flag in the first drawing", light, -1, false, 0},
      {"the transparency's drawing refused its work", heavy, -1, true, -1},
      // The player's 160,000 bytes fit, the container's 120,000 beside them do not.
      {"the container's rows refused", light, 200000, false, -1},
  };
  const struct {
    const char* Name;
    std::function<void(TPxBitmap&)> Make;
  } containers[] = {{"empty", [](TPxBitmap&) {}},
                    {"a picture with its alpha channel",
                     [](TPxBitmap& Image) {
                       ASSERT_TRUE(Image.Allocate(7, 5, px24RGB));
                       for (int y = 0; y < 5; ++y)
                         for (int x = 0; x < 21; ++x) Image.GetScanline(y)[x] = static_cast<uint8_t>(11 * y + x);
                       Image.GetAlphaChannel()->FillRect(2, 1, 4, 3, 90);
                       Image.GetAlphaChannel()->SetFull(false);
                     }},
                    {"a gray picture", [](TPxBitmap& Image) {
                       ASSERT_TRUE(Image.Allocate(3, 9, px8g));
                       for (int y = 0; y < 9; ++y)
                         for (int x = 0; x < 3; ++x) Image.GetScanline(y)[x] = static_cast<uint8_t>(40 + 17 * y + x);
                     }}};
  for (const auto& c : cases) {
    for (const auto& container : containers) {
      SCOPED_TRACE(std::string(c.Name) + ", " + container.Name);
      TPxBitmap bitmap;
      container.Make(bitmap);
      const TContainerState before = StateOf(bitmap);
      const auto allowance = c.ByRule ? RuleAllowance(kSide, c.Emf) : std::make_shared<TLoadAllowance>(c.ByteLimit, -1);
      bool stopped = false;
      const bool aborted = ImportUnder(c.Emf, bitmap, allowance, true, [&](TImageIO& Io, int Percent) {
        if (c.AbortAbove < 0 || stopped || Percent <= c.AbortAbove || Percent >= 100) return;
        stopped = true;
        Io.SetAborting(true);
      });
      EXPECT_TRUE(aborted);
      EXPECT_EQ(stopped, c.AbortAbove >= 0);
      EXPECT_EQ(allowance->Refused(), c.AbortAbove < 0);
      EXPECT_TRUE(StateOf(bitmap) == before);
      EXPECT_EQ(bitmap.IsEmpty(), before.Width == 0);
      // What the drawing held went with it.
      EXPECT_EQ(allowance->Held(), 0);
    }
  }
}

TEST(MetafileWork, TheAbortFlagAndAPictureLeftOutStopALongFileBetweenRecords) {
  // 1000 rectangles over 200 x 200: well within the picture's work.
  constexpr int kSide = 200, kRectangles = 1000;
  const std::vector<uint8_t> emf = WholeRectangles(kSide, kRectangles, 0x0000FF);
  for (const bool byAbortFlag : {true, false}) {
    SCOPED_TRACE(byAbortFlag ? "abort flag" : "left out");
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    int reportsAfterStop = 0;
    bool stopped = false;
    TPxBitmap bitmap;
    // Cancel (or the run leaving the picture out) as the first report
    // comes, before the drawing is done.
    const bool aborted = ImportUnder(emf, bitmap, allowance, true, [&](TImageIO& Io, int Percent) {
      if (stopped && Percent < 100) ++reportsAfterStop;
      if (stopped || Percent >= 100) return;
      stopped = true;
      if (byAbortFlag)
        Io.SetAborting(true);
      else
        allowance->RefuseWork(0);
    });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(reportsAfterStop, 0);
    // Not drawn: the container never took the picture, and the records
    // after the stop did no work.
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_LT(allowance->Spent(), int64_t{kRectangles} * kSide * kSide / 10);
  }
}

// Records squares of Side pixels over a 400 x 400 picture, then comments
// of CommentBytes that draw nothing.
std::vector<uint8_t> SquaresThenComments(int Side, int Records, int CommentBytes) {
  return MakeEmf(400, 400, [&](TEmfWriter& out) {
    SolidBrush(out, 1, 0x0000FF);
    for (int i = 0; i < Records; ++i) {
      const int at = i % (400 - Side);
      out.Record(EMR_RECTANGLE, {at, at, at + Side, at + Side});
    }
    for (int left = CommentBytes; left > 0; left -= 60000) {
      const std::vector<uint8_t> data(static_cast<size_t>(std::min(left, 60000)), 0x20);
      out.Begin(EMR_GDICOMMENT);
      out.Put32(static_cast<uint32_t>(data.size()));
      out.PutBytes(data);
      out.End();
    }
  });
}

// The work one drawing of Emf under a work limit of Limit spends.
int64_t DrawingWork(const std::vector<uint8_t>& Emf, int64_t Limit) {
  const TLoadAllowanceScope scope(std::make_shared<TLoadAllowance>(-1, Limit));
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  TMetafileWork work;
  PlayEmf(Emf, image, work);
  return work.Spent();
}

TEST(MetafileWork, AFileIsReadOnceIntoItsPictureHeldBeforeItIsRead) {
#ifdef FOLIO_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator is the program's own: no table of imports to count it through";
#endif
  // Megabytes of comments after a square: the file's bytes become the
  // picture's, taken from the allowance before they are read.
  const std::vector<uint8_t> emf = SquaresThenComments(10, 1, 8 << 20);
  folio::TMemoryStream stream(std::string(emf.begin(), emf.end()));
  const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
  int64_t heap = 0;
  {
    const folio::test::TLibraryHeapWatch watch;
    ASSERT_TRUE(watch.Watching()) << watch.Problem();
    const TLoadAllowanceScope scope(allowance);
    TPxMetafile metafile;
    ASSERT_TRUE(metafile.LoadFromStream(stream));
    heap = watch.Peak();
  }
  EXPECT_GE(allowance->Peak(), static_cast<int64_t>(emf.size()));
  EXPECT_LE(heap, allowance->Peak() + 64 * 1024) << "the heap held " << heap << " bytes";
}

TEST(MetafileWork, CancelAndALeftOutPictureEndTheDrawingWithinALookOfRecordsOrWork) {
  // The drawing looks at the abort flag and the allowance once the work or
  // the records since the last look pass a step: heavy squares under a
  // limit of half their work, followed by megabytes of comments, so that
  // the work's step is the nearer; light ones, whose records' step is.
  const struct {
    const char* Name;
    int Side, Records, CommentBytes;
    bool HalfTheWork;
  } cases[] = {{"heavy records", 120, 2000, 2000000, true}, {"light records", 1, 40000, 0, false}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = SquaresThenComments(c.Side, c.Records, c.CommentBytes);
    const int64_t plenty = int64_t{1} << 40;
    const int64_t recordWork =
        DrawingWork(SquaresThenComments(c.Side, 2, 0), plenty) - DrawingWork(SquaresThenComments(c.Side, 1, 0), plenty);
    ASSERT_GT(recordWork, 0);
    const int64_t limit = c.HalfTheWork ? recordWork * c.Records / 2 : plenty;
    const int64_t workStep =
        std::clamp<int64_t>(limit / TMetafileWork::kLooksPerDrawing, 1, TMetafileWork::kMaxLookWork);
    const int64_t bytesStep = std::clamp<int64_t>(static_cast<int64_t>(emf.size()) / TMetafileWork::kLooksPerDrawing, 1,
                                                  TMetafileWork::kMaxLookBytes);
    constexpr int64_t kRecordBytes = 24;
    // The records drawn after a stop: those before the next look.
    const int64_t recordsAfter =
        std::min((workStep + recordWork - 1) / recordWork + 1, (bytesStep + kRecordBytes - 1) / kRecordBytes);
    ASSERT_LT(recordsAfter * 20, c.Records) << c.Name;
    for (const bool byAbortFlag : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (byAbortFlag ? ", abort flag" : ", left out"));
      const auto allowance = std::make_shared<TLoadAllowance>(-1, limit);
      const TLoadAllowanceScope scope(allowance);
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      BeginProgressSteps(progress, 100);
      TMetafileWork work(&progress);
      int64_t spentAtStop = -1;
      // Cancel, or the run leaving the picture out, a tenth of the way in.
      progress.fOnProgress = [&](void*, int Percent) {
        if (spentAtStop >= 0 || Percent < 10) return;
        spentAtStop = work.Spent();
        if (byAbortFlag)
          aborting = true;
        else
          allowance->RefuseWork(0);
      };
      QImage image(400, 400, QImage::Format_RGB32);
      image.fill(Qt::white);
      PlayEmf(emf, image, work);
      ASSERT_GE(spentAtStop, 0);
      EXPECT_TRUE(work.Ended());
      EXPECT_LE(work.Spent() - spentAtStop, recordsAfter * recordWork);
      EXPECT_LT(work.Spent(), limit);
    }
  }
}

// A 24-, 8- or 1-bit bitmap of Width x Height (gray levels), bottom-up.
TDib GrayBitmap(int Width, int Height, uint16_t Bits) {
  std::vector<uint32_t> grays;
  if (Bits <= 8)
    for (uint32_t i = 0, levels = 1u << Bits; i < levels; ++i) grays.push_back(i * (0xFFFFFFu / (levels - 1)));
  TDib dib{InfoHeader(Width, Height, Bits, grays), {}};
  const int row = (Width * Bits + 31) / 32 * 4;
  dib.Bits.resize(static_cast<size_t>(row) * Height);
  for (size_t i = 0; i < dib.Bits.size(); ++i) dib.Bits[i] = static_cast<uint8_t>(i * 7);
  return dib;
}

// An EMR_STRETCHDIBITS record putting the whole of Dib with Rop onto the
// rectangle at (X, Y) of signed extents Width, Height.
void StretchDibOnto(TEmfWriter& Out, uint32_t Rop, int X, int Y, int Width, int Height, const TDib& Dib) {
  Out.Begin(EMR_STRETCHDIBITS);
  Out.PutRect({});
  for (int32_t v : {X, Y, 0, 0}) Out.PutI32(v);
  Out.PutI32(LoadLE32(Dib.Info.data() + 4));
  Out.PutI32(LoadLE32(Dib.Info.data() + 8));
  const auto info = static_cast<uint32_t>(Dib.Info.size()), bits = static_cast<uint32_t>(Dib.Bits.size());
  for (uint32_t v : {80u, info, 80 + info, bits, 0u, Rop}) Out.Put32(v);
  Out.PutI32(Width);
  Out.PutI32(Height);
  PutDib(Out, Dib);
  Out.End();
}

// The same over the whole of a Side x Side picture.
void StretchDibRecord(TEmfWriter& Out, uint32_t Rop, int Side, const TDib& Dib) {
  StretchDibOnto(Out, Rop, 0, 0, Side, Side, Dib);
}

TEST(MetafileWork, RowsOfTernaryRasterOperationsAreWorkedOutAsEachPixelIs) {
  // Every code over rows of random colours, of a length that leaves a few
  // pixels after the last group of four.
  std::mt19937 random(7);
  constexpr int kCount = 37;
  std::vector<uint32_t> pattern(kCount), source(kCount), destination(kCount);
  for (int code = 0; code < 256; ++code) {
    for (int i = 0; i < kCount; ++i) {
      pattern[i] = static_cast<uint32_t>(random());
      source[i] = static_cast<uint32_t>(random());
      destination[i] = static_cast<uint32_t>(random());
    }
    std::vector<uint32_t> row = destination;
    TernaryRopRow(static_cast<uint8_t>(code), pattern.data(), source.data(), row.data(), kCount);
    for (int i = 0; i < kCount; ++i)
      ASSERT_EQ(row[i], 0xFF000000u | TernaryRop(static_cast<uint8_t>(code), pattern[i], source[i], destination[i]))
          << "code " << code << ", pixel " << i;
  }
}

// A record that paints the whole of a Side x Side picture by an operation
// that costs many fills a pixel.
struct TCostlyRecord {
  const char* Name;
  std::function<void(TEmfWriter&, int Side)> Select;  // what the records need first
  std::function<void(TEmfWriter&, int Side)> Draw;
};
void PrintTo(const TCostlyRecord& c, std::ostream* os) { *os << c.Name; }

class MetafileCostlyRecords : public ::testing::TestWithParam<TCostlyRecord> {};

TEST_P(MetafileCostlyRecords, AreChargedWhatTheirDrawingCostsBesideAFill) {
  // As many rectangles as the picture's work allows twice over are placed;
  // as many records of an operation that costs several fills a pixel are
  // left out at the picture's limit.
  constexpr int kSide = 200, kRecords = 512;
  const TCostlyRecord& c = GetParam();
  const std::vector<uint8_t> fills = WholeRectangles(kSide, kRecords, 0x0000FF);
  const std::vector<uint8_t> costly = MakeEmf(kSide, kSide, [&](TEmfWriter& out) {
    c.Select(out, kSide);
    for (int i = 0; i < kRecords; ++i) c.Draw(out, kSide);
  });
  const auto fillWork = RuleAllowance(kSide, fills);
  TPxBitmap filled;
  EXPECT_FALSE(ImportUnder(fills, filled, fillWork, true));
  const auto costlyWork = RuleAllowance(kSide, costly);
  TPxBitmap drawn;
  EXPECT_TRUE(ImportUnder(costly, drawn, costlyWork, true));
  EXPECT_TRUE(costlyWork->Refused());
  EXPECT_GT(costlyWork->ClaimedWork(), costlyWork->WorkLimit());
  EXPECT_TRUE(drawn.IsEmpty());
}

// An 8 x 8 bitmap of 24 bits, bottom-up.
TDib SmallColourBitmap() {
  TDib dib{InfoHeader(8, 8, 24), {}};
  for (int i = 0; i < 8 * 8 * 3; ++i) dib.Bits.push_back(static_cast<uint8_t>(i * 37));
  return dib;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, MetafileCostlyRecords,
    ::testing::Values(
        TCostlyRecord{"SRCINVERT of a stretched bitmap", [](TEmfWriter&, int) {},
                      [](TEmfWriter& out, int Side) { StretchDibRecord(out, 0x00660046, Side, SmallColourBitmap()); }},
        TCostlyRecord{"PATINVERT of a hatched brush",
                      [](TEmfWriter& out, int) {
                        out.Record(EMR_CREATEBRUSHINDIRECT, {1, 2, 0x2060C0, 5});  // HS_DIAGCROSS
                        out.Record(EMR_SELECTOBJECT, {1});
                      },
                      [](TEmfWriter& out, int Side) {
                        out.Begin(EMR_BITBLT);
                        out.PutRect({0, 0, Side - 1, Side - 1});
                        for (int32_t v : {0, 0, Side, Side}) out.PutI32(v);
                        out.Put32(0x005A0049);
                        out.PutI32(0);
                        out.PutI32(0);
                        for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.PutF32(v);
                        for (int i = 0; i < 6; ++i) out.Put32(0);
                        out.End();
                      }},
        TCostlyRecord{"a bitmap stretched over the picture", [](TEmfWriter&, int) {},
                      [](TEmfWriter& out, int Side) { StretchDibRecord(out, 0x00CC0020, Side, SmallColourBitmap()); }},
        TCostlyRecord{"a flood fill of the picture", [](TEmfWriter& out, int) { SolidBrush(out, 1, 0x2060C0); },
                      [](TEmfWriter& out, int Side) {
                        // Up to a border of a colour the picture never holds.
                        out.Record(EMR_EXTFLOODFILL, {Side / 2, Side / 2, 0x010203, 0});
                      }},
        TCostlyRecord{"a triangle of a gradient", [](TEmfWriter&, int) {},
                      [](TEmfWriter& out, int Side) {
                        out.Begin(EMR_GRADIENTFILL);
                        out.PutRect({});
                        for (uint32_t v : {3u, 1u, 2u}) out.Put32(v);  // GRADIENT_FILL_TRIANGLE
                        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2 * Side, 0}, std::pair{0, 2 * Side}}) {
                          out.PutI32(x);
                          out.PutI32(y);
                          for (uint16_t c : {0xFF00, 0x4000, 0x8000, 0}) out.Put16(c);
                        }
                        for (uint32_t v : {0u, 1u, 2u}) out.Put32(v);
                        out.End();
                      }}));

struct TDrawingCase {
  const char* Name;
  std::function<void(TEmfWriter&, int Side)> Draw;
};

class MetafileLoad : public ::testing::TestWithParam<TDrawingCase> {};

TEST_P(MetafileLoad, TheHeaderSaysWhatDrawingItHolds) {
  // A picture whose drawing is held by the player's surface and by the
  // record's temporaries, the bitmap of a few records as large as it.
  constexpr int kSide = 1200;
  UseQtMetafilePlayer();
  const TTempDir dir;
  const std::filesystem::path file = dir / "drawing.emf";
  WriteFileBytes(file, AsString(MakeEmf(kSide, kSide, [](TEmfWriter& out) { GetParam().Draw(out, kSide); })));
  TPxBitmap bitmap;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
  io->ParamsFromFileFormat(file.u16string(), ioEMF);
  ASSERT_FALSE(io->GetAborting());
  const int64_t estimate = io->Params().fLoadBytes;
  const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
  {
    const TLoadAllowanceScope scope(allowance);
    io->LoadFromFileFormat(file.u16string(), ioEMF);
  }
  ASSERT_FALSE(io->GetAborting());
  const int64_t peak = allowance->Peak();
  EXPECT_GE(estimate, peak);
  EXPECT_LE(estimate, peak + peak / 16);
}

void PrintTo(const TDrawingCase& c, std::ostream* os) { *os << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Records, MetafileLoad,
    ::testing::Values(
        TDrawingCase{"rectangles",
                     [](TEmfWriter& out, int Side) {
                       SolidBrush(out, 1, 0x00FF8040);
                       for (int i = 0; i < 3; ++i) out.Record(EMR_RECTANGLE, {i, i, Side - i, Side - i});
                     }},
        TDrawingCase{"brush inverting the picture", PatInvertOverPicture},
        TDrawingCase{
            "24-bit bitmap copied",
            [](TEmfWriter& out, int Side) { StretchDibRecord(out, 0x00CC0020, Side, GrayBitmap(1500, 900, 24)); }},
        TDrawingCase{
            "8-bit bitmap inverted onto the picture",
            [](TEmfWriter& out, int Side) { StretchDibRecord(out, 0x00660046, Side, GrayBitmap(1500, 900, 8)); }},
        TDrawingCase{"bitmap with a transparent colour",
                     [](TEmfWriter& out, int Side) {
                       BltRecord(out, EMR_TRANSPARENTBLT, 0x000000, Side, GrayBitmap(1500, 900, 24));
                     }},
        TDrawingCase{"monochrome pattern brushes kept as objects",
                     [](TEmfWriter& out, int Side) {
                       const TDib dib = GrayBitmap(1500, 900, 1);
                       for (uint32_t handle : {1u, 2u, 3u}) PatternBrush(out, EMR_CREATEMONOBRUSH, handle, 0, dib);
                       out.Record(EMR_SELECTOBJECT, {2});
                       out.Record(EMR_RECTANGLE, {0, 0, Side, Side});
                     }},
        TDrawingCase{
            "gradient over the picture", [](TEmfWriter& out, int Side) {
              out.Begin(EMR_GRADIENTFILL);
              out.PutRect({});
              for (uint32_t v : {2u, 1u, 0u}) out.Put32(v);
              for (const auto& [x, y, rgb] : {std::tuple{0, 0, 0xFF0000u}, std::tuple{Side, Side, 0x0000FFu}}) {
                out.PutI32(x);
                out.PutI32(y);
                for (int shift : {16, 8, 0}) out.Put16(static_cast<uint16_t>(((rgb >> shift) & 0xFF) << 8));
                out.Put16(0);
              }
              out.Put32(0);
              out.Put32(1);
              out.End();
            }}));

// A Side x Side bitmap of two colours, bottom-up: as 1-bit rows with a
// table of the two (BitCount 1), or as the same pixels in 24 bits.
TDib TwoColourBitmap(int Side, uint16_t BitCount) {
  constexpr uint32_t kColours[2] = {0x203040, 0xF0E0D0};  // 0x00RRGGBB
  const auto bit = [](int X, int Y) { return ((X * 7 + Y * 3) / 5 + X / 11 + Y / 13) % 3 == 0 ? 1 : 0; };
  TDib dib{InfoHeader(Side, Side, BitCount,
                      BitCount == 1 ? std::vector<uint32_t>(std::begin(kColours), std::end(kColours))
                                    : std::vector<uint32_t>()),
           {}};
  const size_t row = static_cast<size_t>(Side * BitCount + 31) / 32 * 4;
  dib.Bits.assign(row * Side, 0);
  for (int y = 0; y < Side; ++y) {
    uint8_t* out = dib.Bits.data() + static_cast<size_t>(Side - 1 - y) * row;
    for (int x = 0; x < Side; ++x) {
      if (BitCount == 1) {
        out[x / 8] = static_cast<uint8_t>(out[x / 8] | bit(x, y) << (7 - x % 8));
        continue;
      }
      const uint32_t colour = kColours[bit(x, y)];
      for (int i = 0; i < 3; ++i) out[3 * x + i] = static_cast<uint8_t>(colour >> (8 * i));  // blue, green, red
    }
  }
  return dib;
}

// Emf played over a white Side x Side surface of 32 bits, as the import
// plays, within Allowance.
QImage PlayedOnWhite(const std::vector<uint8_t>& Emf, int Side, std::shared_ptr<TLoadAllowance> Allowance) {
  QImage image(Side, Side, QImage::Format_RGB32);
  image.fill(Qt::white);
  const TLoadAllowanceScope scope(std::move(Allowance));
  EXPECT_TRUE(PlayEmf(Emf, image));
  return image;
}

// How many pixels of two images of one size differ in colour.
int DifferingPixels(const QImage& A, const QImage& B) {
  int differing = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) differing += At(A, x, y) != At(B, x, y) ? 1 : 0;
  return differing;
}

// A record that reads a bitmap as large as the picture.
struct TLargeSource {
  const char* Name;
  std::function<void(TEmfWriter&, int Side, const TDib&)> Draw;
  int CopyBytesPerPixel = 0;  // what the record copies the bitmap into, beyond its bits
};
void PrintTo(const TLargeSource& c, std::ostream* os) { *os << c.Name; }

class MetafileLargeSources : public ::testing::TestWithParam<TLargeSource> {};

TEST_P(MetafileLargeSources, ATwoColourBitmapIsDrawnFromItsBitsAsTheSamePixelsInColourAre) {
  // Over a ground of a colour, each record of a 1-bit bitmap draws the
  // pixels the same record of its 24-bit twin draws, holding no more than
  // its bits (and a copy where the record makes one): a bitmap as large as
  // the picture is not expanded to colours for each record that reads it.
  constexpr int kSide = 480;
  const TLargeSource& c = GetParam();
  const auto drawn = [&](const TDib& Dib, int64_t& Held) {
    const std::vector<uint8_t> emf = MakeEmf(kSide, kSide, [&](TEmfWriter& out) {
      SolidBrush(out, 1, 0x00C08040);
      out.Record(EMR_RECTANGLE, {0, 0, kSide + 1, kSide + 1});
      c.Draw(out, kSide, Dib);
    });
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    const QImage image = PlayedOnWhite(emf, kSide, allowance);
    Held = allowance->Peak();
    return image;
  };
  const TDib bits = TwoColourBitmap(kSide, 1);
  int64_t heldForBits = 0, heldForColours = 0;
  const QImage fromBits = drawn(bits, heldForBits);
  const QImage fromColours = drawn(TwoColourBitmap(kSide, 24), heldForColours);
  EXPECT_EQ(DifferingPixels(fromBits, fromColours), 0);
  EXPECT_NE(At(fromBits, kSide / 2, kSide / 2), 0xFFFFFFu) << "the record drew";
  EXPECT_LE(heldForBits, 2 * static_cast<int64_t>(bits.Bits.size()) + int64_t{c.CopyBytesPerPixel} * kSide * kSide);
}

TEST(MetafileWork, AMonochromeBrushsTileIsMadeOnceForTheRecordsThatPaintWithIt) {
  // Rectangles over the whole picture painted with a monochrome brush as
  // large as it: the second spends its fill alone, the first also the
  // colouring of the brush's tile. Each is drawn as a pattern brush of the
  // same pixels in colour draws it.
  constexpr int kSide = 300;
  const auto drawn = [&](const TDib& Dib, int Rectangles, int64_t& Work) {
    const std::vector<uint8_t> emf = MakeEmf(kSide, kSide, [&](TEmfWriter& out) {
      // A monochrome pattern paints its 0 bits in the text colour, its 1 bits in the background's.
      out.Record(EMR_SETTEXTCOLOR, {0x403020});
      out.Record(EMR_SETBKCOLOR, {0xD0E0F0});
      const bool mono = LoadLE16(Dib.Info.data() + 14) == 1;
      PatternBrush(out, mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, 1, 0, Dib);
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});  // the null pen
      for (int i = 0; i < Rectangles; ++i) out.Record(EMR_RECTANGLE, {0, 0, kSide + 1, kSide + 1});
    });
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    const QImage image = PlayedOnWhite(emf, kSide, allowance);
    Work = allowance->Spent();
    return image;
  };
  const TDib bits = TwoColourBitmap(kSide, 1), colours = TwoColourBitmap(kSide, 24);
  int64_t none = 0, one = 0, two = 0, inColour = 0;
  drawn(bits, 0, none);
  drawn(bits, 1, one);
  const QImage fromBits = drawn(bits, 2, two);
  EXPECT_LT(two - one, one - none);
  const QImage fromColours = drawn(colours, 2, inColour);
  EXPECT_EQ(DifferingPixels(fromBits, fromColours), 0);
  EXPECT_NE(At(fromBits, kSide / 2, kSide / 2), 0xFFFFFFu) << "the rectangles were painted";
}

// EMR_PLGBLT of Dib without a mask onto the parallelogram of its three
// corners Points (upper left, upper right, lower left).
void PlgBltRecord(TEmfWriter& Out, const std::vector<int32_t>& Points, const TDib& Dib) {
  Out.Begin(EMR_PLGBLT);
  Out.PutRect({});
  for (int32_t v : Points) Out.PutI32(v);
  for (int32_t v :
       {0, 0, static_cast<int32_t>(LoadLE32(Dib.Info.data() + 4)), static_cast<int32_t>(LoadLE32(Dib.Info.data() + 8))})
    Out.PutI32(v);
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
  Out.Put32(0);  // background
  Out.Put32(0);  // DIB_RGB_COLORS
  const auto info = static_cast<uint32_t>(Dib.Info.size()), bits = static_cast<uint32_t>(Dib.Bits.size());
  for (uint32_t v : {140u, info, 140 + info, bits}) Out.Put32(v);
  for (int i = 0; i < 7; ++i) Out.Put32(0);  // no mask
  PutDib(Out, Dib);
  Out.End();
}

// EMR_SETDIBITSTODEVICE of the whole of Dib at (X, Y).
void SetDibitsRecord(TEmfWriter& Out, int X, int Y, const TDib& Dib) {
  const auto width = static_cast<int32_t>(LoadLE32(Dib.Info.data() + 4));
  const auto height = static_cast<int32_t>(LoadLE32(Dib.Info.data() + 8));
  Out.Begin(EMR_SETDIBITSTODEVICE);
  Out.PutRect({});
  for (int32_t v : {X, Y, 0, 0, width, height}) Out.PutI32(v);
  const auto info = static_cast<uint32_t>(Dib.Info.size()), bits = static_cast<uint32_t>(Dib.Bits.size());
  for (uint32_t v : {76u, info, 76 + info, bits}) Out.Put32(v);
  Out.Put32(0);  // DIB_RGB_COLORS
  Out.Put32(0);  // from the first scan line
  Out.Put32(static_cast<uint32_t>(height));
  PutDib(Out, Dib);
  Out.End();
}

INSTANTIATE_TEST_SUITE_P(
    Records, MetafileLargeSources,
    ::testing::Values(
        TLargeSource{"copied", [](TEmfWriter& out, int Side,
                                  const TDib& dib) { BltRecord(out, EMR_BITBLT, 0x00CC0020, Side, dib); }},
        TLargeSource{
            "inverted onto the picture",
            [](TEmfWriter& out, int Side, const TDib& dib) { BltRecord(out, EMR_BITBLT, 0x00660046, Side, dib); }},
        TLargeSource{"stretched into a corner, mirrored",
                     [](TEmfWriter& out, int Side, const TDib& dib) {
                       StretchDibOnto(out, 0x00CC0020, Side / 2, 7, -Side / 3, Side / 2, dib);
                     }},
        TLargeSource{"shrunk and ANDed upside down",
                     [](TEmfWriter& out, int Side, const TDib& dib) {
                       StretchDibOnto(out, 0x008800C6, 5, Side - 3, Side - 40, -(Side / 2 + 11), dib);
                     }},
        TLargeSource{"set to the device",
                     [](TEmfWriter& out, int, const TDib& dib) { SetDibitsRecord(out, 9, -4, dib); }},
        TLargeSource{"turned",
                     [](TEmfWriter& out, int Side, const TDib& dib) {
                       PlgBltRecord(out, {Side / 3, -20, Side + 40, Side / 4, -30, Side * 2 / 3}, dib);
                     }},
        TLargeSource{"keyed",
                     [](TEmfWriter& out, int Side, const TDib& dib) {
                       BltRecord(out, EMR_TRANSPARENTBLT, 0x00403020, Side, dib);
                     },
                     4},
        TLargeSource{"a pattern brush", [](TEmfWriter& out, int Side, const TDib& dib) {
                       PatternBrush(out, EMR_CREATEDIBPATTERNBRUSHPT, 2, 0, dib);
                       out.Record(EMR_SELECTOBJECT, {2});
                       out.Record(EMR_BITBLT, {0, 0, 0, 0, 3, 5, Side - 9, Side - 7, 0x00F00021, 0, 0});  // PATCOPY
                     }}));

}  // namespace
}  // namespace folio::imaging
