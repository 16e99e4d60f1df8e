// The PDF engine's vector metafile forms against independent renderers:
// each fixture (inkscape's and LibreOffice's EMF and WMF of a drawing,
// libEMF's and libUEMF's EMFs) is placed on a page through the facade, the page is rendered by pdftoppm
// and by mutool draw, and both renders are compared with inkscape's PNG of
// the metafile and with the image layer's player. After a 4x box reduction
// a render must be as near inkscape as the player is, plus 0.03 RMSE.
// inkscape --export-type=pdf of the same metafile is a third opinion: our
// page is as near its render as the player is to it, plus 0.03.
//
// inkscape, the slow one, runs once for the drawing's metafiles of the whole
// suite and once per fixture for its PNG and its PDF together.
//
// The engine and the image layer stay apart: only this test binary links both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
extern "C" {
#include <uemf_endian.h>
#include <uemf_safe.h>
}
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/qt/qtmetafile.h"
#include "metafile/EmfCanvas.h"
#include "metafile/WmfToEmf.h"
#include "pdf/api/Tarnwick.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/imaging/qt/LibEmfDrawing.h"
#include "tests/imaging/qt/LibreOfficeMetafiles.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCachedCommand;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

// Fills, strokes, a curve and a line of text.
constexpr const char* kFormDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="240" viewBox="0 0 400 240">
<rect x="20" y="24" width="150" height="96" rx="18" fill="#f0a020" stroke="#203040" stroke-width="5"/>
<ellipse cx="300" cy="90" rx="80" ry="56" fill="#2080c0"/>
<path d="M30 220 C90 140 170 240 230 170" fill="none" stroke="#a02060" stroke-width="7"/>
<polygon points="250,230 330,160 390,230" fill="#40a040"/>
<text x="40" y="170" font-family="Arial" font-size="36" fill="#101010">Forms</text>
</svg>)";

// An RGB picture reduced 4x by boxes, samples 0..1.
struct TReduced {
  int Width = 0, Height = 0;
  std::vector<double> Samples;
};

TReduced Reduce(int Width, int Height, const std::function<double(int, int, int)>& Sample) {
  TReduced r{Width / 4, Height / 4, {}};
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += Sample(x * 4 + dx, y * 4 + dy, c);
        r.Samples.push_back(sum / 16);
      }
  return r;
}

// A picture file flattened on white by ImageMagick to the given size.
TReduced ReadPicture(const std::filesystem::path& File, int Width, int Height, const TTempDir& Dir) {
  const auto ppm = Dir / (File.stem().string() + "-flat.ppm");
  EXPECT_EQ(
      RunCommand(Cat("convert ", ShellQuote(File.string()), " -background white -alpha remove -alpha off", " -resize ",
                     std::to_string(Width), "x", std::to_string(Height), "! ", ShellQuote(Cat("ppm:", ppm.string()))))
          .ExitCode,
      0);
  const test::TNetpbmImage image = test::ParseNetpbmImage(ReadFileBytes(ppm));
  if (image.Width != Width || image.Height != Height) return {};
  return Reduce(Width, Height, [&](int X, int Y, int C) {
    return static_cast<double>(image.Raw[(static_cast<size_t>(Y) * Width + X) * 3 + C]) / image.MaxVal;
  });
}

double Rmse(const TReduced& A, const TReduced& B) {
  if (A.Samples.size() != B.Samples.size() || A.Samples.empty()) return 1;
  double sum = 0;
  for (size_t i = 0; i < A.Samples.size(); ++i) sum += (A.Samples[i] - B.Samples[i]) * (A.Samples[i] - B.Samples[i]);
  return std::sqrt(sum / static_cast<double>(A.Samples.size()));
}

// The WMF functions of flood fills.
constexpr uint16_t kMetaFloodFill = 0x0419, kMetaExtFloodFill = 0x0548;

