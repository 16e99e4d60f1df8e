// The facade's recording canvas and metafile import, read back by poppler
// (pdfinfo, pdftotext, pdffonts, pdftoppm) and qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "metafile/EmfCanvas.h"
#include "pdf/core/Predictors.h"
#include "platform/FontService.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/EmfRecords.h"

namespace folio::pdf::test {
namespace {

using metafile::CanvasOf;
using metafile::TEmfCanvas;
using metafile::TEmfWriter;
using namespace metafile;

int32_t FrameUnits(int64_t Pixels) { return static_cast<int32_t>((Pixels * 2540 + 48) / 96); }

std::string MakeEmf(int32_t Width, int32_t Height, const std::function<void(TEmfWriter&)>& Draw) {
  TEmfWriter out;
  Draw(out);
  const std::vector<uint8_t> emf =
      out.Finish({0, 0, Width - 1, Height - 1}, {0, 0, FrameUnits(Width), FrameUnits(Height)}, 16);
  return std::string(emf.begin(), emf.end());
}

int Matches(const std::string& Text, const std::regex& Pattern) {
  return static_cast<int>(
      std::distance(std::sregex_iterator(Text.begin(), Text.end(), Pattern), std::sregex_iterator()));
}

// A bottom-up 24-bit DIB header of Width x Height and its bits, each pixel
// 0xRRGGBB as Pixel gives it for (x, y) counted from the top.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Dib24(int32_t Width, int32_t Height,
                                                            const std::function<uint32_t(int32_t, int32_t)>& Pixel) {
  std::vector<uint8_t> info(40, 0);
  const auto put32 = [&info](size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) info[At + i] = static_cast<uint8_t>(V >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(Width));
  put32(8, static_cast<uint32_t>(Height));
  info[12] = 1;
  info[14] = 24;
  const size_t row = (static_cast<size_t>(Width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bits(row * Height, 0);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t rgb = Pixel(x, Height - 1 - y);
      for (int c = 0; c < 3; ++c) bits[y * row + x * 3 + c] = static_cast<uint8_t>(rgb >> (8 * c));
    }
  return {info, bits};
}

// Soft colour waves, white at the left column.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Dib24(int32_t Width, int32_t Height) {
  return Dib24(Width, Height, [Height](int32_t X, int32_t Top) -> uint32_t {
    if (X == 0) return 0xFFFFFF;
    const int32_t y = Height - 1 - Top;
    const auto blue = static_cast<uint8_t>(128 + 100 * std::sin(X * 0.1));
    const auto green = static_cast<uint8_t>(128 + 100 * std::cos(y * 0.07));
    const auto red = static_cast<uint8_t>((X * y) & 0xFF);
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
  });
}

// A blit record of the bitmap-record family (EMR_BITBLT layout up to the
// source bits; EMR_STRETCHBLT and EMR_ALPHABLEND add the source size, and
// EMR_MASKBLT a 1-bit mask of the same size, all set).
void BlitRecord(TEmfWriter& Out, uint32_t Type, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) {
  const auto dib = Dib24(Width, Height);
  const std::vector<uint8_t>& info = dib.first;
  const std::vector<uint8_t>& bits = dib.second;
  const uint32_t fixed = Type == EMR_BITBLT ? 100 : Type == EMR_MASKBLT ? 128 : 108;
  std::vector<uint8_t> maskInfo, maskBits;
  if (Type == EMR_MASKBLT) {
    maskInfo.assign(48, 0);
    maskInfo[0] = 40;
    maskInfo[4] = static_cast<uint8_t>(Width);
    maskInfo[8] = static_cast<uint8_t>(Height);
    maskInfo[12] = 1;
    maskInfo[14] = 1;
    for (int i = 44; i < 47; ++i) maskInfo[i] = 255;  // index 1 white
    const size_t row = (static_cast<size_t>(Width) + 31) / 32 * 4;
    maskBits.assign(row * Height, 0);
    for (int32_t y = 0; y < Height / 2; ++y)  // the bottom half shows the source
      for (size_t i = 0; i < row; ++i) maskBits[y * row + i] = 0xFF;
  }
  Out.Begin(Type);
  Out.PutRect({X, Y, X + Width - 1, Y + Height - 1});
  for (int32_t v : {X, Y, Width, Height}) Out.PutI32(v);
  Out.Put32(Rop);
  Out.PutI32(0);
  Out.PutI32(0);
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
  Out.Put32(0);  // background colour
  Out.Put32(0);  // DIB_RGB_COLORS
  Out.Put32(fixed);
  Out.Put32(static_cast<uint32_t>(info.size()));
  Out.Put32(fixed + static_cast<uint32_t>(info.size()));
  Out.Put32(static_cast<uint32_t>(bits.size()));
  if (Type == EMR_MASKBLT) {
    const uint32_t maskAt = fixed + static_cast<uint32_t>(info.size() + bits.size());
    Out.PutI32(0);
    Out.PutI32(0);
    Out.Put32(0);
    Out.Put32(maskAt);
    Out.Put32(static_cast<uint32_t>(maskInfo.size()));
    Out.Put32(maskAt + static_cast<uint32_t>(maskInfo.size()));
    Out.Put32(static_cast<uint32_t>(maskBits.size()));
  } else if (Type != EMR_BITBLT) {
    Out.PutI32(Width);
    Out.PutI32(Height);
  }
  Out.PutBytes(info);
  Out.PutBytes(bits);
  Out.PutBytes(maskInfo);
  Out.PutBytes(maskBits);
  Out.End();
}

class CanvasTest : public FacadeTest {
protected:
  // The metafile drawn on the selected page, saved, as qpdf's QDF text.
  std::string PlacedQdf(const std::string& Emf) {
    folio::TMemoryStream stream(Emf);
    EXPECT_NE(Pdf.ImportEMFFromStream(stream, 0, 0), 0);
    Pdf.SetOrigin(1);
    Pdf.DrawImage(0, 0, 100, 100);
    const auto path = SaveChecked();
    return RunOk(Shell({"qpdf --qdf --object-streams=disable", Quoted(path), "-"}));
  }

  // The colour (0xRRGGBB) pdftoppm renders at (X, Y) of page 1 at 72 dpi.
  uint32_t ColourAt(const std::filesystem::path& File, int X, int Y) {
    const std::string out = (Dir / "render").string();
    RunOk(Shell({"pdftoppm -r 72 -f 1 -l 1 -singlefile", Quoted(File), ShellQuote(out)}));
    const auto image = folio::imaging::test::ParseNetpbmImage(ReadFileBytes(out + ".ppm"));
    const size_t at = (static_cast<size_t>(Y) * image.Width + X) * 3;
    return (image.Raw[at] << 16) | (image.Raw[at + 1] << 8) | image.Raw[at + 2];
  }

