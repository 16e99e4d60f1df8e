// The document's images: names, the list and its queries, the settings an
// image takes from the document, the fonts a metafile conversion brings, and
// JPEGs made by cjpeg and ImageMagick placed on pages and read back by
// poppler and qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "metafile/EmfWriter.h"
#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/core/Buffer.h"
#include "platform/Files.h"
#include "tests/pdf/content/ImageFixtures.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/EmfRecords.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

std::string MakeJPEG(const TTempDir& Dir, const std::string& CjpegOptions, const std::string& Name = "in.jpg") {
  const std::string path = (Dir / Name).string();
  RunOk(Shell({"cjpeg", CjpegOptions, "-outfile", ShellQuote(path), ShellQuote(MakePicture(Dir))}));
  return path;
}

TPDFImage* AddImage(TPageDoc& D, const std::string& Data, int32_t Options = 0, int32_t Compress = 0) {
  folio::TMemoryStream stream(Data);
  return D.Doc.NewImageFromStream(stream, Options, Compress);
}

// ------------------------------------------------------ list and settings

TEST(DocumentImages, NamesAreUniqueAndTheListAnswersQueries) {
  TTempDir dir;
  REQUIRE_TOOL("cjpeg");
  const std::string jpeg = ReadFileBytes(MakeJPEG(dir, ""));
  TPageDoc d;
  d.Blank();
  TPDFImage* first = AddImage(d, jpeg);
  TPDFImage* second = AddImage(d, jpeg);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::regex name("TarnwickIm[0-9a-f]{8}");
  EXPECT_TRUE(std::regex_match(first->Name(), name)) << first->Name();
  EXPECT_TRUE(std::regex_match(second->Name(), name)) << second->Name();
  EXPECT_NE(first->Name(), second->Name());
  EXPECT_NE(first->IndRef()->ObjNum, second->IndRef()->ObjNum);

  EXPECT_EQ(d.Doc.ImageCount(), 2);
  EXPECT_EQ(d.Doc.Image(0), first);
  EXPECT_EQ(d.Doc.Image(1), second);
  EXPECT_EQ(d.Doc.Image(-1), nullptr);
  EXPECT_EQ(d.Doc.Image(2), nullptr);
  TPDFImage stranger(d.Doc.Structure(), "ImX");
  EXPECT_TRUE(d.Doc.IsImage(first));
  EXPECT_FALSE(d.Doc.IsImage(&stranger));
  EXPECT_FALSE(d.Doc.IsImage(nullptr));

  EXPECT_EQ(AddImage(d, "no image at all"), nullptr);
  EXPECT_EQ(d.Doc.ImageCount(), 2);

  EXPECT_TRUE(d.Doc.ReleaseImage(first));
  EXPECT_FALSE(d.Doc.ReleaseImage(&stranger));
  EXPECT_EQ(d.Doc.ImageCount(), 1);
  EXPECT_EQ(d.Doc.Image(0), second);

  auto list = std::make_unique<TObject>();
  TObject* listPtr = list.get();
  TObject other;
  d.Doc.FImageLists.push_back(std::move(list));
  EXPECT_TRUE(d.Doc.IsImageList(listPtr));
  EXPECT_FALSE(d.Doc.IsImageList(&other));
  EXPECT_FALSE(d.Doc.ReleaseImageList(&other));
  EXPECT_TRUE(d.Doc.ReleaseImageList(listPtr));
  EXPECT_TRUE(d.Doc.FImageLists.empty());
}