// A WMF (placeable or not) without its records of the given functions, its
// header's size of the file made to match.
std::string WithoutWmfRecords(const std::string& Wmf, const std::vector<uint16_t>& Functions) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(Wmf.data());
  const size_t headerAt = Wmf.size() >= metafile::kPlaceableHeaderSize && LoadLE32(bytes) == metafile::kPlaceableKey
                              ? metafile::kPlaceableHeaderSize
                              : 0;
  if (Wmf.size() < headerAt + 18) return Wmf;
  const size_t recordsAt = headerAt + 2 * size_t{LoadLE16(bytes + headerAt + 2)};
  std::string kept = Wmf.substr(0, recordsAt);
  for (size_t at = recordsAt; at < Wmf.size();) {
    const uint64_t size = at + 6 <= Wmf.size() ? 2 * uint64_t{LoadLE32(bytes + at)} : 0;
    if (size < 6 || size > Wmf.size() - at) {
      kept.append(Wmf, at);
      break;
    }
    if (std::find(Functions.begin(), Functions.end(), LoadLE16(bytes + at + 4)) == Functions.end())
      kept.append(Wmf, at, size);
    at += size;
  }
  StoreLE32(reinterpret_cast<uint8_t*>(kept.data()) + headerAt + 6,
            static_cast<uint32_t>((kept.size() - headerAt) / 2));
  return kept;
}

class MetafileFormOracleTest : public ::testing::Test {
protected:
  // inkscape's EMF and WMF of the drawing, for every test of the suite.
  static void SetUpTestSuite() {
    sShared = std::make_unique<TTempDir>();
    folio::test::WriteFileBytes(*sShared / "drawing.svg", kFormDrawing);
    sDrawingMade = RunCachedCommand(Cat("inkscape ", ShellQuote((*sShared / "drawing.svg").string()),
                                        " --export-type=emf,wmf >/dev/null 2>&1"),
                                    {*sShared / "drawing.svg"}, {*sShared / "drawing.emf", *sShared / "drawing.wmf"})
                       .ExitCode == 0;
  }
  static void TearDownTestSuite() { sShared.reset(); }

  void SetUp() override {
    for (const char* tool : {"inkscape", "pdftoppm", "mutool", "convert"}) REQUIRE_TOOL(tool);
    ASSERT_TRUE(sDrawingMade);
    UseQtMetafilePlayer();
  }

  static std::filesystem::path Shared(const char* Name) { return *sShared / Name; }

  // The metafile as the only drawing of a page of its size; the page's
  // size in points.
  std::filesystem::path PlaceOnPage(const std::filesystem::path& Emf, int& Width, int& Height) {
    pdf::TVeltranePDFLibrary0912 lib;
    lib.SetOrigin(1);
    const auto id = lib.ImportEMFFromFile(Emf.u16string(), 1, 0);
    EXPECT_NE(id, 0) << Emf;
    Width = lib.ImageWidth();
    Height = lib.ImageHeight();
    lib.SetPageDimensions(Width, Height);
    lib.DrawImage(0, 0, Width, Height);
    const auto pdf = fDir / (Emf.stem().string() + "-page.pdf");
    EXPECT_EQ(lib.SaveToFile(pdf.u16string()), 1);
    return pdf;
  }

  // The metafile rasterised by the engine (GeneralOptions 1) on a page of
  // its pixel size; pdfimages must list one image of that size. The image
  // as pdfimages extracts it.
  std::filesystem::path RasterisedOnPage(const std::filesystem::path& Emf) {
    pdf::TVeltranePDFLibrary0912 lib;
    lib.SetOrigin(1);
    EXPECT_NE(lib.ImportEMFFromFile(Emf.u16string(), 0, 1), 0) << Emf;
    EXPECT_EQ(lib.ImageType(), 2);
    const int width = lib.ImageWidth(), height = lib.ImageHeight();
    lib.SetPageDimensions(width, height);
    lib.DrawImage(0, 0, width, height);
    const auto pdf = fDir / (Emf.stem().string() + "-raster.pdf");
    EXPECT_EQ(lib.SaveToFile(pdf.u16string()), 1);
    const std::string list = RunCommand(Cat("pdfimages -list ", ShellQuote(pdf.string()))).Output;
    const std::regex row(R"(\n\s*1\s+0\s+image\s+(\d+)\s+(\d+)\s+rgb\s+3\s+8\s)");
    std::smatch listed;
    EXPECT_TRUE(std::regex_search(list, listed, row)) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << "one image: " << list;
    if (listed.size() == 3) {
      EXPECT_EQ(std::stoi(listed[1]), width);
      EXPECT_EQ(std::stoi(listed[2]), height);
    }
    const std::string prefix = (fDir / (Emf.stem().string() + "-pixels")).string();
    EXPECT_EQ(RunCommand(Cat("pdfimages -png ", ShellQuote(pdf.string()), " ", ShellQuote(prefix))).ExitCode, 0);
    return prefix + "-000.png";
  }