  // A drawing on an 800 x 600 canvas: a red box at the top left, a blue
  // ellipse, and a word of text.
  void DrawSample(uint32_t DC) {
    TEmfCanvas* canvas = CanvasOf(DC);
    ASSERT_NE(canvas, nullptr);
    const uint32_t red = canvas->CreateSolidBrush(0x0000FF);
    canvas->SelectObject(red);
    canvas->SelectObject(TEmfCanvas::StockObject(8));  // no pen
    canvas->Rectangle(0, 0, 200, 100);
    const uint32_t blue = canvas->CreateSolidBrush(0xFF0000);
    canvas->SelectObject(blue);
    canvas->Ellipse(400, 300, 700, 500);
    const uint32_t font = canvas->CreateFont(-40, 700, false, false, 0, 0, u"Arial");
    canvas->SelectObject(font);
    canvas->SetBkMode(1);
    canvas->TextOut(100, 400, u"Canvas text \u20AC");
  }
};

TEST_F(CanvasTest, NewPageFromCanvasGivesThePageSizeAndTheDrawingFromTheTopLeft) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdftotext");
  const int32_t pages = Pdf.PageCount();
  const uint32_t dc = Pdf.GetCanvasDC(800, 600);
  ASSERT_NE(dc, 0u);
  DrawSample(dc);
  ASSERT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 1);
  EXPECT_EQ(Pdf.PageCount(), pages + 1);
  // The recording is over: the handle is dead and a second placing fails.
  EXPECT_EQ(CanvasOf(dc), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  EXPECT_EQ(Pdf.PageCount(), pages + 1);
  Pdf.DeletePages(1, pages);
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(path)}));
  EXPECT_NE(info.find("600 x 450 pts"), std::string::npos) << info;
  // 800 pixels at 96 per inch are 600 points: the red box covers 150 x 75.
  EXPECT_EQ(ColourAt(path, 10, 10), 0xFF0000u);
  EXPECT_EQ(ColourAt(path, 140, 65), 0xFF0000u);
  EXPECT_EQ(ColourAt(path, 160, 10), 0xFFFFFFu);
  EXPECT_EQ(ColourAt(path, 412, 300), 0x0000FFu);
  const std::string text = RunOk(Shell({"pdftotext", Quoted(path), "-"}));
  EXPECT_NE(text.find("Canvas text \u20AC"), std::string::npos) << text;
}

TEST_F(CanvasTest, CanvasCallsThatFailChangeNothing) {
  // A size not above 0 gives no canvas and ends an open recording.
  const uint32_t dc = Pdf.GetCanvasDC(100, 100);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(Pdf.GetCanvasDC(0, 100), 0u);
  EXPECT_EQ(CanvasOf(dc), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  // Without a recording, and with a DPI of 0 (the recording stays open).
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  const int32_t pages = Pdf.PageCount();
  const uint32_t second = Pdf.GetCanvasDC(100, 50);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(0, 0), 0);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(-72, 0), 0);
  EXPECT_EQ(Pdf.PageCount(), pages);
  EXPECT_NE(CanvasOf(second), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(72, 0), 1);
  // A canvas wider than a metafile's frame measures (0.01 mm in 32 bits)
  // places nothing, whether its frame would have turned negative or wrapped
  // round to a positive size, and its recording is over.
  for (const int32_t width : {90000000, 170000000}) {
    SCOPED_TRACE(width);
    const uint32_t wide = Pdf.GetCanvasDC(width, 600);
    ASSERT_NE(wide, 0u);
    DrawSample(wide);
    EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
    EXPECT_EQ(Pdf.PageCount(), pages + 1);
    EXPECT_EQ(CanvasOf(wide), nullptr);
  }
}

TEST_F(CanvasTest, TextKeepsItsFontsAndReadsBackAsText) {
  for (const char* tool : {"pdffonts", "pdftotext", "qpdf"}) REQUIRE_TOOL(tool);
  // Glyph indexes of the face Arial stands for on this machine.
  const auto face = folio::TFontFace::OpenInstalled(folio::TFontRequest("Arial"));
  ASSERT_NE(face, nullptr);
  std::u16string glyphs;
  for (char16_t ch : std::u16string(u"Glyphs")) glyphs.push_back(static_cast<char16_t>(face->GlyphIndex(ch)));
  for (int32_t embed : {0, 1}) {
    const std::string emf = MakeEmf(600, 300, [&](TEmfWriter& Out) {
      Out.CreateFont(1, -24, 400, u"Arial");
      Out.CreateFont(2, -24, 700, u"Arial");
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_SETBKMODE, {1});
      folio::test::ExtTextOutRecord(Out, 10, 10, u"Price\u00A0\u20AC 12", 0);
      folio::test::ExtTextOutRecord(Out, 10, 60, glyphs, 0x10);
      folio::test::ExtTextOutRecord(Out, 10, 110, u"\u0391\u03B8\u03B7\u03BD\u03B1", 0);
      Out.Record(EMR_SELECTOBJECT, {2});
      folio::test::ExtTextOutRecord(Out, 10, 160, u"Bold words", 0);
    });
    folio::TMemoryStream stream(emf);
    const TTarnwickID id = Pdf.ImportEMFFromStream(stream, embed, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Pdf.ImageType(), 6);
    EXPECT_EQ(Pdf.ImageWidth(), 450);
    EXPECT_EQ(Pdf.ImageHeight(), 225);
    Pdf.SetOrigin(1);  // top left
    Pdf.DrawImage(0, 0, 450, 225);
    const auto path = SaveChecked("text" + std::to_string(embed) + ".pdf");
    const std::string text = RunOk(Shell({"pdftotext -raw", Quoted(path), "-"}));
    for (const char* expected : {"Price \u20AC 12", "Glyphs", "\u0391\u03B8\u03B7\u03BD\u03B1", "Bold words"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const std::string fonts = RunOk(Shell({"pdffonts", Quoted(path)}));
    // Regular and bold TrueType fonts, embedded by option 1 only; the Greek
    // text in a Type 3 font of its outlines.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Arial\\s+TrueType\\s+WinAnsi\\s+"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Arial,Bold\\s+TrueType"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Type 3"))) << fonts;
    const std::regex embedded(embed == 1 ? "Arial,Bold\\s+TrueType\\s+WinAnsi\\s+yes"
                                         : "Arial,Bold\\s+TrueType\\s+WinAnsi\\s+no");
    EXPECT_TRUE(std::regex_search(fonts, embedded)) << fonts;
    Pdf.NewPage();
  }
}

TEST_F(CanvasTest, NoEmbedListKeepsOneFontOutOfAnEmbeddingCanvas) {
  REQUIRE_TOOL("pdffonts");
  ASSERT_EQ(Pdf.NoEmbedFontListAdd(u"Arial [Bold]"), 1);
  const uint32_t dc = Pdf.GetCanvasDC(400, 200);
  TEmfCanvas* canvas = CanvasOf(dc);
  ASSERT_NE(canvas, nullptr);
  canvas->SelectObject(canvas->CreateFont(-20, 400, false, false, 0, 0, u"Arial"));
  canvas->TextOut(10, 10, u"Regular");
  canvas->SelectObject(canvas->CreateFont(-20, 700, false, false, 0, 0, u"Arial"));
  canvas->TextOut(10, 50, u"Bold");
  ASSERT_EQ(Pdf.NewPageFromCanvasDC(96, 3), 1);
  const auto path = SaveChecked();
  const std::string fonts = RunOk(Shell({"pdffonts", Quoted(path)}));
  EXPECT_TRUE(std::regex_search(fonts, std::regex("Arial,Bold\\s+TrueType\\s+WinAnsi\\s+no"))) << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex("Arial\\s+TrueType\\s+WinAnsi\\s+yes"))) << fonts;
}

