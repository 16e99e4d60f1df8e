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

// One gray image of kSide x kSide samples on a page of its size.
std::string GrayImagePDF(const std::string& Entries, const std::string& Data) {
  const std::string side = std::to_string(kSide);
  return folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
           "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
       folio::test::HandMadeStream("", "q " + side + " 0 0 " + side + " 0 0 cm /Im Do Q"),
       folio::test::HandMadeStream("/Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                                       " /ColorSpace /DeviceGray /BitsPerComponent 8 " + Entries,
                                   Data)},
      {}, "1.5");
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

// Data whose samples the chain refuses (a predictor row past the cap on
// decoded data), or that break off before the samples are whole (zlib data
// cut short, ASCII85 text without its end mark, run-length data cut inside
// a run), give no picture, where zeros in place of the samples would show
// a black one. The same data whole are found.
TEST(FoundImages, SamplesTheDataDoNotGiveAreNoPicture) {
  const std::string samples(kSide * kSide, '\xC8');
  const std::string packed = ZlibCompress(samples);
  const std::string text = folio::test::ASCII85Encode(packed);
  const std::string runs = RunLengthOf(samples);
  std::string rows;  // PNG rows of 64 samples, with no filter
  for (size_t at = 0; at < samples.size(); at += 64) rows += '\0' + samples.substr(at, 64);
  struct TCase {
    const char* Name;
    std::string Entries, Whole, BrokenEntries, Broken;
  };
  const TCase cases[] = {
      {"zlib data cut short", "/Filter /FlateDecode", packed, "/Filter /FlateDecode",
       packed.substr(0, packed.size() / 2)},
      {"ASCII85 text without its end mark", "/Filter [/ASCII85Decode /FlateDecode]", text,
       "/Filter [/ASCII85Decode /FlateDecode]", text.substr(0, text.size() - 2)},
      {"run-length data that end before their end byte", "/Filter /RunLengthDecode", runs, "/Filter /RunLengthDecode",
       runs.substr(0, runs.size() / 2)},
      // Under a cap of 64 KiB, rows of 64 samples, and of 100,000.
      {"a predictor row past the cap", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 64 >>",
       ZlibCompress(rows), "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 100000 >>",
       ZlibCompress(std::string(200000, '\0'))},
  };
  folio::test::TLimitGuard limit(64 << 10);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(FoundBitmap(GrayImagePDF(c.Entries, c.Whole)).empty());
    EXPECT_TRUE(FoundBitmap(GrayImagePDF(c.BrokenEntries, c.Broken)).empty());
  }
}

}  // namespace
}  // namespace folio::pdf::test