  // The player's picture of the metafile, at Width x Height.
  TReduced Player(const std::filesystem::path& Emf, int Width, int Height) {
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
    io->SetBackground(0xFFFFFF);
    io->LoadFromFile(Emf.u16string());
    EXPECT_FALSE(io->GetAborting()) << Emf;
    // Through a PPM of its own, so that ImageMagick brings it to the size.
    std::string ppm =
        Cat("P6\n", std::to_string(bitmap.GetWidth()), " ", std::to_string(bitmap.GetHeight()), "\n255\n");
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < bitmap.GetWidth(); ++x)
        for (int c = 2; c >= 0; --c) ppm.push_back(static_cast<char>(row[3 * x + c]));
    }
    const auto file = fDir / (Emf.stem().string() + "-player.ppm");
    folio::test::WriteFileBytes(file, ppm);
    return ReadPicture(file, Width, Height, fDir);
  }

  void Compare(const std::filesystem::path& Fixture) {
    // A copy of its own name: inkscape names its PNG and PDF after it.
    std::string type = Fixture.extension().string();
    const std::filesystem::path emf = fDir / (Fixture.stem().string() + "-" + type.substr(1) + type);
    std::filesystem::copy_file(Fixture, emf, std::filesystem::copy_options::overwrite_existing);
    int points = 0, pointsHigh = 0;
    const std::filesystem::path pdf = PlaceOnPage(emf, points, pointsHigh);
    ASSERT_GT(points, 0);
    // Pixels at 96 per inch.
    const int width = static_cast<int>(std::lround(points * 96 / 72.0));
    const int height = static_cast<int>(std::lround(pointsHigh * 96 / 72.0));
    const std::string stem = (fDir / emf.stem()).string();
    const std::string size = Cat(" -scale-to-x ", std::to_string(width), " -scale-to-y ", std::to_string(height));
    ASSERT_EQ(RunCommand(Cat("pdftoppm -png -singlefile", size, " ", ShellQuote(pdf.string()), " ",
                             ShellQuote(stem + "-poppler")))
                  .ExitCode,
              0);
    ASSERT_EQ(RunCommand(Cat("mutool draw -q -o ", ShellQuote(stem + "-mupdf.png"), " -w ", std::to_string(width),
                             " -h ", std::to_string(height), " ", ShellQuote(pdf.string()), " 1"))
                  .ExitCode,
              0);
    // inkscape's PNG (at the size) and PDF, named <stem>.png and <stem>.pdf.
    ASSERT_EQ(RunCachedCommand(Cat("inkscape ", ShellQuote(emf.string()),
                                   " --export-type=png,pdf --export-width=", std::to_string(width),
                                   " --export-height=", std::to_string(height), " >/dev/null 2>&1"),
                               {emf}, {stem + ".png", stem + ".pdf"})
                  .ExitCode,
              0);
    ASSERT_EQ(RunCommand(Cat("pdftoppm -png -singlefile", size, " ", ShellQuote(stem + ".pdf"), " ",
                             ShellQuote(stem + "-inkscapepdf")))
                  .ExitCode,
              0);
    const TReduced poppler = ReadPicture(stem + "-poppler.png", width, height, fDir);
    const TReduced mupdf = ReadPicture(stem + "-mupdf.png", width, height, fDir);
    const TReduced inkscape = ReadPicture(stem + ".png", width, height, fDir);
    const TReduced inkscapePdf = ReadPicture(stem + "-inkscapepdf.png", width, height, fDir);
    const TReduced player = Player(emf, width, height);
    const double bound = Rmse(player, inkscape) + 0.03;
    EXPECT_LE(Rmse(poppler, inkscape), bound)
        << emf << ": poppler " << Rmse(poppler, inkscape) << ", player " << Rmse(player, inkscape);
    EXPECT_LE(Rmse(mupdf, inkscape), bound) << emf << ": mutool " << Rmse(mupdf, inkscape);
    EXPECT_LE(Rmse(poppler, player), bound) << emf << ": poppler against the player " << Rmse(poppler, player);
    EXPECT_LE(Rmse(poppler, inkscapePdf), Rmse(player, inkscapePdf) + 0.03)
        << emf << ": against inkscape's PDF " << Rmse(poppler, inkscapePdf) << ", player " << Rmse(player, inkscapePdf);
    // Rasterised, the metafile shows what its form shows, as near inkscape.
    const TReduced pixels = ReadPicture(RasterisedOnPage(emf), width, height, fDir);
    EXPECT_LE(Rmse(pixels, inkscape), bound) << emf << ": rasterised " << Rmse(pixels, inkscape);
    EXPECT_LE(Rmse(pixels, poppler), 0.03) << emf << ": rasterised against its form " << Rmse(pixels, poppler);
    std::printf("%s: RMSE against inkscape: rasterised %.4f, form %.4f, player %.4f; rasterised against form %.4f\n",
                emf.filename().c_str(), Rmse(pixels, inkscape), Rmse(poppler, inkscape), Rmse(player, inkscape),
                Rmse(pixels, poppler));
  }

  TTempDir fDir;
  static inline std::unique_ptr<TTempDir> sShared;
  static inline bool sDrawingMade = false;
};