TEST(DocumentImages, SettingsTheImageTakesFromTheDocument) {
  TTempDir dir;
  REQUIRE_TOOL("cjpeg");
  const std::string jpeg = ReadFileBytes(MakeJPEG(dir, ""));
  TPageDoc d;
  d.Blank();
  d.Doc.FCompressFonts = 1;
  d.Doc.FNoEmbedFontList = {"Arial", "Symbol"};
  d.Doc.ImageGDIPlusSettings.MonoThreshold = 77;
  d.Doc.ImageGDIPlusSettings.SmoothImages = true;

  TPDFImage* rasterised = AddImage(d, jpeg, -1, 1);
  ASSERT_NE(rasterised, nullptr);
  EXPECT_EQ(rasterised->Compress(), 1);
  EXPECT_TRUE(rasterised->CompressFonts());
  EXPECT_EQ(rasterised->NoEmbedFontList(),
            "<TWKNoEmbedFont>Arial</TWKNoEmbedFont><TWKNoEmbedFont>Symbol</TWKNoEmbedFont>");
  EXPECT_EQ(rasterised->GDIPlusSettings.MonoThreshold, 77);
  EXPECT_TRUE(rasterised->GDIPlusSettings.SmoothImages);

  d.Doc.FCompressFonts = 0;
  d.Doc.FNoEmbedFontList.clear();
  TPDFImage* plain = AddImage(d, jpeg, 0, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Compress(), 0);
  EXPECT_FALSE(plain->CompressFonts());
  EXPECT_EQ(plain->NoEmbedFontList(), "");
  EXPECT_EQ(plain->GDIPlusSettings.MonoThreshold, TGDIPlusSettings{}.MonoThreshold);
  EXPECT_FALSE(plain->GDIPlusSettings.SmoothImages);
}

TEST(DocumentImages, ANewImageStartsWithTheFontsOfTheLastOneWhenAsked) {
  TTempDir dir;
  REQUIRE_TOOL("cjpeg");
  const std::string jpeg = ReadFileBytes(MakeJPEG(dir, ""));
  TPageDoc d;
  d.Blank();
  TObject font1, font2;
  d.Doc.FLastImageFontList = {&font1, &font2};
  d.Doc.FUseExistingFonts = 1;
  TPDFImage* reusing = AddImage(d, jpeg);
  ASSERT_NE(reusing, nullptr);
  EXPECT_EQ(reusing->IncludedFonts(), (std::vector<TObject*>{&font1, &font2}));
  EXPECT_EQ(d.Doc.FLastImageFontList, (std::vector<TObject*>{&font1, &font2}));

  // A failed import leaves the list of the last conversion alone.
  EXPECT_EQ(AddImage(d, "GIF89a"), nullptr);
  EXPECT_EQ(d.Doc.FLastImageFontList.size(), 2u);

  d.Doc.FUseExistingFonts = 0;
  TPDFImage* fresh = AddImage(d, jpeg);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->IncludedFonts().empty());
  EXPECT_TRUE(d.Doc.FLastImageFontList.empty());
}

// An EMF of 200 x 100 pixels showing "Text" in Arial and a Greek word,
// which needs a Type 3 subset of Arial's outlines.
std::string ArialAndSubsetEmf() {
  using namespace metafile;
  TEmfWriter out;
  folio::test::FontRecord(out, 1, -20, u"Arial");
  out.Record(EMR_SELECTOBJECT, {1});
  folio::test::ExtTextOutRecord(out, 5, 5, u"Text", 0);
  folio::test::ExtTextOutRecord(out, 5, 40, u"\u03A9\u03BC\u03AD\u03B3\u03B1", 0);
  const std::vector<uint8_t> bytes = out.Finish({0, 0, 199, 99}, {0, 0, 5292, 2646}, 2);
  return std::string(bytes.begin(), bytes.end());
}

