// The metafile import against independent renderers. Fixtures are made at
// test time by inkscape and by LibreOffice from a small drawing (EMF and
// WMF); our picture is compared with inkscape's PNG export and with
// emf2svg-conv (EMF) or wmf2svg (WMF) followed by rsvg-convert. After a 4x
// box reduction ours must differ from the nearer renderer by no more RMSE
// than the two differ from each other, plus 0.02. The WMF translation has
// its own oracle: inkscape renders our EMF of a WMF as it renders the WMF.
//
// Where the renderers disagree (so the bound is wide there): emf2svg-conv
// closes the open polyline of this drawing; wmf2svg draws every fill and
// the text at half opacity and fills the open polyline; emf2svg-conv draws
// libEMF's 4-unit pen about a pixel wide; both place the characters of
// libUEMF's text by the font's advances where the record gives its own
// (which ours follows, as GDI does). Ours follows
// inkscape on both (about 0.01 RMSE for the EMF, 0.015 for the WMF).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/qt/qtmetafile.h"
#include "metafile/WmfToEmf.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/imaging/qt/LibEmfDrawing.h"
#include "tests/imaging/qt/LibreOfficeMetafiles.h"
#include "tests/imaging/qt/MetafileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCachedCommand;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

// Shapes of several kinds, strokes, and a line of text.
constexpr const char* kOracleDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="384" height="256" viewBox="0 0 384 256">
<rect x="16" y="16" width="160" height="120" fill="#e01010" stroke="#000000" stroke-width="6"/>
<circle cx="280" cy="160" r="72" fill="#1030d0"/>
<path d="M40 240 L160 160 L240 248 Z" fill="#10a010"/>
<polyline points="200,20 260,90 320,20 370,90" fill="none" stroke="#602080" stroke-width="8"/>
<text x="200" y="130" font-family="Arial" font-size="40" fill="#000000">Folio</text>
</svg>)";

// An RGB picture, row after row.
struct TPicture {
  int Width = 0, Height = 0;
  std::vector<double> Samples;  // 0..1
};

// A PNG flattened onto white by ImageMagick, then read from its PPM.
TPicture ReadPng(const std::filesystem::path& Png, const TTempDir& Dir) {
  const auto ppm = Dir / (Png.stem().string() + ".ppm");
  EXPECT_EQ(RunCommand(Cat("convert ", ShellQuote(Png.string()), " -background white -alpha remove -alpha off ",
                           ShellQuote(Cat("ppm:", ppm.string()))))
                .ExitCode,
            0);
  const test::TNetpbmImage image = test::ParseNetpbmImage(ReadFileBytes(ppm));
  TPicture picture{image.Width, image.Height, {}};
  for (unsigned v : image.Raw) picture.Samples.push_back(static_cast<double>(v) / image.MaxVal);
  return picture;
}

TPicture ReadOurs(TPxBitmap& Bitmap) {
  TPicture picture{Bitmap.GetWidth(), Bitmap.GetHeight(), {}};
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < picture.Width; ++x)
      for (int c = 2; c >= 0; --c) picture.Samples.push_back(row[3 * x + c] / 255.0);
  }
  return picture;
}

TPicture Reduced4(const TPicture& P) {
  TPicture r{P.Width / 4, P.Height / 4, {}};
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += P.Samples[(static_cast<size_t>(y * 4 + dy) * P.Width + (x * 4 + dx)) * 3 + c];
        r.Samples.push_back(sum / 16);
      }
  return r;
}

// The pixels of P from (Left, Top) up to (Right, Bottom).
TPicture Cut(const TPicture& P, int Left, int Top, int Right, int Bottom) {
  TPicture cut{Right - Left, Bottom - Top, {}};
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x)
      for (int c = 0; c < 3; ++c) cut.Samples.push_back(P.Samples[(static_cast<size_t>(y) * P.Width + x) * 3 + c]);
  return cut;
}

double Rmse(const TPicture& A, const TPicture& B) {
  EXPECT_EQ(A.Width, B.Width);
  EXPECT_EQ(A.Height, B.Height);
  if (A.Samples.size() != B.Samples.size() || A.Samples.empty()) return 1;
  double sum = 0;
  for (size_t i = 0; i < A.Samples.size(); ++i) sum += (A.Samples[i] - B.Samples[i]) * (A.Samples[i] - B.Samples[i]);
  return std::sqrt(sum / A.Samples.size());
}

class MetafileOracleTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"inkscape", "emf2svg-conv", "wmf2svg", "rsvg-convert", "convert"}) REQUIRE_TOOL(tool);
    UseQtMetafilePlayer();
    folio::test::WriteFileBytes(fDir / "drawing.svg", kOracleDrawing);
    for (const char* type : {"emf", "wmf"}) {
      const auto made = fDir / Cat("drawing.", type);
      ASSERT_EQ(RunCachedCommand(Cat("inkscape ", ShellQuote((fDir / "drawing.svg").string()), " --export-type=", type,
                                     " --export-filename=", ShellQuote(made.string()), " >/dev/null 2>&1"),
                                 {fDir / "drawing.svg"}, {made})
                    .ExitCode,
                0);
    }
  }

  // Ours, on white, at the metafile's own size.
  TPicture Ours(const std::filesystem::path& File) {
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
    io->SetBackground(0xFFFFFF);
    io->LoadFromFile(File.u16string());
    EXPECT_FALSE(io->GetAborting()) << File;
    return ReadOurs(bitmap);
  }

  TPicture Inkscape(const std::filesystem::path& File, int Width, int Height, const std::string& Name) {
    const auto png = fDir / (Name + ".png");
    EXPECT_EQ(RunCachedCommand(Cat("inkscape ", ShellQuote(File.string()), " --export-type=png --export-width=",
                                   std::to_string(Width), " --export-height=", std::to_string(Height),
                                   " --export-filename=", ShellQuote(png.string()), " >/dev/null 2>&1"),
                               {File}, {png})
                  .ExitCode,
              0);
    return ReadPng(png, fDir);
  }

  TPicture ThroughSvg(const std::string& ToSvg, int Width, int Height, const std::string& Name) {
    const auto svg = fDir / (Name + ".svg"), png = fDir / (Name + ".png");
    EXPECT_EQ(RunCommand(Cat(ToSvg, ShellQuote(svg.string()), " >/dev/null 2>&1")).ExitCode, 0);
    // wmf2svg links its bitmaps with xlink:href but leaves out the
    // namespace, which rsvg-convert requires.
    std::string text = ReadFileBytes(svg);
    if (text.find("xlink:href") != std::string::npos && text.find("xmlns:xlink") == std::string::npos) {
      text.replace(text.find("<svg") + 4, 0, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
      folio::test::WriteFileBytes(svg, text);
    }
    EXPECT_EQ(RunCommand(Cat("rsvg-convert -w ", std::to_string(Width), " -h ", std::to_string(Height), " ",
                             ShellQuote(svg.string()), " -o ", ShellQuote(png.string())))
                  .ExitCode,
              0);
    return ReadPng(png, fDir);
  }

  // First is inkscape's picture, which ours also keeps within InkscapeBound
  // of on its own.
  void ExpectWithinOracles(const TPicture& Ours, const TPicture& First, const TPicture& Second, double InkscapeBound) {
    const TPicture ours = Reduced4(Ours), first = Reduced4(First), second = Reduced4(Second);
    const double between = Rmse(first, second);
    const double nearer = std::min(Rmse(ours, first), Rmse(ours, second));
    EXPECT_LE(nearer, between + 0.02) << "ours " << Rmse(ours, first) << " / " << Rmse(ours, second)
                                      << ", the renderers between them " << between;
    EXPECT_LE(Rmse(ours, first), InkscapeBound);
  }

  // Ours against inkscape and against ToSvg (a command that ends with the
  // SVG file's name) followed by rsvg-convert, all at our size.
  void CompareWithOracles(const std::filesystem::path& File, const std::string& ToSvg, double InkscapeBound = 0.03) {
    const TPicture ours = Ours(File);
    ASSERT_GT(ours.Width, 300);
    const std::string name = File.stem().string() + File.extension().string().substr(1);
    const TPicture inkscape = Inkscape(File, ours.Width, ours.Height, name + "-inkscape");
    const TPicture converted = ThroughSvg(ToSvg, ours.Width, ours.Height, name + "-svg");
    ExpectWithinOracles(ours, inkscape, converted, InkscapeBound);
  }

  // Inkscape's pictures of a 384 x 256 pixel Wmf and of our EMF of it, after
  // the 4x reduction: the translation's own oracle.
  std::pair<TPicture, TPicture> InkscapeOfWmfAndTranslation(const std::filesystem::path& Wmf) {
    const std::string wmf = ReadFileBytes(Wmf);
    const std::optional<std::vector<uint8_t>> emf =
        metafile::WmfToEmf(std::span(reinterpret_cast<const uint8_t*>(wmf.data()), wmf.size()));
    EXPECT_TRUE(emf.has_value());
    if (!emf) return {};
    const auto translated = fDir / (Wmf.stem().string() + "-translated.emf");
    folio::test::WriteFileBytes(translated, std::string(emf->begin(), emf->end()));
    return {Reduced4(Inkscape(Wmf, 384, 256, Wmf.stem().string() + "-direct")),
            Reduced4(Inkscape(translated, 384, 256, Wmf.stem().string() + "-translated"))};
  }

  // Ours, inkscape's and ToSvg's renders of a 384 x 256 pixel File after the
  // 4x reduction; ours within the bound between the two others.
  struct TReducedRenders {
    TPicture Ours, Inkscape, Converted;
  };
  TReducedRenders ReducedRenders(const std::filesystem::path& File, const std::string& ToSvg, const std::string& Name) {
    TReducedRenders renders{Reduced4(Ours(File)), Reduced4(Inkscape(File, 384, 256, Name + "-inkscape")),
                            Reduced4(ThroughSvg(ToSvg, 384, 256, Name + "-svg"))};
    EXPECT_EQ(renders.Ours.Width, 96);
    EXPECT_LE(std::min(Rmse(renders.Ours, renders.Inkscape), Rmse(renders.Ours, renders.Converted)),
              Rmse(renders.Inkscape, renders.Converted) + 0.02);
    return renders;
  }

  // A pixel of a record's drawing as GDI paints it (0xRRGGBB).
  struct TGdiPixel {
    const char* Record;
    int X, Y;
    uint32_t Rgb;
  };
  // Loads a 384 x 256 pixel File on white into Bitmap and checks Pixels.
  static void ExpectGdiPixels(const std::filesystem::path& File, TPxBitmap& Bitmap,
                              std::initializer_list<TGdiPixel> Pixels) {
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(Bitmap);
    io->SetBackground(0xFFFFFF);
    io->LoadFromFile(File.u16string());
    ASSERT_EQ(Bitmap.GetWidth(), 384);
    for (const TGdiPixel& pixel : Pixels) EXPECT_EQ(test::RgbAt(Bitmap, pixel.X, pixel.Y), pixel.Rgb) << pixel.Record;
  }

  TTempDir fDir;
};