TEST_F(CanvasTest, BitmapsBecomeJpegOrFlateImagesWithTheirMasks) {
  for (const char* tool : {"pdfimages", "qpdf"}) REQUIRE_TOOL(tool);
  struct TCase {
    uint32_t Type;
    int32_t Width, Height;
    uint32_t Rop;
    const char* Listed;  // pdfimages' type and encoding of the image
    bool SoftMask;
  };
  for (const TCase& c :
       {TCase{EMR_BITBLT, 100, 80, 0x00CC0020, "jpeg", false}, TCase{EMR_BITBLT, 64, 200, 0x00CC0020, "image", false},
        // Source AND destination: drawn lossless, multiplying what lies below.
        TCase{EMR_STRETCHBLT, 100, 80, 0x008800C6, "image", false},
        // Source copy where the mask is set, the destination kept elsewhere.
        TCase{EMR_MASKBLT, 40, 40, 0xAACC0020, "image", true}}) {
    TVeltranePDFLibrary0912 lib;
    const std::string emf =
        MakeEmf(300, 300, [&](TEmfWriter& Out) { BlitRecord(Out, c.Type, 10, 10, c.Width, c.Height, c.Rop); });
    folio::TMemoryStream stream(emf);
    ASSERT_NE(lib.ImportEMFFromStream(stream, 0, 0), 0);
    lib.SetOrigin(1);
    lib.DrawImage(0, 0, 100, 100);
    const auto path = Dir / ("blit" + std::to_string(c.Type) + "_" + std::to_string(c.Rop) + ".pdf");
    ASSERT_EQ(lib.SaveToFile(Wide(path)), 1);
    EXPECT_EQ(RunCommand(Shell({"qpdf --check", Quoted(path)})).ExitCode, 0);
    const std::string list = RunOk(Shell({"pdfimages -list", Quoted(path)}));
    EXPECT_TRUE(std::regex_search(list, std::regex(std::to_string(c.Width) + "\\s+" + std::to_string(c.Height) +
                                                   "\\s+rgb\\s+3\\s+8\\s+" + std::string(c.Listed))))
        << list;
    EXPECT_EQ(std::regex_search(list, std::regex("smask")), c.SoftMask) << list;
  }
}

TEST_F(CanvasTest, PatternBrushesAndAlphaBlendsMakeTheirResourcesOnce) {
  REQUIRE_TOOL("qpdf");
  const std::string emf = MakeEmf(300, 300, [&](TEmfWriter& Out) {
    const auto dib = Dib24(8, 8);
    const std::vector<uint8_t>& info = dib.first;
    const std::vector<uint8_t>& bits = dib.second;
    Out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    Out.Put32(1);
    Out.Put32(0);
    Out.Put32(32);
    Out.Put32(static_cast<uint32_t>(info.size()));
    Out.Put32(32 + static_cast<uint32_t>(info.size()));
    Out.Put32(static_cast<uint32_t>(bits.size()));
    Out.PutBytes(info);
    Out.PutBytes(bits);
    Out.End();
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_RECTANGLE, {0, 0, 100, 100});
    for (int i = 0; i < 2; ++i) BlitRecord(Out, EMR_ALPHABLEND, 10 + 50 * i, 150, 40, 40, 128 << 16);
  });
  const std::string all = PlacedQdf(emf);
  // A cell of the bitmap's 8 pixels: 8/300 of the form's unit (the
  // picture's 300 pixels), as the pattern's matrix scales its step.
  std::smatch tiling;
  ASSERT_TRUE(std::regex_search(
      all, tiling,
      std::regex(R"(/Matrix \[\s*([0-9.]+)[^\]]*\]\s*/PaintType 1\s*/PatternType 1[\s\S]*?/XStep ([0-9.]+))")))
      << "no tiling pattern";
  EXPECT_NEAR(std::stod(tiling[1]) * std::stod(tiling[2]), 8.0 / 300, 1e-5);
  EXPECT_EQ(Matches(all, std::regex("/ca 0\\.50[0-9]*\\s")), 1);
  // Both blends select it.
  EXPECT_EQ(Matches(all, std::regex("/TarnwickGS[0-9A-Za-z]+ gs")), 2);
}

TEST_F(CanvasTest, LoadFromCanvasMakesANewDocumentWithHelvetica) {
  const int32_t documents = Pdf.DocumentCount();
  const TTarnwickID before = Pdf.SelectedDocument();
  const uint32_t dc = Pdf.GetCanvasDC(200, 100);
  ASSERT_NE(dc, 0u);
  DrawSample(dc);
  ASSERT_EQ(Pdf.LoadFromCanvasDC(96, 0), 1);
  EXPECT_EQ(Pdf.DocumentCount(), documents + 1);
  EXPECT_NE(Pdf.SelectedDocument(), before);
  EXPECT_EQ(Pdf.PageCount(), 1);
  EXPECT_EQ(Pdf.FontName(), u"Helvetica");
  EXPECT_EQ(Pdf.LoadFromCanvasDC(96, 0), 0);
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(path)}));
  EXPECT_NE(info.find("150 x 75 pts"), std::string::npos) << info;
}

// pdfimages -list: the width and height of each image, in order.
std::vector<std::pair<int, int>> ListedImageSizes(const std::filesystem::path& Pdf) {
  std::istringstream listing(RunOk(Shell({"pdfimages -list", Quoted(Pdf)})));
  std::string line, page, num, type;
  std::getline(listing, line);
  std::getline(listing, line);
  std::vector<std::pair<int, int>> sizes;
  int width = 0, height = 0;
  while (listing >> page >> num >> type >> width >> height && std::getline(listing, line))
    sizes.emplace_back(width, height);
  return sizes;
}