TEST_F(MetafileFormOracleTest, InkscapesEmfOnAPage) { Compare(Shared("drawing.emf")); }

TEST_F(MetafileFormOracleTest, InkscapesWmfOnAPage) { Compare(Shared("drawing.wmf")); }

// LibreOffice's EMF and WMF, each by a test of its own: one soffice run is
// most of a test's time, and tests of a binary run spread over shards.
TEST_F(MetafileFormOracleTest, LibreOfficesEmfOnAPage) {
  REQUIRE_TOOL("soffice");
  ASSERT_TRUE(test::WriteLibreOfficeMetafile("emf", Shared("drawing.svg"), fDir / "libreoffice", fDir.Path()));
  Compare(fDir / "libreoffice" / "drawing.emf");
}

TEST_F(MetafileFormOracleTest, LibreOfficesWmfOnAPage) {
  REQUIRE_TOOL("soffice");
  ASSERT_TRUE(test::WriteLibreOfficeMetafile("wmf", Shared("drawing.svg"), fDir / "libreoffice", fDir.Path()));
  Compare(fDir / "libreoffice" / "drawing.wmf");
}

TEST_F(MetafileFormOracleTest, LibEmfsEmfOnAPage) {
  const auto emf = fDir / "libemf.emf";
  ASSERT_TRUE(test::WriteLibEmfDrawing(emf.string()));
  Compare(emf);
}

TEST_F(MetafileFormOracleTest, LibUemfsEmfOnAPage) {
  const auto emf = fDir / "libuemf.emf";
  ASSERT_TRUE(test::WriteLibUemfDrawing(emf.string()));
  Compare(emf);
}

// What outside metafiles hold more often than the drawing above: linear and
// radial gradients, a half-transparent shape, dashed strokes, letter-spaced
// text and a clipped group.
constexpr const char* kFeatureDrawing =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="240" viewBox="0 0 400 240">
<defs>
<linearGradient id="lg" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#1040c0"/><stop offset="1" stop-color="#f0e020"/></linearGradient>
<radialGradient id="rg"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#c02020"/></radialGradient>
<clipPath id="cp"><circle cx="330" cy="60" r="45"/></clipPath>
</defs>
<rect x="10" y="10" width="180" height="80" fill="url(#lg)"/>
<ellipse cx="110" cy="160" rx="90" ry="60" fill="url(#rg)"/>
<rect x="150" y="40" width="120" height="140" fill="#20a040" fill-opacity="0.5"/>
<path d="M220 200 L390 200 M220 220 L390 150" fill="none" stroke="#202020" stroke-width="4" stroke-dasharray="12 6"/>
<text x="220" y="130" font-family="Arial" font-size="20" letter-spacing="4" fill="#303090">Tiny Pictures</text>
<g clip-path="url(#cp)"><rect x="270" y="0" width="130" height="120" fill="#e08020"/><rect x="300" y="30" width="20" height="90" fill="#2020e0"/></g>
</svg>)svg";

// An RGB picture at its size blurred by 2 pixels (sigma), samples 0..1.
TReduced ReadBlurred(const std::filesystem::path& File, int Width, int Height, const TTempDir& Dir) {
  const auto ppm = Dir / (File.stem().string() + "-blurred.ppm");
  EXPECT_EQ(RunCommand(Cat("convert ", ShellQuote(File.string()), " -background white -alpha remove -alpha off",
                           " -resize ", std::to_string(Width), "x", std::to_string(Height), "! -blur 0x2 ",
                           ShellQuote(Cat("ppm:", ppm.string()))))
                .ExitCode,
            0);
  const test::TNetpbmImage image = test::ParseNetpbmImage(ReadFileBytes(ppm));
  if (image.Width != Width || image.Height != Height) return {};
  TReduced r{Width, Height, {}};
  for (const auto sample : image.Raw) r.Samples.push_back(static_cast<double>(sample) / image.MaxVal);
  return r;
}

