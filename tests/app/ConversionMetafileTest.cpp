// Metafiles through a real conversion run: an EMF and a placeable WMF are
// listed and converted and poppler shows their drawing on white, at 96 pixels per inch
// of their frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/ConversionRun.h"
#include "app/ImagePipeline.h"
#include "imaging/io/fileformats.h"
#include "metafile/EmfWriter.h"
#include "pdf/core/TextStrings.h"
#include "platform/DateTime.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace folio::app;
using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace folio::metafile;

// 120 x 80 pixels: the left half red, the right half left unpainted.
std::string RedHalfEmf() {
  TEmfWriter out;
  out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
  out.Record(EMR_SELECTOBJECT, {1});
  out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});  // the null pen
  out.Record(EMR_RECTANGLE, {0, 0, 60, 80});
  const std::vector<uint8_t> emf = out.Finish({0, 0, 119, 79}, {0, 0, 3175, 2117}, 2);
  return std::string(emf.begin(), emf.end());
}

// 96 x 48 pixels (1440 x 720 units at 1440 per inch): the left half blue.
std::string BlueHalfPlaceableWmf() {
  std::string wmf = std::string("\xd7\xcd\xc6\x9a\0\0\0\0\0\0\xa0\x05\xd0\x02\xa0\x05\0\0\0\0\0\0", 22);
  wmf += std::string("\x01\0\x09\0\0\x03\0\0\0\0\x01\0\0\0\0\0\0\0", 18);
  wmf += std::string("\x07\0\0\0\xfc\x02\0\0\0\0\xff\0\0\0", 14);        // a blue brush in slot 0
  wmf += std::string("\x04\0\0\0\x2d\x01\0\0", 8);                       // selected
  wmf += std::string("\x04\0\0\0\x2d\x01\x08\0", 8);                     // a stock object: ignored
  wmf += std::string("\x07\0\0\0\x1b\x04\xd0\x02\xd0\x02\0\0\0\0", 14);  // rectangle 0,0 - 720,720
  wmf += std::string("\x03\0\0\0\0\0", 6);
  return wmf;
}

TEST(ConversionMetafile, AnEmfAndAPlaceableWmfAreDrawnOnWhite) {
  for (const char* tool : {"pdfimages", "pdftoppm"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  WriteFileBytes(dir / "picture.emf", RedHalfEmf());
  WriteFileBytes(dir / "picture.wmf", BlueHalfPlaceableWmf());
  // The image list takes a file whose content agrees with its extension.
  EXPECT_EQ(folio::imaging::DetectFileType((dir / "picture.emf").u16string(), true), folio::imaging::ioEMF);
  EXPECT_EQ(folio::imaging::DetectFileType((dir / "picture.wmf").u16string(), true), folio::imaging::ioWMF);
  const auto out = dir / "out.pdf";
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = out.u16string();
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  s.Rows = 2;
  s.Columns = 1;
  s.AroundSpace = 10;
  s.ImagePaths = {(dir / "picture.emf").u16string(), (dir / "picture.wmf").u16string()};
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  const TConversionReport report = CreatePDFDocument(s, lib, services, TRunOptions{});
  ASSERT_EQ(report.WrittenFiles.size(), 1u);

  const std::string images = RunCommand("pdfimages -list " + ShellQuote(out.string())).Output;
  EXPECT_NE(images.find(" 120    80 "), std::string::npos) << images;
  EXPECT_NE(images.find("  96    48 "), std::string::npos) << images;

  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 96 ", ShellQuote(out.string()), " ", ShellQuote((dir / "r").string()))).ExitCode, 0);
  size_t at = 0;
  const folio::imaging::test::TNetpbmImage page =
      folio::imaging::test::ParseNetpbmImageAt(ReadFileBytes(dir / "r-1.ppm"), at);
  ASSERT_EQ(page.Depth, 3);
  const auto rgb = [&](int X, int Y) {
    const size_t i = (static_cast<size_t>(Y) * page.Width + X) * 3;
    return std::array<unsigned, 3>{page.Raw[i], page.Raw[i + 1], page.Raw[i + 2]};
  };
  const auto near = [](std::array<unsigned, 3> P, unsigned R, unsigned G, unsigned B) {
    return std::abs(static_cast<int>(P[0]) - static_cast<int>(R)) <= 8 &&
           std::abs(static_cast<int>(P[1]) - static_cast<int>(G)) <= 8 &&
           std::abs(static_cast<int>(P[2]) - static_cast<int>(B)) <= 8;
  };
  // The EMF in the upper cell, 10 pixels in: red, then its unpainted half white.
  EXPECT_TRUE(near(rgb(30, 50), 255, 0, 0));
  EXPECT_TRUE(near(rgb(65, 50), 255, 0, 0));
  EXPECT_TRUE(near(rgb(100, 50), 255, 255, 255));
  EXPECT_TRUE(near(rgb(30, 95), 255, 255, 255));  // under its 80 pixels
  // The WMF in the lower cell (from 561 pixels down): blue, then white.
  const int top = page.Height / 2 + 10;
  EXPECT_TRUE(near(rgb(30, top + 20), 0, 0, 255));
  EXPECT_TRUE(near(rgb(50, top + 20), 0, 0, 255));
  EXPECT_TRUE(near(rgb(80, top + 20), 255, 255, 255));
  EXPECT_TRUE(near(rgb(30, top + 55), 255, 255, 255));
}

TEST(ConversionMetafile, AMetafileLeftOutForItsWorkIsSaidSoWithoutAMemoryBudget) {
  // 8000 rectangles over the whole of a 200 x 200 picture, between two
  // photos: a run without a budget leaves it out for its work and says so,
  // and places the others.
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  TEmfWriter out;
  out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
  out.Record(EMR_SELECTOBJECT, {1});
  for (int i = 0; i < 8000; ++i) out.Record(EMR_RECTANGLE, {0, 0, 200, 200});
  const std::vector<uint8_t> emf = out.Finish({0, 0, 199, 199}, {0, 0, 5292, 5292}, 2);
  WriteFileBytes(dir / "layers.emf", std::string(emf.begin(), emf.end()));
  WriteFileBytes(dir / "first.emf", RedHalfEmf());
  WriteFileBytes(dir / "last.emf", RedHalfEmf());
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = (dir / "out.pdf").u16string();
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 4;
  s.PageHeight = 4;
  s.ImagePaths = {(dir / "first.emf").u16string(), (dir / "layers.emf").u16string(), (dir / "last.emf").u16string()};
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  TRunOptions options;
  options.MemoryBudget = kNoMemoryBudget;
  const TConversionReport report = CreatePDFDocument(s, lib, services, options);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(report.FailedImages, 0);
  ASSERT_EQ(report.OversizedImages.size(), 1u);
  EXPECT_EQ(report.OversizedImages[0].Path, (dir / "layers.emf").u16string());
  EXPECT_GT(report.OversizedImages[0].Work, 0);
  const std::optional<TRunSummary> summary = SummarizeRun(report, s);
  ASSERT_TRUE(summary);
  const std::string text = folio::pdf::WideToUTF8(summary->Text);
  EXPECT_NE(text.find("\"layers.emf\""), std::string::npos) << text;
  EXPECT_NE(text.find("asks more work than its size and data call for"), std::string::npos) << text;
  EXPECT_EQ(text.find("could not be read"), std::string::npos) << text;
  EXPECT_EQ(folio::test::PdfinfoField(RunCommand("pdfinfo " + ShellQuote((dir / "out.pdf").string())).Output, "Pages"),
            "2");
}

}  // namespace