TEST_F(CanvasTest, ACanvasPlacedWithMinusOneKeepsItsDrawing) {
  for (const char* tool : {"pdfinfo", "pdftoppm", "pdfimages", "pdftotext"}) REQUIRE_TOOL(tool);
  // NewPageFromCanvasDC hands -1 to the converter (a vector page with its
  // text); LoadFromCanvasDC rasterises the square canvas into one bitmap.
  for (const bool newDocument : {false, true}) {
    SCOPED_TRACE(newDocument ? "LoadFromCanvasDC" : "NewPageFromCanvasDC");
    const int32_t pages = Pdf.PageCount();
    const uint32_t dc = Pdf.GetCanvasDC(800, 600);
    ASSERT_NE(dc, 0u);
    DrawSample(dc);
    ASSERT_EQ(newDocument ? Pdf.LoadFromCanvasDC(96, -1) : Pdf.NewPageFromCanvasDC(96, -1), 1);
    EXPECT_EQ(CanvasOf(dc), nullptr);
    if (newDocument) {
      EXPECT_EQ(Pdf.PageCount(), 1);
      EXPECT_EQ(Pdf.FontName(), u"Helvetica");
    } else {
      ASSERT_EQ(Pdf.PageCount(), pages + 1);
      Pdf.DeletePages(1, pages);
    }
    const auto path = SaveChecked(newDocument ? "raster.pdf" : "vector.pdf");
    const std::string info = RunOk(Shell({"pdfinfo", Quoted(path)}));
    EXPECT_NE(info.find("600 x 450 pts"), std::string::npos) << info;
    EXPECT_EQ(ColourAt(path, 10, 10), 0xFF0000u);
    EXPECT_EQ(ColourAt(path, 140, 65), 0xFF0000u);
    EXPECT_EQ(ColourAt(path, 160, 10), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(path, 412, 300), 0x0000FFu);
    const auto images = ListedImageSizes(path);
    const std::string text = RunOk(Shell({"pdftotext", Quoted(path), "-"}));
    if (newDocument) {
      EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{800, 800}}));
      EXPECT_EQ(text.find("Canvas text"), std::string::npos) << "pixels hold no text";
    } else {
      EXPECT_TRUE(images.empty());
      EXPECT_NE(text.find("Canvas text \u20AC"), std::string::npos) << text;
    }
  }
}

// A conversion that fails makes and selects no document and adds no font,
// whether it rasterises (-1) or converts into a form (0 to 3).
TEST_F(CanvasTest, AFailedLoadFromCanvasMakesAndSelectsNoDocument) {
  const int32_t documents = Pdf.DocumentCount();
  const TTarnwickID before = Pdf.SelectedDocument();
  const int32_t fonts = Pdf.FontCount();
  // 800 x 800 pixels of 3 bytes pass a cap of 1 MB on decoded data: the
  // canvas cannot be rasterised. A canvas 100 000 000 pixels wide passes
  // what a metafile's frame holds (0.01 mm in 32 bits): completing its
  // metafile, the first step of the conversion into the new document,
  // fails.
  struct TLimit {
    TLimit() { SetDecodedSizeLimit(uint64_t{1} << 20); }
    ~TLimit() { SetDecodedSizeLimit(kDefaultDecodedSizeLimit); }
  };
  const struct {
    int32_t Options, Width;
  } cases[] = {{-1, 800}, {0, 100000000}, {1, 100000000}, {2, 100000000}, {3, 100000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.Options));
    std::optional<TLimit> limit;
    if (c.Options == -1) limit.emplace();
    const uint32_t dc = Pdf.GetCanvasDC(c.Width, 600);
    ASSERT_NE(dc, 0u);
    DrawSample(dc);
    EXPECT_EQ(Pdf.LoadFromCanvasDC(96, c.Options), 0);
    EXPECT_EQ(Pdf.DocumentCount(), documents);
    EXPECT_EQ(Pdf.SelectedDocument(), before);
    EXPECT_EQ(Pdf.FontCount(), fonts);
  }
}

TEST_F(CanvasTest, ImportedMetafilesRasteriseWithGeneralOptions1) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdfimages");
  // The left half red, the right half white.
  const std::string emf = MakeEmf(600, 300, [](TEmfWriter& Out) {
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000008)});  // NULL_PEN
    Out.Record(EMR_RECTANGLE, {0, 0, 301, 301});
  });
  const auto file = Dir / "halves.emf";
  WriteFileBytes(file, emf);
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "stream");
    ASSERT_NE(Pdf.NewDocument(), 0);
    folio::TMemoryStream stream(emf);
    const TTarnwickID id = fromFile ? Pdf.ImportEMFFromFile(Wide(file), 0, 1) : Pdf.ImportEMFFromStream(stream, 0, 1);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Pdf.ImageType(), 2);  // a bitmap
    EXPECT_EQ(Pdf.ImageWidth(), 600);
    EXPECT_EQ(Pdf.ImageHeight(), 300);
    Pdf.SetOrigin(1);
    Pdf.SetPageDimensions(600, 300);
    Pdf.DrawImage(0, 0, 600, 300);
    const auto path = SaveChecked(fromFile ? "file.pdf" : "stream.pdf");
    EXPECT_EQ(ListedImageSizes(path), (std::vector<std::pair<int, int>>{{600, 300}}));
    EXPECT_EQ(ColourAt(path, 150, 150), 0xFF0000u);
    EXPECT_EQ(ColourAt(path, 450, 150), 0xFFFFFFu);
  }
}

TEST_F(CanvasTest, Option2LeavesFontCompressionOnForLaterFonts) {
  ASSERT_NE(Pdf.GetCanvasDC(100, 100), 0u);
  ASSERT_EQ(Pdf.NewPageFromCanvasDC(96, 2), 1);
  const TTarnwickID font = Pdf.AddTrueTypeFont(u"Arial", 1);
  ASSERT_NE(font, 0);
  Pdf.SelectFont(font);
  Pdf.DrawText(10, 10, u"Later text");
  const auto path = SaveChecked();
  const std::string raw = ReadFileBytes(path);
  std::smatch program;
  ASSERT_TRUE(std::regex_search(raw, program, std::regex("<<[^<>]*/Length1[^<>]*>>"))) << "no embedded font program";
  EXPECT_NE(program.str().find("/FlateDecode"), std::string::npos) << program.str();
}

// EMR_EXTSELECTCLIPRGN of device rectangles in Mode.
void RegionRecord(TEmfWriter& Out, uint32_t Mode, std::initializer_list<TEmfRect> Rects) {
  const auto count = static_cast<uint32_t>(Rects.size());
  Out.Begin(EMR_EXTSELECTCLIPRGN);
  Out.Put32(32 + 16 * count);
  Out.Put32(Mode);
  for (uint32_t v : {32u, 1u, count, 16 * count}) Out.Put32(v);
  Out.PutRect({});
  for (const TEmfRect& rect : Rects) Out.PutRect(rect);
  Out.End();
}