// The metafiles of the tests: those of the fuzz corpora and those that
// libEMF, libUEMF, inkscape and LibreOffice write of drawings, each made
// once for the suite.
class MetafileAgreementTest : public MetafileFormOracleTest {
protected:
  // The vector page rendered by pdftoppm against the player at the page's
  // pixel size (96 per inch), both blurred by 2 pixels: the RMSE (0..1). A
  // metafile both refuse agrees (0); one only one of them refuses, 1.
  double Disagreement(const std::filesystem::path& File) {
    // Named by the whole file name: an EMF and a WMF of one drawing stay apart.
    std::string name = File.filename().string();
    std::replace(name.begin(), name.end(), '.', '-');
    const std::filesystem::path emf = fDir / (name + File.extension().string());
    std::filesystem::copy_file(File, emf, std::filesystem::copy_options::overwrite_existing);
    pdf::TVeltranePDFLibrary0912 lib;
    lib.SetOrigin(1);
    const bool converted = lib.ImportEMFFromFile(emf.u16string(), 0, 0) != 0;
    const int points = converted ? lib.ImageWidth() : 0, pointsHigh = converted ? lib.ImageHeight() : 0;
    const int width = static_cast<int>(std::lround(points * 96 / 72.0));
    const int height = static_cast<int>(std::lround(pointsHigh * 96 / 72.0));
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
    io->SetBackground(0xFFFFFF);
    io->ImportMetafile(emf.u16string(), width > 0 ? width : -1, height > 0 ? height : -1, false);
    const bool played = !io->GetAborting() && bitmap.GetWidth() > 0;
    if (!converted || !played || width < 1 || height < 1) return converted == played ? 0 : 1;
    lib.SetPageDimensions(points, pointsHigh);
    lib.DrawImage(0, 0, points, pointsHigh);
    const auto pdf = fDir / (emf.stem().string() + "-page.pdf");
    EXPECT_EQ(lib.SaveToFile(pdf.u16string()), 1);
    const std::string stem = (fDir / emf.stem()).string();
    EXPECT_EQ(RunCommand(Cat("pdftoppm -png -singlefile -scale-to-x ", std::to_string(width), " -scale-to-y ",
                             std::to_string(height), " ", ShellQuote(pdf.string()), " ", ShellQuote(stem + "-page")))
                  .ExitCode,
              0);
    std::string ppm =
        Cat("P6\n", std::to_string(bitmap.GetWidth()), " ", std::to_string(bitmap.GetHeight()), "\n255\n");
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < bitmap.GetWidth(); ++x)
        for (int c = 2; c >= 0; --c) ppm.push_back(static_cast<char>(row[3 * x + c]));
    }
    folio::test::WriteFileBytes(stem + "-player.ppm", ppm);
    const TReduced player = ReadBlurred(stem + "-player.ppm", width, height, fDir);
    const double rmse = Rmse(ReadBlurred(stem + "-page.png", width, height, fDir), player);
    // poppler's Splash backend draws the tiling patterns of a form at the
    // wrong scale and over too little of the figure (its Cairo backend and
    // mutool draw them as written): a page with pattern brushes that
    // pdftoppm draws apart is rendered by pdftocairo.
    if (rmse <= 0.12 || ReadFileBytes(pdf).find("/PatternType 1") == std::string::npos) return rmse;
    EXPECT_EQ(RunCommand(Cat("pdftocairo -png -singlefile -scale-to-x ", std::to_string(width), " -scale-to-y ",
                             std::to_string(height), " ", ShellQuote(pdf.string()), " ", ShellQuote(stem + "-cairo")))
                  .ExitCode,
              0);
    return Rmse(ReadBlurred(stem + "-cairo.png", width, height, fDir), player);
  }
};

