// The images found in a loaded document hold what their samples hold,
// however long the data run on after them and whatever the filters expand
// to (pdfimages as the oracle); data that give no samples give no picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "tests/pdf/content/ImageFixtures.h"
#include "tests/pdf/core/FilterFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::HexOf;
using folio::test::LZWEncode;
using folio::test::RandomBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using folio::test::ZlibCompress;

constexpr int kSide = 64;

// One image (object 5) of kSide x kSide 8-bit samples in Space on a page
// of its size.
std::string ImagePDF(const std::string& Space, const std::string& Entries, const std::string& Data) {
  const std::string side = std::to_string(kSide);
  return folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
           "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
       folio::test::HandMadeStream("", "q " + side + " 0 0 " + side + " 0 0 cm /Im Do Q"),
       folio::test::HandMadeStream("/Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                                       " /ColorSpace " + Space + " /BitsPerComponent 8 " + Entries,
                                   Data)},
      {}, "1.5");
}

std::string GrayImagePDF(const std::string& Entries, const std::string& Data) {
  return ImagePDF("/DeviceGray", Entries, Data);
}

// The mean of a picture file's gray levels, 0 to 255, as ImageMagick reads it.
double MeanLevel(const std::string& Path) {
  return std::stod(RunOk(Shell({kConvert, ShellQuote(Path), "-colorspace Gray -format '%[fx:mean*255]' info:"})));
}

// The one image the document's pages use, decoded: its bitmap as a BMP file
// (empty when none was found).
std::string FoundBitmap(const std::string& File) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(File, u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.FindImagesMode1(true), 1);
  return doc.ImageCount() == 1 ? doc.Image(0)->ImageData() : std::string();
}

// PDF's RunLengthDecode data: literal runs of up to 128 bytes, then the end.
std::string RunLengthOf(const std::string& Data) {
  std::string out;
  for (size_t at = 0; at < Data.size(); at += 128) {
    out.push_back(static_cast<char>(std::min<size_t>(128, Data.size() - at) - 1));
    out += Data.substr(at, 128);
  }
  return out + '\x80';
}

struct TLongDataCase {
  const char* Name;
  std::string Entries;
  std::string Data;
};