// The fonts a metafile conversion makes join the document's list only with
// the image, and only through the entries that hand them over (an image of
// NewEMFFromStream keeps them as its own): the same conversion failing at
// its last step (the form's registration refused) adds none and leaves the
// fonts of the last conversion as they were, whichever entry runs it.
TEST(DocumentImages, AFailedMetafileConversionAddsNoFonts) {
  const std::string emf = ArialAndSubsetEmf();
  const std::vector<uint8_t> bytes(emf.begin(), emf.end());
  const struct {
    std::function<TPDFImage*(TPDFDocument&)> Convert;
    bool DocumentTakesFonts;
  } conversions[] = {
      {[&](TPDFDocument& Doc) {
         folio::TMemoryStream stream(emf);
         return Doc.NewImageFromStream(stream, 0, 0);
       },
       true},
      {[&](TPDFDocument& Doc) { return Doc.NewImageFromMetafile(bytes, 0, 0); }, true},
      {[&](TPDFDocument& Doc) {
         folio::TMemoryStream stream(emf);
         return Doc.NewEMFFromStream(stream, 0, 0);
       },
       false},
  };
  for (size_t i = 0; i < std::size(conversions); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    TPageDoc d;
    d.Blank();
    TObject earlier;
    d.Doc.FLastImageFontList = {&earlier};
    TPDFStructure& structure = *d.Doc.Structure();
    const auto registration = structure.OnNewIndObj;
    structure.OnNewIndObj = [&registration](TObject* Sender, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj) {
      const auto* stream = dynamic_cast<const TPDFStream*>(Obj);
      if (stream && stream->Dictionary()->StringValue("Subtype") == "Form") throw std::runtime_error("refused");
      registration(Sender, ObjNum, GenNum, Obj);
    };
    const int32_t fonts = d.Doc.FontCount();
    EXPECT_EQ(conversions[i].Convert(d.Doc), nullptr);
    EXPECT_EQ(d.Doc.FontCount(), fonts);
    EXPECT_EQ(d.Doc.FLastImageFontList, (std::vector<TObject*>{&earlier}));

    structure.OnNewIndObj = registration;
    TPDFImage* image = conversions[i].Convert(d.Doc);
    ASSERT_NE(image, nullptr);
    // Arial and the subset, in the order made.
    if (conversions[i].DocumentTakesFonts) {
      ASSERT_EQ(d.Doc.FontCount(), fonts + 2);
      EXPECT_EQ(image->IncludedFonts(), (std::vector<TObject*>{d.Doc.GetFont(fonts), d.Doc.GetFont(fonts + 1)}));
      EXPECT_EQ(d.Doc.FLastImageFontList, image->IncludedFonts());
    } else {
      EXPECT_EQ(d.Doc.FontCount(), fonts);
      ASSERT_EQ(image->MadeFonts.size(), 2u);
      EXPECT_EQ(image->IncludedFonts(), (std::vector<TObject*>{image->MadeFonts[0].get(), image->MadeFonts[1].get()}));
      EXPECT_EQ(d.Doc.FLastImageFontList, (std::vector<TObject*>{&earlier}));
    }
  }
}

// NewEMFFromStream takes none of the document's font settings (the last
// conversion's fonts, the no-embed list, font compression) and keeps its
// fonts to itself. They are still the file's: a page that draws the image
// shows its text in them, embedded, as pdffonts and pdftotext read the
// saved file, also once the image is released.
TEST(DocumentImages, AnEmfImageKeepsItsFontsAndThePageShowsThem) {
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  TPageDoc d;
  d.Blank();
  d.Doc.FCompressFonts = 1;
  d.Doc.FUseExistingFonts = 1;
  d.Doc.FNoEmbedFontList = {"Arial"};
  TObject earlier;
  d.Doc.FLastImageFontList = {&earlier};
  folio::TMemoryStream stream(ArialAndSubsetEmf());
  TPDFImage* image = d.Doc.NewEMFFromStream(stream, 1, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->CompressFonts());
  EXPECT_EQ(image->NoEmbedFontList(), "");
  EXPECT_EQ(d.Doc.FontCount(), 0);
  EXPECT_EQ(d.Doc.FLastImageFontList, (std::vector<TObject*>{&earlier}));
  ASSERT_EQ(image->MadeFonts.size(), 2u);
  EXPECT_EQ(image->IncludedFonts(), (std::vector<TObject*>{image->MadeFonts[0].get(), image->MadeFonts[1].get()}));

  d.Tree().UseImage(*image);
  d.Writer().Draw("q 200 0 0 200 50 500 cm /" + image->Name() + " Do Q");
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "kept");
    if (released) {
      ASSERT_TRUE(d.Doc.ReleaseImage(image));
    }
    const std::string path = d.Save(dir, released ? "released.pdf" : "kept.pdf");
    folio::test::ExpectQpdfAccepts(path);
    const std::string fonts = RunOk(Shell({"pdffonts", ShellQuote(path)}));
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\nArial\S* +TrueType +\S+ +yes)"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\n\S+ +Type 3 )"))) << fonts;
    const std::string text = RunOk(Shell({"pdftotext -enc UTF-8", ShellQuote(path), "-"}));
    EXPECT_NE(text.find("Text"), std::string::npos) << text;
  }
}

// --------------------------------------------- JPEGs on pages, read back

struct TJPEGCase {
  const char* Name;
  // cjpeg's options, or ImageMagick's when Tool is "convert".
  const char* Tool;
  const char* Options;
  const char* Color;  // as pdfimages names it
  int32_t DPIUnits;
  int32_t DPI;
};

class PlacedJPEG : public ::testing::TestWithParam<TJPEGCase> {};