TEST_F(MetafileAgreementTest, EveryFixtureDrawsAlikeOnThePageAndInThePlayer) {
  for (const char* tool : {"soffice", "pdftocairo"}) REQUIRE_TOOL(tool);
  std::vector<std::filesystem::path> fixtures;
  std::vector<std::string> seen;
  const auto add = [&](const std::filesystem::path& File) {
    const std::string bytes = ReadFileBytes(File);
    if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) return;
    seen.push_back(bytes);
    fixtures.push_back(File);
  };
  for (const char* corpus : {"fuzz/corpus/fuzz_metafile", "fuzz/corpus/fuzz_emfconverter"}) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folio::test::SourceDir() / corpus))
      if (entry.path().extension() == ".emf" || entry.path().extension() == ".wmf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) add(file);
  }
  const std::pair<const char*, bool (*)(const std::string&)> made[] = {
      {"libemf.emf", test::WriteLibEmfDrawing},
      {"libuemf.emf", test::WriteLibUemfDrawing},
      {"libuemf-records.emf", test::WriteLibUemfRecordTable},
      {"libuemf-rops.emf", test::WriteLibUemfRasterOperations},
      {"libuemf-gradients.emf", test::WriteLibUemfGradientsAndBlends},
      {"libuemf-brushes.wmf", test::WriteLibUemfWmfBrushes},
      {"libuemf-shapes.wmf", test::WriteLibUemfWmfShapes},
      {"libuemf-records.wmf", test::WriteLibUemfWmfRecordTable},
      {"libuemf-viewports.wmf", test::WriteLibUemfWmfViewportsAndText},
      {"libuemf-spaced.wmf", test::WriteLibUemfWmfSpacedText},
  };
  const std::filesystem::path own = fDir / "made";
  std::filesystem::create_directories(own);
  for (const auto& [name, write] : made) {
    ASSERT_TRUE(write((own / name).string())) << name;
    add(own / name);
  }
  folio::test::WriteFileBytes(own / "features.svg", kFeatureDrawing);
  ASSERT_EQ(RunCachedCommand(
                Cat("inkscape ", ShellQuote((own / "features.svg").string()), " --export-type=emf,wmf >/dev/null 2>&1"),
                {own / "features.svg"}, {own / "features.emf", own / "features.wmf"})
                .ExitCode,
            0);
  for (const char* drawing : {"drawing", "features"}) {
    const std::filesystem::path svg = drawing == std::string("drawing") ? Shared("drawing.svg") : own / "features.svg";
    const std::filesystem::path inkscape = drawing == std::string("drawing") ? sShared->Path() : own;
    const std::filesystem::path office = fDir / Cat("libreoffice-", drawing);
    ASSERT_TRUE(test::WriteLibreOfficeMetafiles(svg, office, fDir.Path())) << drawing;
    for (const char* type : {".emf", ".wmf"}) {
      const std::filesystem::path ours = own / Cat("inkscape-", drawing, type),
                                  theirs = own / Cat("office-", drawing, type);
      std::filesystem::copy_file(inkscape / Cat(drawing, type), ours,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(office / Cat(drawing, type), theirs,
                                 std::filesystem::copy_options::overwrite_existing);
      add(ours);
      add(theirs);
    }
  }
  // Records the two draw apart for a reason of their own, left out of the
  // fixture that holds them, whose other records are checked: a flood fill
  // reaches pixels that only a raster knows.
  const struct {
    const char* Fixture;
    std::vector<uint16_t> Functions;
  } apart[] = {
      {"libuemf-viewports.wmf", {kMetaFloodFill, kMetaExtFloodFill}},
  };
  // A seed of the fuzz corpora whose 48 triangles of a gradient each shade
  // half the picture, past the work its size and data allow (loadallowance.h):
  // the player leaves it out, and it is not compared.
  const char* overworked[] = {"gradient-reused-vertices.emf"};
  size_t agreeing = 0;
  for (const auto& file : fixtures) {
    if (std::find_if(std::begin(overworked), std::end(overworked),
                     [&file](const char* Name) { return file.filename() == Name; }) != std::end(overworked)) {
      TPxBitmap bitmap;
      const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
      io->ImportMetafile(file.u16string(), -1, -1, false);
      EXPECT_TRUE(io->GetAborting()) << file.filename();
      ++agreeing;
      continue;
    }
    std::filesystem::path checked = file;
    const auto known = std::find_if(std::begin(apart), std::end(apart),
                                    [&file](const auto& Entry) { return file.filename() == Entry.Fixture; });
    if (known != std::end(apart)) {
      checked = own / Cat(file.stem().string(), "-without-flood-fills", file.extension().string());
      const std::string bytes = ReadFileBytes(file);
      folio::test::WriteFileBytes(checked, WithoutWmfRecords(bytes, known->Functions));
      EXPECT_LT(std::filesystem::file_size(checked), bytes.size()) << "no flood fill in " << file.filename();
    }
    const double rmse = Disagreement(checked);
    agreeing += rmse <= 0.12;
    EXPECT_LE(rmse, 0.12) << checked.filename();
    std::printf("  %-40s %.4f\n", checked.filename().string().c_str(), rmse);
  }
  std::printf("%zu of %zu metafiles agree\n", agreeing, fixtures.size());
  EXPECT_EQ(agreeing, fixtures.size());
}