// A gray image of level 200 whose data hold 300,000 bytes that do not
// compress after its samples: pdfimages extracts level 200 whatever the
// filters, and so does the document's image search.
TEST(FoundImages, SamplesBeforeLongDataGiveTheirPictureWhateverTheFilters) {
  for (const char* tool : {"pdfimages", "/usr/bin/convert"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string samples(kSide * kSide, '\xC8');
  const std::string inner = samples + RandomBytes(300000, 96);
  const std::vector<TLongDataCase> cases = {
      {"one Flate step", "/Filter /FlateDecode", ZlibCompress(inner)},
      {"two Flate steps", "/Filter [/FlateDecode /FlateDecode]", ZlibCompress(ZlibCompress(inner))},
      {"hexadecimal text of Flate data", "/Filter [/ASCIIHexDecode /FlateDecode]", HexOf(ZlibCompress(inner)) + ">"},
      {"LZW codes of Flate data", "/Filter [/LZWDecode /FlateDecode]", LZWEncode(ZlibCompress(inner))},
      {"Flate data of run-length data", "/Filter [/FlateDecode /RunLengthDecode]",
       ZlibCompress(RunLengthOf(samples) + RandomBytes(300000, 97))},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TLongDataCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string file = GrayImagePDF(c.Entries, c.Data);
    const std::string pdf = (dir / ("long" + std::to_string(i) + ".pdf")).string();
    WriteFileBytes(pdf, file);
    const std::string extracted = (dir / ("x" + std::to_string(i))).string();
    RunOk(Shell({"pdfimages -png", ShellQuote(pdf), ShellQuote(extracted)}));
    const double expected = MeanLevel(extracted + "-000.png");
    EXPECT_DOUBLE_EQ(expected, 200);

    const std::string bitmap = FoundBitmap(file);
    ASSERT_FALSE(bitmap.empty());
    const std::string bmp = (dir / ("found" + std::to_string(i) + ".bmp")).string();
    WriteFileBytes(bmp, bitmap);
    EXPECT_DOUBLE_EQ(MeanLevel(bmp), expected);
  }
}

// Data that break off give the rows they hold and zeros after them (as
// mutool fills them): zlib data cut in half (of RGB samples, of gray rows
// under PNG predictors, of a second Flate step), run-length data that end
// before their end byte, LZW codes cut short. Every whole row pdfimages
// shows of the data is found.
TEST(FoundImages, DataThatBreakOffGiveTheRowsTheyHold) {
  for (const char* tool : {"pdfimages", "/usr/bin/convert"}) REQUIRE_TOOL(tool);
  using folio::test::TZlibEnd;
  using folio::test::ZlibEndingAmiss;
  TTempDir dir;
  const std::string gray = RandomBytes(kSide * kSide, 98), rgb = RandomBytes(3 * kSide * kSide, 99);
  // PNG rows of the gray samples, each under the Sub filter.
  std::string rows;
  for (size_t at = 0; at < gray.size(); ++at) {
    if (at % kSide == 0) rows += '\x01';
    rows += static_cast<char>(gray[at] - (at % kSide ? gray[at - 1] : 0));
  }
  struct TCase {
    const char* Name;
    std::string Entries, Data, Samples;
  };
  const std::vector<TCase> cases = {
      {"RGB samples, zlib data cut in half", "/Filter /FlateDecode", ZlibEndingAmiss(rgb, TZlibEnd::CutInHalf), rgb},
      {"gray PNG rows, zlib data cut in half", "/Filter /FlateDecode /DecodeParms << /Predictor 11 /Columns 64 >>",
       ZlibEndingAmiss(rows, TZlibEnd::CutInHalf), gray},
      {"gray samples of a second Flate step cut in half", "/Filter [/FlateDecode /FlateDecode]",
       ZlibCompress(ZlibEndingAmiss(gray, TZlibEnd::CutInHalf)), gray},
      {"run-length data that end before their end byte", "/Filter /RunLengthDecode",
       RunLengthOf(gray).substr(0, gray.size() / 2), gray},
      {"LZW codes cut short", "/Filter /LZWDecode", LZWEncode(rgb).substr(0, rgb.size() / 3), rgb},
  };
  // How many leading bytes of A are those of B.
  const auto agreeing = [](const std::string& A, const std::string& B) {
    return static_cast<size_t>(std::mismatch(A.begin(), A.end(), B.begin(), B.end()).first - A.begin());
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string layout = c.Samples.size() == rgb.size() ? "rgb" : "gray";
    const std::string file = ImagePDF(layout == "rgb" ? "/DeviceRGB" : "/DeviceGray", c.Entries, c.Data);
    const std::string pdf = (dir / ("broken" + std::to_string(i) + ".pdf")).string();
    WriteFileBytes(pdf, file);
    const std::string extracted = (dir / ("x" + std::to_string(i))).string();
    RunOk(Shell({"pdfimages -png", ShellQuote(pdf), ShellQuote(extracted)}));
    const size_t row = c.Samples.size() / kSide;
    const size_t shownRows = agreeing(DecodedSamples(extracted + "-000.png", layout), c.Samples) / row;
    EXPECT_GT(shownRows, 0u);
    EXPECT_LT(shownRows, size_t{kSide});

    const std::string bitmap = FoundBitmap(file);
    ASSERT_FALSE(bitmap.empty());
    const std::string bmp = (dir / ("found" + std::to_string(i) + ".bmp")).string();
    WriteFileBytes(bmp, bitmap);
    const std::string found = DecodedSamples(bmp, layout);
    ASSERT_EQ(found.size(), c.Samples.size());
    const size_t held = agreeing(found, c.Samples);
    EXPECT_GE(held / row, shownRows);
    EXPECT_TRUE(std::all_of(found.begin() + static_cast<ptrdiff_t>(held), found.end(), [](char b) { return b == 0; }));
  }
}

// Samples the cap on decoded data refuses (a predictor row past it) give
// no picture, where zeros in their place would show one that is not
// there; the same image whole under the cap is found.
TEST(FoundImages, SamplesTheCapRefusesAreNoPicture) {
  const std::string samples(kSide * kSide, '\xC8');
  std::string rows;  // PNG rows of 64 samples, with no filter
  for (size_t at = 0; at < samples.size(); at += 64) rows += '\0' + samples.substr(at, 64);
  folio::test::TLimitGuard limit(64 << 10);
  EXPECT_FALSE(
      FoundBitmap(GrayImagePDF("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 64 >>", ZlibCompress(rows)))
          .empty());
  // Rows of 100,000 samples under a cap of 64 KiB.
  EXPECT_TRUE(FoundBitmap(GrayImagePDF("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 100000 >>",
                                       ZlibCompress(std::string(200000, '\0'))))
                  .empty());
}

}  // namespace
}  // namespace folio::pdf::test