TEST_F(MetafileOracleTest, AnEmfLooksAsTheOtherRenderersDrawIt) {
  const auto emf = fDir / "drawing.emf";
  CompareWithOracles(emf, Cat("emf2svg-conv -i ", ShellQuote(emf.string()), " -o "));
}

TEST_F(MetafileOracleTest, AnEmfMadeByLibEmfLooksAsTheOtherRenderersDrawIt) {
  const auto emf = fDir / "libemf.emf";
  ASSERT_TRUE(test::WriteLibEmfDrawing(emf.string()));
  CompareWithOracles(emf, Cat("emf2svg-conv -i ", ShellQuote(emf.string()), " -o "));
}

TEST_F(MetafileOracleTest, AnEmfMadeByLibUemfLooksAsTheOtherRenderersDrawIt) {
  const auto emf = fDir / "libuemf.emf";
  ASSERT_TRUE(test::WriteLibUemfDrawing(emf.string()));
  CompareWithOracles(emf, Cat("emf2svg-conv -i ", ShellQuote(emf.string()), " -o "));
}

// The records less often met: inkscape and emf2svg-conv each draw only some
// of them (inkscape: no triangle gradient, region paints, PLGBLT,
// SETDIBITSTODEVICE, ALPHABLEND, POLYDRAW16, the mask of MASKBLT or R2_XORPEN,
// and a diagonal-cross hatch about twice as dense as GDI's 8 pixels;
// emf2svg-conv: no gradients, hatches, pattern brushes, PLGBLT,
// SETDIBITSTODEVICE, POLYDRAW16, region paints elsewhere than they lie, and
// ALPHABLEND's source alpha taken as not premultiplied), so the whole
// picture is held to the bound between them, and each record that one of
// them draws as GDI does to that renderer. What neither draws so is checked
// by its pixels in the player's own tests.
TEST_F(MetafileOracleTest, TheLessCommonRecordsLookAsTheRenderersThatDrawThemDrawThem) {
  const auto emf = fDir / "records.emf";
  ASSERT_TRUE(test::WriteLibUemfRecordTable(emf.string()));
  const TReducedRenders renders =
      ReducedRenders(emf, Cat("emf2svg-conv -i ", ShellQuote(emf.string()), " -o "), "records");
  const TPicture &ours = renders.Ours, &inkscape = renders.Inkscape;
  // Cells in the reduced pictures' pixels (a quarter of the drawing's).
  const struct {
    const char* Record;
    int Left, Top, Right, Bottom;
    const TPicture& Oracle;
  } cells[] = {
      {"EMR_GRADIENTFILL, rectangle", 2, 2, 22, 19, inkscape},
      {"EMR_CREATEDIBPATTERNBRUSHPT", 2, 34, 22, 43, inkscape},
      {"EMR_CREATEMONOBRUSH", 25, 23, 45, 32, inkscape},
  };
  for (const auto& cell : cells) {
    const TPicture a = Cut(ours, cell.Left, cell.Top, cell.Right, cell.Bottom);
    const TPicture b = Cut(cell.Oracle, cell.Left, cell.Top, cell.Right, cell.Bottom);
    EXPECT_LE(Rmse(a, b), 0.05) << cell.Record;
  }
}