// The metafile alone on a page of its size (96 pixels to the inch),
// rendered at 96 dpi by poppler (pdftoppm, or pdftocairo) and by mutool:
// one pixel per metafile pixel. Colours as 0xRRGGBB, row by row.
class MetafilePageTest : public CanvasTest {
protected:
  struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int X, int Y) const { return Pixels.at(static_cast<size_t>(Y) * Width + X); }
  };

  enum class TPoppler { Splash, Cairo };
  std::vector<TPicture> Render(const std::string& Emf, TPoppler Poppler = TPoppler::Splash) {
    TVeltranePDFLibrary0912 lib;
    folio::TMemoryStream stream(Emf);
    EXPECT_NE(lib.ImportEMFFromStream(stream, 0, 0), 0);
    lib.SetOrigin(1);
    const int32_t width = lib.ImageWidth(), height = lib.ImageHeight();
    lib.SetPageDimensions(width, height);
    lib.DrawImage(0, 0, width, height);
    const auto path = Dir / ("page" + std::to_string(++fPages) + ".pdf");
    EXPECT_EQ(lib.SaveToFile(Wide(path)), 1);
    const std::string out = (Dir / "render").string();
    std::vector<TPicture> pictures;
    for (const std::string& command :
         {Poppler == TPoppler::Splash ? Shell({"pdftoppm -r 96 -singlefile", Quoted(path), ShellQuote(out)})
                                      : Shell({"pdftocairo -r 96 -singlefile -png", Quoted(path), ShellQuote(out), "&&",
                                               kConvert, ShellQuote(out + ".png"), ShellQuote("ppm:" + out + ".ppm")}),
          Shell({"mutool draw -q -r 96 -o", ShellQuote(out + ".ppm"), Quoted(path), "1"})}) {
      RunOk(command);
      const auto image = folio::imaging::test::ParseNetpbmImage(ReadFileBytes(out + ".ppm"));
      TPicture picture{image.Width, image.Height, {}};
      for (size_t i = 0; i + 2 < image.Raw.size(); i += 3)
        picture.Pixels.push_back((image.Raw[i] << 16) | (image.Raw[i + 1] << 8) | image.Raw[i + 2]);
      pictures.push_back(std::move(picture));
    }
    return pictures;
  }

  int fPages = 0;
};

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kYellow = 0xFFFF00;

int Distance(uint32_t A, uint32_t B) {
  int sum = 0;
  for (int shift = 0; shift < 24; shift += 8)
    sum += std::abs(static_cast<int>((A >> shift) & 0xFF) - static_cast<int>((B >> shift) & 0xFF));
  return sum;
}

// The raster operation tests' ground: four columns 16 pixels wide of these
// colours (0xRRGGBB; every channel 0 or 255, where the blends that draw the
// operations are exact) down to Bottom, then a yellow brush selected.
constexpr uint32_t kRopColumns[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FFFF};
constexpr uint32_t kRopBrush = 0xFFFF00;
void PaintRopGround(TEmfWriter& Out, int32_t Bottom) {
  const auto bgr = [](uint32_t Rgb) {
    return static_cast<int32_t>(((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | ((Rgb >> 16) & 0xFF));
  };
  Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
  for (int i = 0; i < 4; ++i) {
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1 + i, 0, bgr(kRopColumns[i]), 0});
    Out.Record(EMR_SELECTOBJECT, {1 + i});
    Out.Record(EMR_RECTANGLE, {16 * i, 0, 16 * i + 17, Bottom});
  }
  Out.Record(EMR_CREATEBRUSHINDIRECT, {5, 0, bgr(kRopBrush), 0});
  Out.Record(EMR_SELECTOBJECT, {5});
}

// A red fill of the whole 200 x 100 picture under the clip Clip sets.
std::string RedUnderClip(const std::function<void(TEmfWriter&)>& Clip) {
  return MakeEmf(200, 100, [&](TEmfWriter& Out) {
    Clip(Out);
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    Out.Record(EMR_RECTANGLE, {0, 0, 201, 101});
  });
}

TEST_F(MetafilePageTest, ExcludedRectanglesAndRegionsCutHolesInTheClip) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  struct TCase {
    const char* Name;
    std::function<void(TEmfWriter&)> Clip;
    uint32_t Expected[4];  // at x = 25, 75, 125, 175 on the middle row
  };
  const TCase cases[] = {
      {"exclude",
       [](TEmfWriter& Out) {
         Out.Record(EMR_EXCLUDECLIPRECT, {50, 0, 100, 100});
       },
       {kRed, kWhite, kRed, kRed}},
      {"exclude twice, within an intersection",
       [](TEmfWriter& Out) {
         Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 150, 100});
         Out.Record(EMR_EXCLUDECLIPRECT, {50, 0, 100, 100});
         Out.Record(EMR_EXCLUDECLIPRECT, {0, 0, 10, 10});
       },
       {kRed, kWhite, kRed, kWhite}},
      {"diff",
       [](TEmfWriter& Out) {
         RegionRecord(Out, 4, {{50, 0, 100, 100}, {150, 0, 200, 100}});
       },
       {kRed, kWhite, kRed, kWhite}},
      {"xor with no clip",
       [](TEmfWriter& Out) {
         RegionRecord(Out, 3, {{50, 0, 100, 100}});
       },
       {kRed, kWhite, kRed, kRed}},
      // The region's part outside the clip joins it, the common part leaves.
      {"xor with a region",
       [](TEmfWriter& Out) {
         RegionRecord(Out, 5, {{0, 0, 100, 100}});
         RegionRecord(Out, 3, {{50, 0, 150, 100}});
       },
       {kRed, kWhite, kRed, kWhite}},
      {"xor after an exclusion",
       [](TEmfWriter& Out) {
         Out.Record(EMR_EXCLUDECLIPRECT, {0, 0, 100, 100});
         RegionRecord(Out, 3, {{50, 0, 150, 100}});
       },
       {kWhite, kRed, kWhite, kRed}},
      // Clips of a known shape: intersections, path clips (curves
      // flattened), a narrowing after a save.
      {"xor after two intersections",
       [](TEmfWriter& Out) {
         Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 150, 100});
         Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100});
         RegionRecord(Out, 3, {{50, 0, 200, 100}});
       },
       {kRed, kWhite, kRed, kRed}},
      {"xor after a path clip",
       [](TEmfWriter& Out) {
         Out.Record(EMR_BEGINPATH, {});
         Out.Record(EMR_RECTANGLE, {0, 0, 100, 100});
         Out.Record(EMR_ENDPATH, {});
         Out.Record(EMR_SELECTCLIPPATH, {5});
         RegionRecord(Out, 3, {{50, 0, 150, 100}});
       },
       {kRed, kWhite, kRed, kWhite}},
      {"xor after an ellipse's path clip",
       [](TEmfWriter& Out) {
         Out.Record(EMR_BEGINPATH, {});
         Out.Record(EMR_ELLIPSE, {0, -100, 100, 200});
         Out.Record(EMR_ENDPATH, {});
         Out.Record(EMR_SELECTCLIPPATH, {5});
         RegionRecord(Out, 3, {{50, 0, 150, 100}});
       },
       {kRed, kWhite, kRed, kWhite}},
      {"xor after a clip from before the save",
       [](TEmfWriter& Out) {
         RegionRecord(Out, 5, {{0, 0, 150, 100}});
         Out.Record(EMR_SAVEDC, {});
         Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100});
         RegionRecord(Out, 3, {{50, 0, 150, 100}});
       },
       {kRed, kWhite, kRed, kWhite}},
      // A save keeps the clip; the restore brings it back whole.
      {"exclusion undone by a restore",
       [](TEmfWriter& Out) {
         Out.Record(EMR_SAVEDC, {});
         Out.Record(EMR_EXCLUDECLIPRECT, {50, 0, 100, 100});
         Out.Record(EMR_RESTOREDC, {-1});
       },
       {kRed, kRed, kRed, kRed}},
  };
  for (const TCase& c : cases) {
    for (const TPicture& picture : Render(RedUnderClip(c.Clip))) {
      ASSERT_EQ(picture.Width, 200) << c.Name;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picture.At(25 + 50 * i, 50), c.Expected[i]) << c.Name << ", x " << 25 + 50 * i;
    }
  }
}