// Width, height and colour space of a file as ImageMagick identifies it.
void Identify(const std::string& Path, int& Width, int& Height, std::string& Color) {
  std::istringstream fields(RunOk(Shell({"identify -format '%w %h %[colorspace]'", ShellQuote(Path)})));
  std::string space;
  fields >> Width >> Height >> space;
  Color = space == "Gray" ? "gray" : space == "CMYK" ? "cmyk" : space == "sRGB" ? "rgb" : space;
}

TEST_P(PlacedJPEG, ComesBackByteForByteAndRendersAsDecoded) {
  const TJPEGCase& c = GetParam();
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL(std::string(kConvert));
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfimages");
  REQUIRE_TOOL("pdftoppm");
  TTempDir dir;
  std::string jpegPath;
  if (std::string(c.Tool) == "convert") {
    jpegPath = (dir / "in.jpg").string();
    RunOk(Shell({kConvert, ShellQuote(MakePicture(dir)), c.Options, ShellQuote(jpegPath)}));
  } else {
    jpegPath = MakeJPEG(dir, c.Options);
  }
  int width = 0, height = 0;
  std::string color;
  Identify(jpegPath, width, height, color);
  ASSERT_EQ(color, c.Color) << "the fixture is not what the case names";

  TPageDoc d;
  d.Blank();
  d.Tree().SetPageWidth(width);
  d.Tree().SetPageHeight(height);
  // Through a file stream, as the converter hands its files over.
  auto stream = NewWideFileStream(NativePathToWide(jpegPath), fmOpenRead);
  TPDFImage* image = d.Doc.NewImageFromStream(*stream, 0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), width);
  EXPECT_EQ(image->Height(), height);
  EXPECT_EQ(image->DPIUnits(), c.DPIUnits);
  EXPECT_EQ(image->HorizontalDPI(), c.DPI);
  EXPECT_EQ(image->VerticalDPI(), c.DPI);
  DrawFullPage(d, *image);
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);
  AddReferencePage(d, jpegPath, c.Color, width, height);

  // pdfimages: page num type width height color comp bpc enc ...
  std::istringstream listing(RunOk(Shell({"pdfimages -list", ShellQuote(pdf)})));
  std::string line;
  std::getline(listing, line);
  std::getline(listing, line);
  std::getline(listing, line);
  std::istringstream row(line);
  std::string page, num, type, listedWidth, listedHeight, listedColor, comp, bpc, enc;
  row >> page >> num >> type >> listedWidth >> listedHeight >> listedColor >> comp >> bpc >> enc;
  EXPECT_EQ(type, "image") << line;
  EXPECT_EQ(listedWidth, std::to_string(width));
  EXPECT_EQ(listedHeight, std::to_string(height));
  EXPECT_EQ(listedColor, c.Color);
  EXPECT_EQ(bpc, "8");
  EXPECT_EQ(enc, "jpeg");

  const std::string expected = ReadFileBytes(jpegPath);
  RunOk(Shell({"pdfimages -j", ShellQuote(pdf), ShellQuote((dir / "out").string())}));
  EXPECT_TRUE(ReadFileBytes(dir / "out-000.jpg") == expected) << "pdfimages -j gives other bytes";
  EXPECT_EQ(RunCommand(Shell({"cmp", ShellQuote(jpegPath), ShellQuote((dir / "out-000.jpg").string())})).ExitCode, 0);

  // Poppler renders one pixel per image pixel. Gray and RGB pages match
  // ImageMagick's decode directly; every kind, CMYK too (whose conversion to
  // RGB is poppler's own), matches that decode put uncompressed on a second
  // page, which poppler renders the same way.
  const std::string render = (dir / "render").string();
  RunOk(Shell({"pdftoppm -r 72 -f 1 -l 2", ShellQuote(d.Save(dir, "with-reference.pdf")), ShellQuote(render)}));
  const std::string layout = c.Color;
  if (layout != "cmyk") {
    const double error = MeanAbsoluteError(DecodedSamples(render + "-1.ppm", layout), DecodedSamples(jpegPath, layout));
    EXPECT_LT(error, 3.0) << "mean absolute error against ImageMagick's decode " << error;
  }
  const double error =
      MeanAbsoluteError(DecodedSamples(render + "-1.ppm", "rgb"), DecodedSamples(render + "-2.ppm", "rgb"));
  EXPECT_LT(error, 1.0) << "mean absolute error against the uncompressed decode " << error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlacedJPEG,
                         ::testing::Values(TJPEGCase{"Baseline", "cjpeg", "-quality 85", "rgb", 1, 1},
                                           TJPEGCase{"Gray", "cjpeg", "-grayscale", "gray", 1, 1},
                                           TJPEGCase{"Progressive", "cjpeg", "-progressive", "rgb", 1, 1},
                                           TJPEGCase{"RestartMarkers", "cjpeg", "-restart 1B", "rgb", 1, 1},
                                           TJPEGCase{"ImageMagickDensity", "convert",
                                                     "-units PixelsPerInch -density 300", "rgb", 2, 300},
                                           TJPEGCase{"ImageMagickCMYK", "convert", "-colorspace CMYK", "cmyk", 0, 0},
                                           TJPEGCase{"ImageMagickProgressiveGray", "convert",
                                                     "-colorspace Gray -interlace JPEG", "gray", 1, 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PlacedJPEGs, OneImageOnTwoPagesIsOneObject) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("pdfimages");
  TTempDir dir;
  const std::string gray = ReadFileBytes(MakeJPEG(dir, "-grayscale", "gray.jpg"));
  const std::string color = ReadFileBytes(MakeJPEG(dir, "-quality 60", "color.jpg"));
  TPageDoc d;
  d.Blank();
  d.Doc.PageTree()->NewPages(2, 1, 300, 200);
  TPDFImage* shared = AddImage(d, gray);
  TPDFImage* single = AddImage(d, color);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(single, nullptr);
  d.Tree().SetPage(1);
  DrawFullPage(d, *shared);
  d.Tree().SetPage(2);
  DrawFullPage(d, *single);
  DrawFullPage(d, *shared);
  const std::string pdf = d.Save(dir);
  ExpectQpdfClean(pdf);

  // page num type width height color comp bpc enc interp object
  std::istringstream listing(RunOk(Shell({"pdfimages -list", ShellQuote(pdf)})));
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(listing, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    if (row.size() > 10 && row[2] == "image") rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[2][0], "2");
  EXPECT_EQ(rows[0][10], rows[2][10]) << "the shared image is one object";
  EXPECT_NE(rows[0][10], rows[1][10]);
  EXPECT_EQ(rows[1][5], "rgb");
  RunOk(Shell({"pdfimages -j", ShellQuote(pdf), ShellQuote((dir / "out").string())}));
  EXPECT_TRUE(ReadFileBytes(dir / "out-000.jpg") == gray);
  EXPECT_TRUE(ReadFileBytes(dir / "out-001.jpg") == color);
  EXPECT_TRUE(ReadFileBytes(dir / "out-002.jpg") == gray);
}