// libUEMF's WMF of brushes. Neither renderer draws the patterns as GDI does:
// inkscape draws the hatch about twice as dense as GDI's 8 pixels, smooths
// the DIB pattern and lays it from the shape rather than from the device's
// origin, and paints the monochrome device-bitmap brush in the text colour
// alone; wmf2svg draws none of the three. So the whole picture is held to
// the bound between them and the solid shape to inkscape; the patterns are
// checked by their pixels in the player's own tests.
TEST_F(MetafileOracleTest, WmfBrushesLookAsTheOtherRenderersDrawThem) {
  const auto wmf = fDir / "brushes.wmf";
  ASSERT_TRUE(test::WriteLibUemfWmfBrushes(wmf.string()));
  const TReducedRenders renders = ReducedRenders(wmf, Cat("wmf2svg ", ShellQuote(wmf.string()), " -o "), "brushes");
  EXPECT_LE(Rmse(Cut(renders.Ours, 20, 40, 76, 60), Cut(renders.Inkscape, 20, 40, 76, 60)), 0.03);
}

TEST_F(MetafileOracleTest, AWmfLooksAsTheOtherRenderersDrawIt) {
  const auto wmf = fDir / "drawing.wmf";
  CompareWithOracles(wmf, Cat("wmf2svg ", ShellQuote(wmf.string()), " -o "));
}

// LibreOffice's metafiles of the same drawing, cropped to its shapes.
//
// Where the renderers disagree: wmf2svg sets the text lower, behind the
// circle, and gives the colours as named ones that are not quite the
// drawing's (pure red, blue, forest green, dark slate blue); the three
// place edges up to a pixel apart (emf2svg-conv's picture is 358 pixels
// wide where the frame gives 359). LibreOffice's EMF lays every edge at a fraction of a pixel
// (the square's border is polygons from x = 0.45), which inkscape smooths
// and ours, as GDI, rounds to whole pixels, so ours keeps within 0.06 of
// inkscape there (about 0.046 measured; the WMF's records, in whole units,
// 0.026). LibreOffice's WMF carries its EMF in comment escapes, from which
// it is drawn, as SetWinMetaFileBits does: so it looks as the EMF; its own
// records are compared in a copy whose escapes are no longer recognised.
TEST_F(MetafileOracleTest, LibreOfficeMetafilesLookAsTheOtherRenderersDrawThem) {
  REQUIRE_TOOL("soffice");
  const auto out = fDir / "libreoffice";
  ASSERT_TRUE(test::WriteLibreOfficeMetafiles(fDir / "drawing.svg", out, fDir.Path()));
  const auto emf = out / "drawing.emf", wmf = out / "drawing.wmf";
  ASSERT_TRUE(std::filesystem::exists(emf));
  ASSERT_TRUE(std::filesystem::exists(wmf));
  {
    SCOPED_TRACE("LibreOffice's EMF");
    CompareWithOracles(emf, Cat("emf2svg-conv -i ", ShellQuote(emf.string()), " -o "), 0.06);
  }
  EXPECT_EQ(Ours(wmf).Samples, Ours(emf).Samples);
  std::string records = ReadFileBytes(wmf);
  ASSERT_NE(records.find("WMFC"), std::string::npos);
  for (size_t at = records.find("WMFC"); at != std::string::npos; at = records.find("WMFC", at)) records[at + 3] = 'X';
  const auto ownRecords = out / "records.wmf";
  folio::test::WriteFileBytes(ownRecords, records);
  SCOPED_TRACE("LibreOffice's WMF, its own records");
  CompareWithOracles(ownRecords, Cat("wmf2svg ", ShellQuote(ownRecords.string()), " -o "));
}