TEST_F(MetafilePageTest, HatchedBrushesPaintGdisCellsInTheBackgroundModeOfTheirUse) {
  for (const char* tool : {"pdftocairo", "mutool", "qpdf"}) REQUIRE_TOOL(tool);
  // A blue hatch of each style, opaque on yellow or transparent over
  // white. pdftoppm (poppler 22.12's Splash) draws a
  // tiling pattern inside a scaled form at a wrong scale, so poppler's
  // Cairo renderer stands in for it; it smooths the cells' edges, so the
  // cells' set pixels must be blue on the whole and their clear ones the
  // background.
  static constexpr uint8_t kRows[6][8] = {
      {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
      {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
      {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}};
  // Each style in a square of 64 x 64 of its own, the top row opaque on
  // yellow, the bottom row transparent; the background is the one in force
  // when the brush paints. The sizes are whole multiples of 0.01 mm, so the
  // frame holds the pixels exactly (renderers tile cells of a fraction of
  // a pixel more or less unevenly).
  const std::string emf = MakeEmf(6 * 64, 192, [&](TEmfWriter& Out) {
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    Out.Record(EMR_SETBKCOLOR, {0x00FFFF});
    for (int32_t mode : {2, 1}) {
      for (int32_t style = 0; style < 6; ++style) {
        Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 2, 0xFF0000, style});
        Out.Record(EMR_SELECTOBJECT, {1});
        Out.Record(EMR_SETBKMODE, {mode});
        const int32_t top = mode == 2 ? 0 : 96;
        Out.Record(EMR_RECTANGLE, {64 * style, top, 64 * style + 65, top + 65});
        Out.Record(EMR_SETBKMODE, {3 - mode});
      }
    }
  });
  for (const TPicture& picture : Render(emf, TPoppler::Cairo)) {
    ASSERT_EQ(picture.Width, 6 * 64);
    for (int32_t mode : {2, 1})
      for (int32_t style = 0; style < 6; ++style) {
        const uint32_t back = mode == 2 ? kYellow : kWhite;
        const int left = 64 * style, top = mode == 2 ? 0 : 96;
        // How far each pixel has gone from the background to blue, 0..1,
        // averaged over the cells' set and clear pixels (away from the
        // square's edges).
        double set = 0, clear = 0;
        int setCount = 0, clearCount = 0;
        for (int y = top + 8; y < top + 56; ++y)
          for (int x = left + 8; x < left + 56; ++x) {
            const double blueness = static_cast<double>(Distance(picture.At(x, y), back)) / Distance(kBlue, back);
            if (((kRows[style][y % 8] >> (7 - x % 8)) & 1) != 0) {
              set += blueness;
              ++setCount;
            } else {
              clear += blueness;
              ++clearCount;
            }
          }
        EXPECT_GE(set / setCount, 0.5) << "style " << style << ", mode " << mode;
        EXPECT_LE(clear / clearCount, 0.15) << "style " << style << ", mode " << mode;
      }
  }
  // One pattern per style and background, shared by later fills.
  const std::string shared = MakeEmf(64, 64, [&](TEmfWriter& Out) {
    Out.Record(EMR_SETBKMODE, {2});
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 2, 0xFF0000, 4});
    Out.Record(EMR_SELECTOBJECT, {1});
    for (int i = 0; i < 3; ++i) Out.Record(EMR_RECTANGLE, {0, 10 * i, 10, 10 * i + 10});
    Out.Record(EMR_SETBKMODE, {1});
    Out.Record(EMR_RECTANGLE, {0, 40, 10, 50});
  });
  const std::string all = PlacedQdf(shared);
  EXPECT_EQ(Matches(all, std::regex("/PatternType 1")), 2) << all;
}

TEST_F(MetafilePageTest, HatchedPensStrokeWithTheHatch) {
  for (const char* tool : {"pdftocairo", "mutool"}) REQUIRE_TOOL(tool);
  // A geometric pen 16 pixels wide of a blue vertical hatch (set pixels at
  // x % 8 == 4), over white in the transparent mode.
  const std::string emf = MakeEmf(128, 64, [&](TEmfWriter& Out) {
    Out.Record(EMR_SETBKMODE, {1});
    Out.Record(EMR_EXTCREATEPEN, {2, 0, 0, 0, 0, 0x10200, 16, 2, 0xFF0000, 1, 0});
    Out.Record(EMR_SELECTOBJECT, {2});
    Out.Record(EMR_MOVETOEX, {0, 32});
    Out.Record(EMR_LINETO, {128, 32});
  });
  for (const TPicture& picture : Render(emf, TPoppler::Cairo)) {
    ASSERT_EQ(picture.Width, 128);
    for (int x = 16; x < 112; x += 8) {
      EXPECT_GE(static_cast<double>(Distance(picture.At(x + 4, 32), kWhite)) / Distance(kBlue, kWhite), 0.5)
          << "x " << x + 4;
      EXPECT_LE(Distance(picture.At(x + 1, 32), kWhite), 40) << "x " << x + 1;
    }
    // Nothing beyond the pen's width.
    EXPECT_EQ(picture.At(20, 8), kWhite);
  }
}

