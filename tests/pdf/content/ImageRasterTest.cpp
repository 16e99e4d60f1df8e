// Rasterised image objects, the bitmap kept as a BMP file, and the
// readers' own file and stream entries. ImageMagick decodes the TIFF
// fixtures, pdfimages extracts and lists what the engine wrote, pdftoppm
// renders a metafile's vector form for comparison.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "metafile/EmfReader.h"
#include "metafile/EmfWriter.h"
#include "pdf/content/Image.h"
#include "pdf/content/PNGReader.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/Predictors.h"
#include "pdf/render/TIFFPageDecoder.h"
#include "tests/pdf/content/ImageFixtures.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::PictureRMSE;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::Wide;
using folio::test::WriteFileBytes;

// The one image of a saved document, extracted by pdfimages as a PNG file.
std::string ExtractedImage(const std::string& Pdf, const TTempDir& Dir) {
  const std::string prefix = (Dir / "extracted").string();
  RunOk(Shell({"pdfimages -png", ShellQuote(Pdf), ShellQuote(prefix)}));
  return prefix + "-000.png";
}

// Image data from Path, imported with Options and drawn over a page of its
// size; the saved file (empty when the import refused the data).
std::string PlaceWithOption(TPageDoc& D, const TTempDir& Dir, const std::string& Data, int32_t Options,
                            TPDFImage*& Image) {
  D.Blank();
  folio::TMemoryStream stream(Data);
  Image = D.Doc.NewImageFromStream(stream, Options, 0);
  if (!Image) return {};
  D.Tree().SetPageWidth(Image->Width());
  D.Tree().SetPageHeight(Image->Height());
  DrawFullPage(D, *Image);
  return D.Save(Dir, "placed" + std::to_string(Options) + ".pdf");
}

void ExpectRasterisingSettings(const TPDFImage& Image) {
  const TGDIPlusSettings& s = Image.GDIPlusSettings;
  EXPECT_TRUE(s.UseGDIPlus && s.Smoothing && s.AccurateInterpolation && s.SmoothImages && s.ProcessNullPath);
  EXPECT_EQ(s.MonoThreshold, 0);
}

// ------------------------------------------------------------- TIFF pages

// The JPEG file Path.jpg wrapped as an old-style JPEG TIFF at Path: one
// strip that is the whole interchange file, which the JPEGInterchangeFormat
// tag also points to, YCbCr samples subsampled as the JPEG data say.
void WrapAsOldStyleJPEGTIFF(const std::string& Path, int Width, int Height) {
  const std::string jpeg = ReadFileBytes(Path + ".jpg");
  constexpr uint16_t kEntries = 11;
  const uint32_t bitsAt = TIFFDataOffset(kEntries), jpegAt = bitsAt + 6;
  const auto size = static_cast<uint32_t>(jpeg.size());
  const std::string entries = TIFFEntry(256, 3, 1, Width) + TIFFEntry(257, 3, 1, Height) +
                              TIFFEntry(258, 3, 3, bitsAt) + TIFFEntry(259, 3, 1, 6) + TIFFEntry(262, 3, 1, 6) +
                              TIFFEntry(273, 4, 1, jpegAt) + TIFFEntry(277, 3, 1, 3) + TIFFEntry(278, 3, 1, Height) +
                              TIFFEntry(279, 4, 1, size) + TIFFEntry(513, 4, 1, jpegAt) + TIFFEntry(514, 4, 1, size);
  WriteFileBytes(Path, TIFFWith(entries, kEntries) + std::string("\x08\0\x08\0\x08\0", 6) + jpeg);
}

struct TRasterCase {
  const char* Name;
  const char* Make;  // IN is the picture, OUT the TIFF file
  int32_t Page;      // asked for with the option -Page
  int32_t Frame;     // the frame ImageMagick shows for it
  int Width, Height;
  double MaxRMSE;  // of pdfimages' extraction against the reference
  // The engine's own import (option Page) refuses the page.
  bool Refused = false;
  // The reference picture, over white: ImageMagick's decode of OUT[Frame],
  // or of this file.
  const char* Reference = nullptr;
  // Make wrote a JPEG file to OUT.jpg, to be wrapped as old-style JPEG.
  bool OldStyleJPEG = false;
};