// LibreOffice, as SetWinMetaFileBits, draws a WMF that carries the EMF it
// was made from by that EMF (it does not look at the checksum, which ours
// does). Its PNG export puts the picture on a page, from which the picture
// is cut by its colours.
TEST_F(MetafileOracleTest, AWmfCarryingItsEmfIsDrawnFromTheEmfAsLibreOfficeDrawsIt) {
  REQUIRE_TOOL("soffice");
  const auto wmf = fDir / "carrying.wmf";
  const std::vector<uint8_t> bytes = test::WmfCarryingItsEmf(metafile::TWmfBuilder::TChecksum::WordsAddUpToZero);
  folio::test::WriteFileBytes(wmf, std::string(bytes.begin(), bytes.end()));
  const auto out = fDir / "libreoffice";
  ASSERT_TRUE(test::WriteLibreOfficeMetafile("png", wmf, out, fDir.Path()));
  const auto cut = fDir / "carrying-libreoffice.png";
  ASSERT_EQ(RunCommand(Cat("convert ", ShellQuote((out / "carrying.png").string()), " -trim +repage -resize 96x48! ",
                           ShellQuote(cut.string())))
                .ExitCode,
            0);
  const TPicture ours = Ours(wmf);
  ASSERT_EQ(ours.Width, 96);
  EXPECT_LE(Rmse(Reduced4(ours), Reduced4(ReadPng(cut, fDir))), 0.05);
}

TEST_F(MetafileOracleTest, InkscapeDrawsOurEmfOfAWmfAsItDrawsTheWmf) {
  const auto [direct, translated] = InkscapeOfWmfAndTranslation(fDir / "drawing.wmf");
  EXPECT_LE(Rmse(direct, translated), 0.03);
}

// libUEMF's WMF of shapes, lines, clips, a moved window and text. Where
// the renderers disagree: wmf2svg draws every fill and the text at half
// opacity, fills the open arc and polyline, draws the pie and the chord as
// whole ellipses and places both triangles of the moved window elsewhere;
// inkscape leaves out the second triangle (OFFSETWINDOWORG and
// SCALEWINDOWEXT) and the EXTTEXTOUT advances, which ours follows as GDI
// does. So the whole picture is held to the bound between them, each shape
// to inkscape, and the second triangle is checked where GDI's mapping puts
// it; inkscape draws our EMF of the WMF as it draws the WMF, cell by cell.
TEST_F(MetafileOracleTest, LibUemfWmfShapesLookAsTheOtherRenderersDrawThem) {
  const auto wmf = fDir / "shapes.wmf";
  ASSERT_TRUE(test::WriteLibUemfWmfShapes(wmf.string()));
  const TReducedRenders renders = ReducedRenders(wmf, Cat("wmf2svg ", ShellQuote(wmf.string()), " -o "), "shapes");
  const auto [direct, translated] = InkscapeOfWmfAndTranslation(wmf);
  // Cells in the reduced pictures' pixels (a quarter of the drawing's).
  const struct {
    const char* Records;
    int Left, Top, Right, Bottom;
  } cells[] = {
      {"RECTANGLE", 2, 2, 28, 20},
      {"ELLIPSE", 32, 2, 58, 20},
      {"ROUNDRECT", 62, 2, 93, 20},
      {"PIE, TEXTOUT", 2, 22, 28, 48},
      {"CHORD", 32, 22, 58, 48},
      {"ARC", 62, 22, 93, 36},
      {"POLYLINE, MOVETO, LINETO", 2, 49, 43, 63},
      {"POLYPOLYGON under INTERSECTCLIPRECT, EXCLUDECLIPRECT", 45, 49, 71, 63},
      {"SETWINDOWORG, SETWINDOWEXT", 72, 50, 83, 63},
      {"a PS_DASH pen", 62, 46, 93, 49},
  };
  for (const auto& cell : cells) {
    const auto cut = [&](const TPicture& P) { return Cut(P, cell.Left, cell.Top, cell.Right, cell.Bottom); };
    EXPECT_LE(Rmse(cut(renders.Ours), cut(renders.Inkscape)), 0.08) << cell.Records;
  }
  EXPECT_LE(Rmse(direct, translated), 0.045);
  // The second triangle: window origin (-1360, -800), extent 1536 x 1024
  // onto 384 x 256 pixels.
  const TPicture ours = Cut(renders.Ours, 87, 54, 88, 55);
  EXPECT_LT(ours.Samples[0], 0.3);
  EXPECT_GT(ours.Samples[1], 0.45);
}