// Raster operations combine the source, the brush and what lies below bit
// by bit. Over four bands of destination colours a source of four bands
// the other way is blitted (each 16 pixels, every channel 0 or 255, where
// the blends that draw them are exact), and pattern-only operations fill
// with a yellow brush: every cell is GDI's bitwise result.
TEST_F(MetafilePageTest, RasterOperationsCombineSourceBrushAndDestinationBitByBit) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  constexpr uint32_t kSource[4] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF00FF};  // rows
  // A bitmap of the source rows.
  const auto dib = Dib24(64, 64, [&](int32_t, int32_t Y) { return kSource[Y / 16]; });
  const std::vector<uint8_t>& info = dib.first;
  const std::vector<uint8_t>& bits = dib.second;
  const uint32_t rops[] = {0x8800C6, 0xEE0086, 0x660046, 0x440328, 0xBB0226, 0x1100A6,
                           0x330008, 0x550009, 0x5A0049, 0xFB0A09, 0xAA0029, 0xC000CA};
  for (const uint32_t rop : rops) {
    const uint32_t index = (rop >> 16) & 0xFF;
    const bool sourced = ((index & 0xCC) >> 2) != (index & 0x33);
    const std::string emf = MakeEmf(64, 64, [&](TEmfWriter& Out) {
      PaintRopGround(Out, 65);
      Out.Begin(EMR_BITBLT);
      Out.PutRect({0, 0, 63, 63});
      for (int32_t v : {0, 0, 64, 64}) Out.PutI32(v);
      Out.Put32(rop);
      Out.PutI32(0);
      Out.PutI32(0);
      for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
      Out.Put32(0xFFFFFF);
      Out.Put32(0);  // DIB_RGB_COLORS
      if (sourced) {
        for (uint32_t v : {100u, 40u, 140u, static_cast<uint32_t>(bits.size())}) Out.Put32(v);
        Out.PutBytes(info);
        Out.PutBytes(bits);
      } else {
        for (uint32_t v : {0u, 0u, 0u, 0u}) Out.Put32(v);
      }
      Out.End();
    });
    for (const TPicture& picture : Render(emf)) {
      ASSERT_EQ(picture.Width, 64);
      for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
          uint32_t expected = 0;
          for (int bit = 0; bit < 24; ++bit) {
            const uint32_t p = (kRopBrush >> bit) & 1, s = (kSource[row] >> bit) & 1,
                           d = (kRopColumns[column] >> bit) & 1;
            expected |= ((index >> (p * 4 + s * 2 + d)) & 1) << bit;
          }
          EXPECT_LE(Distance(picture.At(16 * column + 8, 16 * row + 8), expected), 60)
              << std::hex << "rop " << rop << " source " << kSource[row] << " destination " << kRopColumns[column]
              << ": " << picture.At(16 * column + 8, 16 * row + 8) << " for " << expected;
        }
    }
  }
}

// EMR_SETDIBITSTODEVICE puts the bitmap's pixels one to a device pixel
// from its logical point: a 16 x 8 bitmap, red on the left and blue on the
// right, at (20, 10) under a window moved 4 units left lands at (24, 10).
TEST_F(MetafilePageTest, DibitsToDeviceLandOnePerDevicePixel) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  const auto dib = Dib24(16, 8, [](int32_t X, int32_t) { return X < 8 ? 0xFF0000u : 0x0000FFu; });
  const std::vector<uint8_t>& info = dib.first;
  const std::vector<uint8_t>& bits = dib.second;
  const std::string emf = MakeEmf(64, 32, [&](TEmfWriter& Out) {
    Out.Record(EMR_SETWINDOWORGEX, {-4, 0});
    Out.Begin(EMR_SETDIBITSTODEVICE);
    Out.PutRect({24, 10, 40, 18});
    for (int32_t v : {20, 10, 0, 0, 16, 8}) Out.PutI32(v);
    for (uint32_t v : {76u, 40u, 116u, static_cast<uint32_t>(bits.size()), 0u, 0u, 8u}) Out.Put32(v);
    Out.PutBytes(info);
    Out.PutBytes(bits);
    Out.End();
  });
  for (const TPicture& picture : Render(emf)) {
    ASSERT_EQ(picture.Width, 64);
    EXPECT_LE(Distance(picture.At(22, 14), kWhite), 60);
    EXPECT_LE(Distance(picture.At(27, 14), kRed), 60);
    EXPECT_LE(Distance(picture.At(36, 14), kBlue), 60);
    EXPECT_LE(Distance(picture.At(42, 14), kWhite), 60);
    EXPECT_LE(Distance(picture.At(30, 20), kWhite), 60);
  }
}

// A binary raster operation mixes the brush's colour with what lies below
// bit by bit: over four bands of destination colours a yellow rectangle
// drawn under each mix that one blend gives (every channel 0 or 255, where
// the blends are exact) leaves GDI's result in every band.
TEST_F(MetafilePageTest, BinaryRasterOperationsMixTheBrushWithTheDestination) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  // R2_BLACK, NOTCOPYPEN, NOT, MASKPEN, MASKNOTPEN, MERGEPEN, MERGENOTPEN,
  // XORPEN, NOTXORPEN, NOP, WHITE.
  for (const int32_t mix : {1, 4, 6, 9, 3, 15, 12, 7, 10, 11, 16}) {
    const std::string emf = MakeEmf(64, 16, [&](TEmfWriter& Out) {
      PaintRopGround(Out, 17);
      Out.Record(EMR_SETROP2, {mix});
      Out.Record(EMR_RECTANGLE, {0, 0, 65, 17});
    });
    for (const TPicture& picture : Render(emf)) {
      ASSERT_EQ(picture.Width, 64);
      for (int column = 0; column < 4; ++column) {
        uint32_t expected = 0;
        for (int bit = 0; bit < 24; ++bit) {
          const uint32_t p = (kRopBrush >> bit) & 1, d = (kRopColumns[column] >> bit) & 1;
          // A mix less one is its truth table: bit P * 2 + D the result.
          const uint32_t table = static_cast<uint32_t>(mix - 1);
          expected |= ((table >> (p * 2 + d)) & 1) << bit;
        }
        EXPECT_LE(Distance(picture.At(16 * column + 8, 8), expected), 60)
            << std::hex << "mix " << mix << " destination " << kRopColumns[column] << ": "
            << picture.At(16 * column + 8, 8) << " for " << expected;
      }
    }
  }
}