// The libEMF fixture's drawing made on the recording canvas.
std::vector<uint8_t> CanvasDrawing() {
  using namespace metafile;
  TEmfCanvas canvas(384, 256);
  canvas.SetMapMode(8);
  canvas.SetWindowExt(384, 256);
  canvas.SetViewportExt(384, 256);
  const uint32_t pen = canvas.CreatePen(0, 4, 0x000000);
  const uint32_t red = canvas.CreateSolidBrush(0x1414DC);
  const uint32_t blue = canvas.CreateSolidBrush(0xD22814);
  const uint32_t green = canvas.CreateSolidBrush(0x14A014);
  canvas.SelectObject(pen);
  canvas.SelectObject(red);
  canvas.Rectangle(16, 16, 176, 136);
  canvas.SelectObject(TEmfCanvas::StockObject(8));
  canvas.SelectObject(blue);
  canvas.Ellipse(208, 88, 352, 232);
  canvas.SelectObject(green);
  const std::vector<TEmfPoint> triangle = {{40, 240}, {160, 160}, {240, 248}};
  canvas.Poly(EMR_POLYGON, triangle);
  canvas.SelectObject(canvas.CreateFont(-40, 400, false, false, 0, 0, u"Arial"));
  canvas.SetBkMode(1);
  canvas.SetTextColor(0);
  canvas.SetTextAlign(24);
  canvas.TextOut(200, 70, u"Folio");
  return canvas.Finish();
}

TEST_F(MetafileFormOracleTest, TheCanvasWritesRecordsLibUemfAcceptsAndDrawsAsLibEmfDoes) {
  const std::vector<uint8_t> emf = CanvasDrawing();
  // Every record passes libUEMF's size and safety checks.
  const char* at = reinterpret_cast<const char*>(emf.data());
  const char* end = at + emf.size();
  int records = 0;
  while (at < end) {
    uint32_t size = 0, type = 0;
    // The last argument 1: the records are in the machine's own byte order.
    ASSERT_NE(U_emf_record_sizeok(at, end, &size, &type, 1), 0) << "record " << records;
    ASSERT_NE(U_emf_record_safe(at), 0) << "record " << records << " of type " << type;
    at += size;
    ++records;
    if (type == metafile::EMR_EOF) break;
  }
  EXPECT_EQ(at, end);
  const auto ours = fDir / "canvas.emf", theirs = fDir / "libemf.emf";
  folio::test::WriteFileBytes(ours, std::string(emf.begin(), emf.end()));
  ASSERT_TRUE(test::WriteLibEmfDrawing(theirs.string()));
  // inkscape sizes libEMF's page by the header's bounds, which libEMF
  // takes from the drawing: both are compared by their drawn area. The two
  // exports run at once.
  const auto png = [this](const std::filesystem::path& File) {
    return fDir / (File.stem().string() + "-inkscape.png");
  };
  const auto exportPng = [&png](const std::filesystem::path& File) {
    return Cat("inkscape ", ShellQuote(File.string()), " --export-type=png --export-area-drawing",
               " --export-filename=", ShellQuote(png(File).string()), " >/dev/null 2>&1");
  };
  ASSERT_EQ(RunCommand(
                Cat(exportPng(ours), " & ours=$!; ", exportPng(theirs), "; theirs=$?; wait $ours && [ $theirs -eq 0 ]"))
                .ExitCode,
            0);
  std::vector<TReduced> pictures;
  for (const auto& file : {ours, theirs}) pictures.push_back(ReadPicture(png(file), 336, 232, fDir));
  EXPECT_LE(Rmse(pictures[0], pictures[1]), 0.02);
}

}  // namespace
}  // namespace folio::imaging