// Files the import must refuse, as the converter meets them: no image and
// nothing added to the document.
TEST(PlacedJPEGs, RefusedFilesAddNothing) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL(std::string(kConvert));
  TTempDir dir;
  const std::string baseline = ReadFileBytes(MakeJPEG(dir, "", "baseline.jpg"));
  const std::string arithmetic = ReadFileBytes(MakeJPEG(dir, "-arithmetic", "arithmetic.jpg"));
  const size_t frame = baseline.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  struct TCase {
    const char* Name;
    std::string Data;
  };
  const std::vector<TCase> cases = {
      {"arithmetic coding", arithmetic},
      {"cut before the frame header", baseline.substr(0, frame + 4)},
      {"text", "%PDF-1.4 is no picture"},
  };
  TPageDoc d;
  d.Blank();
  const int32_t objects = d.Doc.ObjCount();
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.Data.empty()) << c.Name;
    EXPECT_EQ(AddImage(d, c.Data), nullptr) << c.Name;
  }
  EXPECT_EQ(d.Doc.ImageCount(), 0);
  EXPECT_EQ(d.Doc.ObjCount(), objects);

  // Cut inside the scan data, the header is whole: the bytes pass through.
  TPDFImage* cut = AddImage(d, baseline.substr(0, baseline.size() / 2));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(dynamic_cast<TPDFStream*>(cut->IndRef()->Obj())->Stream(), baseline.substr(0, baseline.size() / 2));
}

}  // namespace
}  // namespace folio::pdf::test