// A bitmap is drawn in its colour table's colours, a monochrome one too;
// a table of palette indexes (DIB_PAL_COLORS) names colours of the palette
// selected. Two 1-bit bitmaps of two pixels, 0 then 1: one of blue and
// yellow, one of indexes 2 and 1 into a palette of black, red and green.
TEST_F(MetafilePageTest, BitmapsTakeTheirColourTablesAndPaletteIndexes) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  const auto stretched = [](TEmfWriter& Out, int32_t X, uint32_t Usage, const std::vector<uint8_t>& Table) {
    std::vector<uint8_t> info(40, 0);
    info[0] = 40;
    info[4] = 2;
    info[8] = 1;
    info[12] = 1;
    info[14] = 1;
    info[32] = 2;  // two colours
    info.insert(info.end(), Table.begin(), Table.end());
    const std::vector<uint8_t> bits = {0x40, 0, 0, 0};  // 0, then 1
    Out.Begin(EMR_STRETCHDIBITS);
    Out.PutRect({X, 0, X + 31, 15});
    for (int32_t v : {X, 0, 0, 0, 2, 1}) Out.PutI32(v);
    const uint32_t infoAt = 80, bitsAt = infoAt + static_cast<uint32_t>(info.size());
    for (uint32_t v :
         {infoAt, static_cast<uint32_t>(info.size()), bitsAt, static_cast<uint32_t>(bits.size()), Usage, 0x00CC0020u})
      Out.Put32(v);
    Out.PutI32(32);
    Out.PutI32(16);
    Out.PutBytes(info);
    Out.PutBytes(bits);
    Out.End();
  };
  const std::string emf = MakeEmf(64, 16, [&](TEmfWriter& Out) {
    stretched(Out, 0, 0, {255, 0, 0, 0, 0, 255, 255, 0});  // blue, yellow (blue green red order)
    Out.Record(EMR_CREATEPALETTE, {1, 0x00030300, 0x000000, 0x0000FF, 0x00FF00});
    Out.Record(EMR_SELECTPALETTE, {1});
    stretched(Out, 32, 1, {2, 0, 1, 0});
  });
  for (const TPicture& picture : Render(emf)) {
    ASSERT_EQ(picture.Width, 64);
    EXPECT_LE(Distance(picture.At(8, 8), kBlue), 60);
    EXPECT_LE(Distance(picture.At(24, 8), kYellow), 60);
    EXPECT_LE(Distance(picture.At(40, 8), 0x00FF00), 60);
    EXPECT_LE(Distance(picture.At(56, 8), kRed), 60);
  }
}

TEST_F(MetafilePageTest, PatternBrushCellsLieFromTheDevicesTopLeftCorner) {
  for (const char* tool : {"pdftocairo", "mutool"}) REQUIRE_TOOL(tool);
  // A 16 x 16 cell whose top left quarter is blue, the rest white, filling
  // a rectangle that starts off the cells' grid, in a picture whose height
  // is no multiple of 16: the blue quarters must lie where x % 16 < 8 and
  // y % 16 < 8, as GDI lays them from the top left corner.
  std::vector<uint8_t> info(40, 0), bits(16 * 48, 255);
  info[0] = 40;
  info[4] = 16;
  info[8] = 16;  // bottom-up
  info[12] = 1;
  info[14] = 24;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = bits.data() + (15 - y) * 48 + 3 * x;
      p[1] = p[2] = 0;  // blue, in blue green red order
    }
  const std::string emf = MakeEmf(72, 72, [&](TEmfWriter& Out) {
    Out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    Out.Put32(1);
    Out.Put32(0);
    Out.Put32(32);
    Out.Put32(static_cast<uint32_t>(info.size()));
    Out.Put32(32 + static_cast<uint32_t>(info.size()));
    Out.Put32(static_cast<uint32_t>(bits.size()));
    Out.PutBytes(info);
    Out.PutBytes(bits);
    Out.End();
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    Out.Record(EMR_RECTANGLE, {3, 5, 70, 71});
  });
  for (const TPicture& picture : Render(emf, TPoppler::Cairo)) {
    ASSERT_EQ(picture.Width, 72);
    for (int y = 16; y < 64; y += 16)
      for (int x = 16; x < 64; x += 16)
        for (int dy : {2, 5, 10, 13})
          for (int dx : {2, 5, 10, 13}) {
            const uint32_t expected = dx < 8 && dy < 8 ? kBlue : kWhite;
            EXPECT_LE(Distance(picture.At(x + dx, y + dy), expected), 60) << "at " << x + dx << ", " << y + dy;
          }
  }
}

TEST_F(MetafilePageTest, TextInAPathBracketFillsAndClipsAsItsOutlines) {
  for (const char* tool : {"pdftoppm", "mutool"}) REQUIRE_TOOL(tool);
  // An H of Arial 80 pixels high hangs from (20, 10): its left stem runs
  // about from x = 26 to 34, the gap between the stems above the bar from
  // 35 to 62, its cap height from y = 25 down to the baseline at 82.
  const auto letter = [](TEmfWriter& Out) {
    folio::test::FontRecord(Out, 2, -80, u"Arial");
    Out.Record(EMR_SELECTOBJECT, {2});
    Out.Record(EMR_BEGINPATH, {});
    Out.TextOut(20, 10, u"H");
    Out.Record(EMR_ENDPATH, {});
  };
  struct TCase {
    const char* Name;
    std::function<void(TEmfWriter&)> Use;
    uint32_t Stem, Gap, Outside;
  };
  const TCase cases[] = {
      {"filled",
       [](TEmfWriter& Out) {
         Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
         Out.Record(EMR_SELECTOBJECT, {1});
         Out.Record(EMR_FILLPATH, {0, 0, 0, 0});
       },
       kRed, kWhite, kWhite},
      {"clipping",
       [](TEmfWriter& Out) {
         Out.Record(EMR_SELECTCLIPPATH, {5});
         Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF0000, 0});
         Out.Record(EMR_SELECTOBJECT, {1});
         Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
         Out.Record(EMR_RECTANGLE, {0, 0, 201, 101});
       },
       kBlue, kWhite, kWhite},
  };
  for (const TCase& c : cases) {
    const std::string emf = MakeEmf(200, 100, [&](TEmfWriter& Out) {
      letter(Out);
      c.Use(Out);
    });
    for (const TPicture& picture : Render(emf)) {
      ASSERT_EQ(picture.Width, 200);
      EXPECT_EQ(picture.At(30, 60), c.Stem) << c.Name;
      EXPECT_EQ(picture.At(48, 35), c.Gap) << c.Name;
      EXPECT_EQ(picture.At(150, 50), c.Outside) << c.Name;
      // The text's own colour (black) is nowhere.
      EXPECT_EQ(std::count(picture.Pixels.begin(), picture.Pixels.end(), 0u), 0) << c.Name;
    }
  }
}

}  // namespace
}  // namespace folio::pdf::test