// libUEMF's WMF of the bitmap, palette, region and raster-operation
// records. Both renderers go wrong on nearly all of them, often alike:
// both misplace or misscale the three device-independent bitmaps, paint
// PATBLT and the PALETTEINDEX brushes black, draw no region records, draw
// the rectangle under SELECTCLIPREGION unclipped and R2_XORPEN as a plain
// copy, and draw the device bitmaps of BITBLT and STRETCHBLT nowhere; so
// they agree with each other more than with GDI and the bound
// between them says nothing here. Ours is checked by its pixels against
// what GDI paints; many of the same records are compared with the renderers in
// their EMF form (the record-table EMF above).
TEST_F(MetafileOracleTest, LibUemfWmfRecordsDrawAsGdiPaintsThem) {
  const auto wmf = fDir / "records.wmf";
  ASSERT_TRUE(test::WriteLibUemfWmfRecordTable(wmf.string()));
  TPxBitmap bitmap;
  ExpectGdiPixels(wmf, bitmap,
                  {
                      {"DIBBITBLT, left half", 12, 20, 0xE08020},
                      {"DIBBITBLT, right half", 36, 20, 0x8020C0},
                      {"DIBBITBLT, no further", 44, 20, 0xFFFFFF},
                      {"DIBSTRETCHBLT, left", 70, 70, 0xE08020},
                      {"DIBSTRETCHBLT, right", 90, 70, 0x8020C0},
                      {"STRETCHDIB, top", 150, 30, 0x3060F0},
                      {"STRETCHDIB, bottom", 150, 60, 0xF0D020},
                      {"PATBLT", 210, 40, 0x149696},
                      {"PALETTEINDEX(1)", 270, 40, 0x1080F0},
                      {"PALETTEINDEX(1) set again", 340, 40, 0x00C83C},
                      {"FILLREGION", 40, 130, 0xDC1E1E},
                      {"FRAMEREGION, frame", 86, 130, 0x000000},
                      {"FRAMEREGION, inside", 117, 130, 0xFFFFFF},
                      {"PAINTREGION", 170, 100, 0x1E3CDC},
                      {"INVERTREGION", 197, 128, 0xE1C323},
                      {"SELECTCLIPREGION, inside", 300, 130, 0xDC1E1E},
                      {"SELECTCLIPREGION, outside", 250, 100, 0xFFFFFF},
                      {"R2_XORPEN over red", 70, 220, 0xC222C2},
                      {"R2_XORPEN over white", 110, 220, 0xE1C323},
                      {"BITBLT of 4 bits, red", 154, 188, 0xFF0000},
                      {"BITBLT of 4 bits, blue", 162, 188, 0x0000FF},
                      {"STRETCHBLT of 1 bit, a 0 bit", 205, 185, 0x00A000},
                      {"STRETCHBLT of 1 bit, a 1 bit", 225, 185, 0xFADC00},
                      {"STRETCHBLT of 1 bit, the next row", 205, 205, 0xFADC00},
                  });
}
// libUEMF's WMF of the viewport records, flood fills, EXTTEXTOUT's opaque
// and clipped rectangles, text spacing and the palette animation. The
// renderers go wrong on nearly all of these, each its own way: wmf2svg
// (libwmf) refuses the whole file for the seven-word FLOODFILL GDI writes
// ("unexpectedly short"); without the fills, inkscape leaves out
// OFFSETVIEWPORTORG and SCALEVIEWPORTEXT, wmf2svg every viewport origin and
// extent; neither paints ETO_OPAQUE's rectangle, clips at ETO_CLIPPED's,
// spaces the text by SETTEXTCHAREXTRA and SETTEXTJUSTIFICATION, or draws
// PALETTEINDEX colours (black, grey); and SVG has no flood fill. So ours is
// checked by its pixels against what GDI paints.
TEST_F(MetafileOracleTest, LibUemfWmfViewportsFillsAndTextDrawAsGdiPaintsThem) {
  const auto wmf = fDir / "viewports.wmf";
  ASSERT_TRUE(test::WriteLibUemfWmfViewportsAndText(wmf.string()));
  TPxBitmap bitmap;
  ExpectGdiPixels(wmf, bitmap,
                  {
                      {"SETVIEWPORTORG, OFFSETVIEWPORTORG", 44, 27, 0xDC1E1E},
                      {"SETVIEWPORTORG, not at the window's origin", 16, 27, 0xFFFFFF},
                      {"SETVIEWPORTEXT, SCALEVIEWPORTEXT", 187, 25, 0x1E3CDC},
                      {"SETVIEWPORTEXT, not unscaled", 120, 25, 0xFFFFFF},
                      {"SETVIEWPORTEXT, within its scale", 230, 25, 0xFFFFFF},
                      {"RESTOREDC: the window alone", 345, 30, 0xDC1E1E},
                      {"FLOODFILL", 60, 100, 0x14A028},
                      {"FLOODFILL, to the border's corner", 117, 127, 0x14A028},
                      {"FLOODFILL, the border", 10, 100, 0x000000},
                      {"FLOODFILL, stopped at the border", 5, 100, 0xFFFFFF},
                      {"EXTFLOODFILL", 190, 100, 0x8C28A0},
                      {"EXTFLOODFILL, over the surface", 248, 128, 0x8C28A0},
                      {"EXTFLOODFILL, no further", 255, 100, 0xFFFFFF},
                      {"EXTTEXTOUT ETO_OPAQUE", 12, 147, 0xB4D2FA},
                      {"EXTTEXTOUT ETO_OPAQUE, its corner", 118, 193, 0xB4D2FA},
                      {"EXTTEXTOUT ETO_OPAQUE, past it", 125, 170, 0xFFFFFF},
                      {"ANIMATEPALETTE, a reserved entry", 35, 230, 0xF08C14},
                      {"ANIMATEPALETTE, an entry not reserved", 95, 230, 0xDC1E1E},
                      {"RESIZEPALETTE, the added entry set", 155, 230, 0x149696},
                  });
  ASSERT_EQ(bitmap.GetWidth(), 384);
  // ETO_CLIPPED: the word's ink ends at x 200.
  int inside = 0, outside = 0;
  for (int y = 150; y < 195; ++y)
    for (int x = 140; x < 240; ++x)
      if ((test::RgbAt(bitmap, x, y) & 0xFF00) < 0x8000) ++(x < 200 ? inside : outside);
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);

  // The translation's own oracle on the cells (in the reduced pictures'
  // pixels) that inkscape draws alike from the WMF and from our EMF of it.
  // Left out: the moved viewport origin (its WMF import drops
  // OFFSETVIEWPORTORG), the outline under the hollow brush (its EMF import
  // fills it with the brush selected before) and the text, which
  // our EMF spaces as GDI does and its WMF import does not. Its WMF import puts
  // edges a pixel above where its EMF import (and GDI) put them, which
  // costs up to 0.09 in these small cells.
  const auto [direct, translated] = InkscapeOfWmfAndTranslation(wmf);
  const struct {
    const char* Records;
    int Left, Top, Right, Bottom;
  } cells[] = {
      {"SETVIEWPORTEXT, SCALEVIEWPORTEXT", 24, 0, 40, 14},
      {"RESTOREDC", 78, 0, 94, 14},
      {"EXTFLOODFILL", 34, 16, 64, 34},
      {"ANIMATEPALETTE, RESIZEPALETTE", 2, 52, 46, 63},
  };
  for (const auto& cell : cells)
    EXPECT_LE(Rmse(Cut(direct, cell.Left, cell.Top, cell.Right, cell.Bottom),
                   Cut(translated, cell.Left, cell.Top, cell.Right, cell.Bottom)),
              0.1)
        << cell.Records;
}

}  // namespace
}  // namespace folio::imaging