class RasterisedTIFF : public ::testing::TestWithParam<TRasterCase> {};

TEST_P(RasterisedTIFF, OneBitmapOfThePageSizeAsImageMagickDecodesThePage) {
  const TRasterCase& c = GetParam();
  for (const char* tool : {"convert", "compare", "tiffcp", "pdfimages"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const std::string path = (dir / "a.tif").string();
  const auto expand = [&](const char* Text) {
    const std::string in = std::regex_replace(Text, std::regex("\\bIN\\b"), ShellQuote(picture));
    return std::regex_replace(in, std::regex("\\bOUT\\b"), ShellQuote(path));
  };
  RunOk(expand(c.Make));
  if (c.OldStyleJPEG) WrapAsOldStyleJPEGTIFF(path, c.Width, c.Height);
  const std::string reference = (dir / "reference.png").string();
  const std::string source = c.Reference ? expand(c.Reference) : ShellQuote(path + "[" + std::to_string(c.Frame) + "]");
  RunOk(Shell({"convert", source, "-background white -alpha remove -alpha off", ShellQuote(reference)}));

  TPageDoc own;
  TPDFImage* imported = nullptr;
  PlaceWithOption(own, dir, ReadFileBytes(path), c.Page, imported);
  EXPECT_EQ(imported == nullptr, c.Refused) << "the engine's own import";

  TPageDoc d;
  TPDFImage* image = nullptr;
  // libtiff's complaints (old-style JPEG draws some) stay off stderr.
  ::testing::internal::CaptureStderr();
  const std::string pdf = PlaceWithOption(d, dir, ReadFileBytes(path), -c.Page, image);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(image, nullptr) << "the page was not rasterised";
  EXPECT_EQ(image->ImageType(), TPDFImageType::itBMP);
  EXPECT_EQ(image->Width(), c.Width);
  EXPECT_EQ(image->Height(), c.Height);
  ExpectRasterisingSettings(*image);
  // Flate whatever the image's own setting, which stays as it was.
  EXPECT_EQ(image->ImageDictionary()->StringValue("Filter"), "FlateDecode");
  EXPECT_EQ(image->Compress(), 0);

  const std::vector<TListed> listed = ListImages(pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Width, c.Width);
  EXPECT_EQ(listed[0].Height, c.Height);
  EXPECT_EQ(listed[0].Color, "rgb");
  EXPECT_EQ(listed[0].Bpc, "8");
  const double rmse = PictureRMSE(ExtractedImage(pdf, dir), reference);
  EXPECT_LE(rmse, c.MaxRMSE);
}

// Separate planes, the predictor and the newer compressions by tiffcp from
// an uncompressed file.
#define FROM_PLAIN(Options) "convert IN -compress none OUT.0.tif && tiffcp " Options " OUT.0.tif OUT"

INSTANTIATE_TEST_SUITE_P(
    Pages, RasterisedTIFF,
    ::testing::Values(
        TRasterCase{"LZWStrips", "convert IN -compress lzw OUT", 1, 0, 97, 61, 0.0},
        TRasterCase{"Tiles", "convert IN -compress none OUT.0.tif && tiffcp -t -w 16 -l 16 -c lzw:2 OUT.0.tif OUT", 1,
                    0, 97, 61, 0.0},
        TRasterCase{"Group4", "convert IN -monochrome -compress group4 OUT", 1, 0, 97, 61, 0.0},
        TRasterCase{"SixteenBits", "convert IN -depth 16 -compress zip OUT", 1, 0, 97, 61, 0.0},
        // The palette's 16-bit entries keep their high bytes; ImageMagick rounds.
        TRasterCase{"Palette", "convert IN -colors 16 -type palette -compress lzw OUT", 1, 0, 97, 61, 0.005},
        TRasterCase{"SecondOfThreePages", "convert IN '(' IN -rotate 90 ')' '(' IN -negate ')' -compress lzw OUT", 2, 1,
                    61, 97, 0.0},
        // A page past the last gives the last.
        TRasterCase{"PastTheLastPage", "convert IN '(' IN -rotate 90 ')' '(' IN -negate ')' -compress lzw OUT", 5, 2,
                    97, 61, 0.0},
        // Pages the engine's own import refuses.
        TRasterCase{"SeparatePlanes", FROM_PLAIN("-p separate -c lzw"), 1, 0, 97, 61, 0.0, true},
        TRasterCase{"ZSTD", FROM_PLAIN("-c zstd"), 1, 0, 97, 61, 0.0, true},
        TRasterCase{"LZMA", FROM_PLAIN("-c lzma"), 1, 0, 97, 61, 0.0, true},
        // The reference is the JPEG data decoded on their own.
        TRasterCase{"OldStyleJPEG", "convert IN -quality 90 OUT.jpg", 1, 0, 97, 61, 0.0, true, "OUT.jpg", true},
        // Pages it reads otherwise: alpha dropped there, composed over white
        // here; CMYK turned into RGB as ImageMagick turns it, where the
        // engine's DeviceCMYK goes through the renderer's own conversion.
        TRasterCase{"Alpha",
                    "convert IN '(' +clone -fx 'i/w' -colorspace gray ')' -compose copy_opacity -composite "
                    "-compress lzw OUT",
                    1, 0, 97, 61, 0.005},
        TRasterCase{"CMYK", "convert IN -colorspace CMYK -compress lzw OUT", 1, 0, 97, 61, 0.0},
        // libtiff's Lab conversion approximates the sRGB curve.
        TRasterCase{"CIELab", "convert IN -colorspace Lab -compress none OUT", 1, 0, 97, 61, 0.025},
        // Samples libtiff's RGBA reading does not take: the engine's own
        // image object, drawn by the page renderer.
        TRasterCase{"RGBFourBits", "convert IN -depth 4 -compress none OUT", 1, 0, 97, 61, 0.0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A page whose Orientation tag is any of 1 to 8 is drawn in the order its
// file stores it, rasterised as by the engine's own image object: both show
// what the same file with the tag 1 shows.
TEST(RasterisedTIFF, OrientedPagesKeepTheStoredOrderAsTheImageObjectDoes) {
  for (const char* tool : {"convert", "compare", "tiffset", "pdfimages"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string stored = (dir / "stored.tif").string();
  RunOk(Shell({"convert", ShellQuote(MakePicture(dir)), "-compress lzw", ShellQuote(stored)}));
  const std::string reference = (dir / "reference.png").string();
  RunOk(Shell({"convert", ShellQuote(stored), "-background white -alpha remove -alpha off", ShellQuote(reference)}));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string path = (dir / ("oriented" + std::to_string(orientation) + ".tif")).string();
    WriteFileBytes(path, ReadFileBytes(stored));
    RunOk(Shell({"tiffset -s 274", std::to_string(orientation), ShellQuote(path)}));
    for (const int32_t option : {-1, 1}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", option " + std::to_string(option));
      TPageDoc d;
      TPDFImage* image = nullptr;
      const std::string pdf = PlaceWithOption(d, dir, ReadFileBytes(path), option, image);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->Width(), 97);
      EXPECT_EQ(image->Height(), 61);
      EXPECT_EQ(PictureRMSE(ExtractedImage(pdf, dir), reference), 0);
    }
  }
}

// Pages no decoder draws whole, or too large: the decoder names the reason,
// the rasterising answers false, nothing reaches stderr, and no raster past
// the cap on decoded data is allocated.
TEST(RasterisedTIFF, BrokenHugeOrUndrawablePagesAnswerFalse) {
  for (const char* tool : {"convert", "tiffcp"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const auto made = [&](const std::string& Options) {
    const std::string path = (dir / "made.tif").string();
    RunOk(Shell({"convert", ShellQuote(picture), Options, ShellQuote(path)}));
    return ReadFileBytes(path);
  };
  // A page of one strip of 48 bytes, which start after the directory.
  const auto rgbPage = [](uint32_t Width, uint32_t Height, uint16_t Compression, uint16_t Photometric) {
    constexpr uint16_t kEntries = 9;
    const std::string entries = TIFFEntry(256, 4, 1, Width) + TIFFEntry(257, 4, 1, Height) + TIFFEntry(258, 3, 1, 8) +
                                TIFFEntry(259, 3, 1, Compression) + TIFFEntry(262, 3, 1, Photometric) +
                                TIFFEntry(273, 4, 1, TIFFDataOffset(kEntries)) +
                                TIFFEntry(277, 3, 1, Photometric == 2 ? 3 : 1) + TIFFEntry(278, 4, 1, Height) +
                                TIFFEntry(279, 4, 1, 48);
    return TIFFWith(entries, kEntries);
  };
  const std::string plain = made("-compress none");
  struct TCase {
    const char* Name;
    std::string Data;
    int32_t Page;
    TTIFFPageDecode Result;  // of the decoder
  };
  const std::vector<TCase> cases = {
      {"garbage LZW strip", rgbPage(4, 4, 5, 2) + std::string(48, '\xFF'), 1, TTIFFPageDecode::Failed},
      {"truncated strip", rgbPage(4, 4, 1, 2) + std::string(20, '\0'), 1, TTIFFPageDecode::Failed},
      {"strip past the file", rgbPage(4, 4, 1, 2), 1, TTIFFPageDecode::Failed},
      // 24-bit samples within the cap, libtiff's 32-bit raster not.
      {"raster past the cap", made("-resize 300x1000! -compress zip"), 1, TTIFFPageDecode::Failed},
      {"2^31 - 1 square", rgbPage(0x7FFFFFFF, 0x7FFFFFFF, 1, 2) + std::string(48, '\0'), 1, TTIFFPageDecode::Failed},
      // A transparency mask has no colours for either reader.
      {"transparency mask", rgbPage(4, 4, 1, 4) + std::string(48, '\0'), 1, TTIFFPageDecode::Unsupported},
  };
  const folio::test::TLimitGuard cap(1000000);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ::testing::internal::CaptureStderr();
    TRGBImage pixels{1, 1, {0, 0, 0}};
    std::string error;
    EXPECT_EQ(DecodeTIFFPage(c.Data, c.Page - 1, DecodedSizeLimit(), pixels, error), c.Result);
    EXPECT_TRUE(pixels.Pixels.empty() && pixels.Width == 0);
    EXPECT_NE(error, "");
    TPageDoc d;
    d.Blank();
    folio::TMemoryStream stream(c.Data);
    EXPECT_EQ(d.Doc.NewImageFromStream(stream, -c.Page, 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  // The layouts libtiff's RGBA reading does not take are told apart from
  // failures, so that the engine's own image can draw them.
  TRGBImage pixels;
  std::string error;
  EXPECT_EQ(DecodeTIFFPage(made("-depth 4 -compress none"), 0, DecodedSizeLimit(), pixels, error),
            TTIFFPageDecode::Unsupported);
  EXPECT_NE(error.find("can not handle"), std::string::npos) << error;
  // No page 2 in a file of one.
  EXPECT_EQ(DecodeTIFFPage(plain, 1, DecodedSizeLimit(), pixels, error), TTIFFPageDecode::Failed);
  EXPECT_EQ(DecodeTIFFPage(plain, 0, DecodedSizeLimit(), pixels, error), TTIFFPageDecode::Decoded);
  EXPECT_EQ(pixels.Width, 97);
  EXPECT_EQ(pixels.Pixels.size(), size_t{97} * 61 * 3);
}

// --------------------------------------------------------------- metafiles

// A 200 x 100 pixel EMF: a red square, a blue ellipse, no pen.
std::string TwoShapesEmf() {
  using namespace metafile;
  TEmfWriter out;
  out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
  out.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, 0xFF0000, 0});
  out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000008)});  // NULL_PEN
  out.Record(EMR_SELECTOBJECT, {1});
  out.Record(EMR_RECTANGLE, {10, 10, 90, 90});
  out.Record(EMR_SELECTOBJECT, {2});
  out.Record(EMR_ELLIPSE, {110, 10, 190, 90});
  const std::vector<uint8_t> emf = out.Finish({0, 0, 199, 99}, {0, 0, 200 * 2540 / 96, 100 * 2540 / 96}, 3);
  return std::string(emf.begin(), emf.end());
}

TEST(RasterisedMetafile, OneBitmapOfItsPixelSizeThatShowsWhatItsFormShows) {
  for (const char* tool : {"compare", "pdfimages", "pdftoppm"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string emf = TwoShapesEmf();
  TPageDoc d;
  TPDFImage* image = nullptr;
  const std::string raster = PlaceWithOption(d, dir, emf, -1, image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ImageType(), TPDFImageType::itBMP);
  EXPECT_EQ(image->Width(), 200);
  EXPECT_EQ(image->Height(), 100);
  ExpectRasterisingSettings(*image);
  const std::vector<TListed> listed = ListImages(raster);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Width, 200);
  EXPECT_EQ(listed[0].Height, 100);

  // The form on a page of its size in points, rendered at 96 dpi; its box
  // has the shorter side 1.
  TPageDoc v;
  v.Blank();
  folio::TMemoryStream source(emf);
  const TPDFImage* form = v.Doc.NewImageFromStream(source, 0, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ImageType(), TPDFImageType::itEMF);
  v.Tree().SetPageWidth(form->Width());
  v.Tree().SetPageHeight(form->Height());
  v.Tree().UseImage(*form);
  const std::string side = std::to_string(form->Height());
  v.Writer().Draw("q " + side + " 0 0 " + side + " 0 0 cm /" + form->Name() + " Do Q");
  const std::string vector = v.Save(dir, "vector.pdf");
  const std::string render = (dir / "vector").string();
  RunOk(Shell({"pdftoppm -r 96 -png -singlefile", ShellQuote(vector), ShellQuote(render)}));
  EXPECT_LE(PictureRMSE(ExtractedImage(raster, dir), render + ".png"), 0.02);
}

TEST(RasterisedMetafile, TheEmfEntryLeavesTheKindToTheBitmapOrTheCaller) {
  TPageDoc d;
  d.Blank();
  const std::string emf = TwoShapesEmf();
  for (int32_t general : {0, 1}) {
    TPDFImage image(d.Doc.Structure(), "Im");
    image.SetImageType(TPDFImageType::itPNG);
    folio::TMemoryStream stream(emf);
    ASSERT_TRUE(image.NewEMFFromStream(stream, 0, general));
    // A form keeps the kind the image had; a bitmap is itBMP.
    EXPECT_EQ(image.ImageType(), general == 1 ? TPDFImageType::itBMP : TPDFImageType::itPNG);
    EXPECT_EQ(image.Width(), general == 1 ? 200 : 150);
    // The document's entry names the kind.
    folio::TMemoryStream again(emf);
    const TPDFImage* listed = d.Doc.NewEMFFromStream(again, 0, general);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->ImageType(), general == 1 ? TPDFImageType::itBMP : TPDFImageType::itEMF);
  }
  // A metafile whose pixels do not fit the cap on decoded data is refused.
  using namespace metafile;
  TEmfWriter huge;
  const std::vector<uint8_t> big = huge.Finish({0, 0, 99999, 99999}, {0, 0, 2540000, 2540000}, 1);
  TPDFImage image(d.Doc.Structure(), "Big");
  folio::TMemoryStream stream(std::string(big.begin(), big.end()));
  EXPECT_FALSE(image.NewEMFFromStream(stream, 0, 1));
}

// -------------------------------------------- the bitmap kept as a BMP file

struct TKeptBitmapCase {
  const char* Name;
  const char* Make;  // IN the picture, OUT the file
  const char* File;
  double MaxError;  // mean sample error of the kept BMP against the source's decode
};

class KeptBitmap : public ::testing::TestWithParam<TKeptBitmapCase> {};

TEST_P(KeptBitmap, NeedDataKeepsTheBitmapAsABMPFileOfTheSamePixels) {
  const TKeptBitmapCase& c = GetParam();
  REQUIRE_TOOL("convert");
  TTempDir dir;
  const std::string path = (dir / c.File).string();
  std::string make = std::regex_replace(c.Make, std::regex("\\bIN\\b"), ShellQuote(MakePicture(dir)));
  RunOk(std::regex_replace(make, std::regex("\\bOUT\\b"), ShellQuote(path)));
  TPageDoc d;
  d.Blank();
  TPDFImage image(d.Doc.Structure(), "Im");
  image.SetNeedData(true);
  folio::TMemoryStream stream(ReadFileBytes(path));
  ASSERT_TRUE(image.NewImageFromStream(stream, 0));
  ASSERT_TRUE(image.ImageData().starts_with("BM")) << "no BMP file kept";
  const std::string kept = (dir / "kept.bmp").string();
  WriteFileBytes(kept, image.ImageData());
  const auto rgb = [](const std::string& File) {
    return RunCommand(Shell({"convert", ShellQuote(File), "-alpha off -colorspace sRGB -depth 8 rgb:-"})).Output;
  };
  EXPECT_LE(MeanAbsoluteError(rgb(kept), rgb(path)), c.MaxError);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KeptBitmap,
    ::testing::Values(TKeptBitmapCase{"GIF", "convert IN -colors 64 OUT", "a.gif", 0},
                      TKeptBitmapCase{"Palette8BMP", "convert IN -colors 200 BMP3:OUT", "a.bmp", 0},
                      TKeptBitmapCase{"Palette4BMP", "convert IN -colors 16 -depth 4 BMP3:OUT", "a.bmp", 0},
                      TKeptBitmapCase{"OneBitBMP", "convert IN -monochrome BMP3:OUT", "a.bmp", 0},
                      TKeptBitmapCase{"Bits32BMP", "convert IN -alpha set BMP:OUT", "a.bmp", 0},
                      // Decoded from its strips; YCbCr to RGB rounds differently.
                      TKeptBitmapCase{"YCbCrTIFF", "convert IN -colorspace YCbCr -compress none OUT", "a.tif", 1.0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------- the readers' own entries

TEST(ReaderEntries, TIFFAndPNGFilesAndStreamsAsTheirToolsSeeThem) {
  for (const char* tool : {"convert", "tiffinfo", "identify"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string picture = MakePicture(dir);
  const std::string tiff = (dir / "three.tif").string(), png = (dir / "a.png").string();
  RunOk(Shell({"convert", ShellQuote(picture), "'('", ShellQuote(picture), "-rotate 90 ')'", ShellQuote(picture),
               "-compress lzw", ShellQuote(tiff)}));
  RunOk(Shell({"convert", ShellQuote(picture), "-resize 40x30!", ShellQuote(png)}));
  const std::string info = RunOk(Shell({"tiffinfo", ShellQuote(tiff)}));
  const std::regex directory("TIFF Directory");
  const auto directories =
      std::distance(std::sregex_iterator(info.begin(), info.end(), directory), std::sregex_iterator());

  TPDFTIFF fromFile;
  EXPECT_EQ(fromFile.FirstIFDPosition(), 0);
  fromFile.LoadFromFile(Wide(tiff));
  EXPECT_TRUE(fromFile.ValidTIFF());
  EXPECT_EQ(fromFile.PageCount(), directories);
  EXPECT_EQ(fromFile.FirstIFDPosition(), 4);
  ASSERT_NE(fromFile.Page(2), nullptr);
  EXPECT_EQ(fromFile.Page(2)->Width, 61);
  // A stream is read from its start, wherever it stands; one page is parsed.
  folio::TMemoryStream stream(ReadFileBytes(tiff));
  stream.SetPosition(100);
  TPDFTIFF fromStream;
  fromStream.LoadFromStream(stream, 1);
  ASSERT_NE(fromStream.Page(1), nullptr);
  EXPECT_EQ(fromStream.Page(1)->Width, 61);
  // A file that is missing, or no TIFF, leaves the reader invalid.
  fromFile.LoadFromFile(Wide(dir / "missing.tif"));
  EXPECT_FALSE(fromFile.ValidTIFF());
  EXPECT_EQ(fromFile.PageCount(), 0);
  EXPECT_EQ(fromFile.FirstIFDPosition(), 0);
  fromFile.LoadFromFile(Wide(png));
  EXPECT_FALSE(fromFile.ValidTIFF());

  TPNGReader reader;
  reader.LoadFromFile(Wide(png));
  EXPECT_EQ(RunOk(Shell({"identify -format %wx%h", ShellQuote(png)})),
            std::to_string(reader.Width()) + "x" + std::to_string(reader.Height()));
  EXPECT_FALSE(reader.ImageData().empty());
  TPNGReader missing;
  missing.LoadFromFile(Wide(dir / "missing.png"));
  EXPECT_EQ(missing.Width(), 0u);
  EXPECT_TRUE(missing.ImageData().empty());
}

}  // namespace
}  // namespace folio::pdf::test
