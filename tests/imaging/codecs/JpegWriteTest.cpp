// The JPEG writer: its entropy-coded output against cjpeg of the same
// library with the same settings, its markers against identify and
// exiftool, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// A px24RGB container holding a P6 image.
void BitmapFromNetpbm(const TNetpbm& image, TPxBitmap& bitmap) {
  // The ASSERT macros return from this helper alone, so after a failure here the calling test
  // carries on with whatever the bitmap already held.
  ASSERT_EQ(image.Channels, 3);
  ASSERT_TRUE(bitmap.Allocate(image.Width, image.Height, px24RGB));
  for (int y = 0; y < image.Height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // Netpbm rows follow each other without padding, so row y starts at y * Width * 3. The target
    // row is asked of the container each time, which leaves its own row layout out of this code.
    const char* source = image.Pixels.data() + static_cast<size_t>(y) * image.Width * 3;
    for (int x = 0; x < image.Width; ++x) {
      // The file stores red, green, blue; the container's rows hold blue first. A pixel 10 20 30
      // in the file becomes 30 20 10 in the row.
      row[3 * x] = static_cast<uint8_t>(source[3 * x + 2]);
      row[3 * x + 1] = static_cast<uint8_t>(source[3 * x + 1]);
      row[3 * x + 2] = static_cast<uint8_t>(source[3 * x]);
    }
  }
}

// The bytes from the first quantisation table on: the part of a JPEG that
// the library's settings alone decide (the JFIF header differs).
std::string FromFirstTable(const std::string& jpeg) {
  // Runs from the first 0xDB segment to the end of the string, so a comparison of two results
  // covers tables, frame header, scan data and end marker alike.
  for (const TSegment& s : ListSegments(jpeg))
    if (s.Code == 0xDB) return jpeg.substr(s.Offset);
  // Two streams without a table would both give an empty string and compare equal, so a caller has
  // to check for empty first.
  return {};
}

// Sampling factors of the frame header as identify prints them.
std::string FrameSampling(const std::string& jpeg) {
  for (const TSegment& s : ListSegments(jpeg)) {
    // Accepts the baseline, extended and progressive Huffman frames, 0xC0 to 0xC2; other codes in
    // that range, such as 0xC4 for Huffman tables, are not frame headers of this layout.
    if (s.Code < 0xC0 || s.Code > 0xC2) continue;
    std::string text;
    // The payload starts after the length field: one byte of precision, two of height, two of
    // width, then the component count at index 5.
    const int components = static_cast<uint8_t>(s.Payload[5]);
    for (int i = 0; i < components; ++i) {
      // Each component takes three bytes (id, factors, table), so the factors sit at 7, 10, 13.
      // The high four bits are horizontal and the low four vertical: 0x21 prints as 2x1.
      const auto factors = static_cast<uint8_t>(s.Payload[7 + 3 * i]);
      if (i > 0) text += ",";
      text += std::to_string(factors >> 4) + "x" + std::to_string(factors & 15);
    }
    return text;
  }
  return {};
}

// Gives each test its own 67 x 45 picture. Neither side is a multiple of 8 or 16, so the blocks at
// the right and bottom edges are only partly covered (67 = 4 * 16 + 3, 45 = 2 * 16 + 13) and their
// padding is tested too.
class JpegWriteTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL(kConvert);
    // The file on disk and the bitmap hold the same samples. The comparison with cjpeg depends on
    // it, since cjpeg reads the file while our writer reads the bitmap.
    fSource = MakePhotoPpm(fDir, 67, 45);
    BitmapFromNetpbm(ParseNetpbm(ReadFileBytes(fSource)), fBitmap);
  }

  // The road settings: YCbCr, integer DCT, 2 x 2 chroma, baseline.
  static void RoadSettings(TIOParamsVals& params, int quality) {
    // Overwrites all of these fields, so a test calls this first and then changes single settings;
    // a change made before the call would be lost.
    params.fJPEG_ColorSpace = ioJPEG_YCbCr;
    params.fJPEG_Quality = quality;
    params.fJPEG_DCTMethod = ioJPEG_ISLOW;
    params.fJPEG_CromaSubsampling = ioJPEG_HIGH;
    params.fJPEG_OptimalHuffman = false;
    params.fJPEG_Smooth = 0;
    params.fJPEG_Progressive = false;
    // Zero means no resolution given; the tests expect the header to say 300 dots per inch then.
    params.SetDpiX(0);
    params.SetDpiY(0);
  }

  TTempDir fDir;
  std::filesystem::path fSource;
  TPxBitmap fBitmap;
};

// ---------------------------------------------------------------------------
// Same library, same settings: the same bytes as cjpeg

struct TCjpegCase {
  // Becomes the last part of the test's name, so it has to be unique within the table and made of
  // letters and digits.
  const char* Name;
  int Quality;
  TIOJPEGCromaSubsampling Sampling;
  TIOJPEGDctMethod Dct;
  bool Progressive;
  bool Optimize;
  int Smooth;
  // Must ask cjpeg for the same settings as the fields above. If the two drift apart the byte
  // comparison fails although the writer is right.
  const char* CjpegOptions;
  const char* FrameFactors;  // sampling of the frame header
};

// Rows without a -sample option rely on cjpeg's default of 2 x 2 chroma, which is what ioJPEG_HIGH
// stands for here; the last column checks the result in our output.
const TCjpegCase kCjpegCases[] = {
    {"Quality100", 100, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 0, "-quality 100 -sample 2x2", "2x2,1x1,1x1"},
    {"Quality90", 90, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 0, "-quality 90 -sample 2x2", "2x2,1x1,1x1"},
    {"Medium", 80, ioJPEG_MEDIUM, ioJPEG_ISLOW, false, false, 0, "-quality 80 -sample 2x1", "2x1,1x1,1x1"},
    {"NoSubsampling", 80, ioJPEG_NONE, ioJPEG_ISLOW, false, false, 0, "-quality 80 -sample 1x1", "1x1,1x1,1x1"},
    {"Progressive", 85, ioJPEG_HIGH, ioJPEG_ISLOW, true, false, 0, "-quality 85 -progressive", "2x2,1x1,1x1"},
    {"Optimized", 75, ioJPEG_HIGH, ioJPEG_ISLOW, false, true, 0, "-quality 75 -optimize", "2x2,1x1,1x1"},
    {"Smoothed", 75, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 30, "-quality 75 -smooth 30", "2x2,1x1,1x1"},
    {"FastDct", 75, ioJPEG_HIGH, ioJPEG_IFAST, false, false, 0, "-quality 75 -dct fast", "2x2,1x1,1x1"},
    {"FloatDct", 75, ioJPEG_HIGH, ioJPEG_FLOAT, false, false, 0, "-quality 75 -dct float", "2x2,1x1,1x1"},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TCjpegCase& c, std::ostream* out) { *out << c.Name; }

class JpegCjpegTest : public JpegWriteTest, public ::testing::WithParamInterface<TCjpegCase> {};

TEST_P(JpegCjpegTest, SameDataAsCjpeg) {
  const TCjpegCase& c = GetParam();
  TIOParamsVals params(nullptr);
  // The common settings come first; the case's own values then replace five of them, and the
  // resolution stays at zero.
  RoadSettings(params, c.Quality);
  params.fJPEG_CromaSubsampling = c.Sampling;
  params.fJPEG_DCTMethod = c.Dct;
  params.fJPEG_Progressive = c.Progressive;
  params.fJPEG_OptimalHuffman = c.Optimize;
  params.fJPEG_Smooth = c.Smooth;
  bool aborting = false;
  const std::string ours = WriteJpegBytes(fBitmap, params, &aborting);
  EXPECT_FALSE(aborting);
  const std::string theirs = MustRun("cjpeg "s + std::string(c.CjpegOptions) + " " + Q(fSource));
  const std::string ourData = FromFirstTable(ours);
  // Guards the comparison below against two empty strings, and also guarantees that the output is
  // long enough for the substr of its last two bytes.
  ASSERT_FALSE(ourData.empty());
  // Comparing inside EXPECT_TRUE keeps two binary strings out of the failure message, which
  // EXPECT_EQ would print in full.
  EXPECT_TRUE(ourData == FromFirstTable(theirs)) << "output differs from cjpeg's";
  EXPECT_EQ(ours.substr(ours.size() - 2), "\xFF\xD9");
  EXPECT_EQ(FrameSampling(ours), c.FrameFactors);
  const std::vector<int> codes = SegmentCodes(ours);
  // A progressive file has a 0xC2 frame header and a baseline one 0xC0. Optimised Huffman tables
  // do not change the frame kind, so that case still expects 0xC0.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), c.Progressive ? 0xC2 : 0xC0), 1);
}

// The lambda turns the case name into the test name, as in
// Settings/JpegCjpegTest.SameDataAsCjpeg/Medium, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Settings, JpegCjpegTest, ::testing::ValuesIn(kCjpegCases),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// What the page images carry, as independent tools read it.
TEST_F(JpegWriteTest, RoadSettingsAsToolsSeeThem) {
  REQUIRE_TOOL(kIdentify);
  REQUIRE_TOOL("exiftool");
  for (const int quality : {100, 90}) {
    SCOPED_TRACE(quality);
    TIOParamsVals params(nullptr);
    RoadSettings(params, quality);
    const std::filesystem::path file = fDir / "road.jpg";
    WriteFileBytes(file, WriteJpegBytes(fBitmap, params));
    const std::string identify = MustRun(kIdentify + " -verbose " + Q(file));
    // A JPEG does not store its quality; identify estimates it from the quantisation tables, so
    // this checks that the tables were scaled as asked.
    EXPECT_NE(identify.find("Quality: "s + std::to_string(quality)), std::string::npos) << identify;
    EXPECT_NE(identify.find("sampling-factor: 2x2,1x1,1x1"), std::string::npos);
    EXPECT_NE(identify.find("Resolution: 300x300"), std::string::npos);
    EXPECT_NE(identify.find("Units: PixelsPerInch"), std::string::npos);
    EXPECT_NE(identify.find("Colorspace: sRGB"), std::string::npos);
    // With -s3 exiftool prints bare values, one to a line, so the expected text depends on the
    // order of the options. The 300s come from the zero resolution in the settings.
    EXPECT_EQ(
        MustRun("exiftool -s3 -JFIF:JFIFVersion -JFIF:ResolutionUnit -JFIF:XResolution -JFIF:YResolution "s + Q(file)),
        "1.01\ninches\n300\n300\n");
    EXPECT_EQ(MustRun("exiftool -s3 -File:EncodingProcess "s + Q(file)), "Baseline DCT, Huffman coding\n");
    // SOI, the JFIF header, then the library's tables and frame; no Adobe marker.
    const std::vector<int> codes = SegmentCodes(ReadFileBytes(file));
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], 0xD8);
    EXPECT_EQ(codes[1], 0xE0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xEE), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xC0), 1);
    // djpeg decodes it without a warning.
    EXPECT_EQ(folio::test::RunCommand("djpeg "s + Q(file) + " > /dev/null").ExitCode, 0);
  }
}

TEST_F(JpegWriteTest, DensityFromTheRecord) {
  struct TCase {
    int DpiX, DpiY, DensityX, DensityY;
  };
  // The header has 16 bits for each density, so the low bits of a larger value are kept: 70000 =
  // 65536 + 4464 is written as 4464. The two axes differ in the later cases to catch a swap.
  for (const TCase& c : {TCase{0, 0, 300, 300}, TCase{72, 96, 72, 96}, TCase{70000, 1, 70000 & 0xFFFF, 1}}) {
    TIOParamsVals params(nullptr);
    RoadSettings(params, 90);
    params.SetDpiX(c.DpiX);
    params.SetDpiY(c.DpiY);
    const std::string jpeg = WriteJpegBytes(fBitmap, params);
    // Index 0 is the start marker, so the JFIF header has to be the segment right after it.
    const TSegment jfif = ListSegments(jpeg)[1];
    ASSERT_EQ(jfif.Code, 0xE0);
    // Five bytes of identifier, two of version, one of unit, four of density and two zero-size
    // thumbnail dimensions make 14.
    ASSERT_EQ(jfif.Payload.size(), 14u);
    EXPECT_EQ(jfif.Payload[7], 1);  // dots per inch
    // Big-endian, high byte first. The casts keep a byte above 127 from turning negative where
    // char is signed.
    EXPECT_EQ(static_cast<uint8_t>(jfif.Payload[8]) << 8 | static_cast<uint8_t>(jfif.Payload[9]), c.DensityX);
    EXPECT_EQ(static_cast<uint8_t>(jfif.Payload[10]) << 8 | static_cast<uint8_t>(jfif.Payload[11]), c.DensityY);
  }
}

// The list's markers follow the library's, sorted, without Adobe markers;
// the caller's list is left sorted.
TEST_F(JpegWriteTest, MarkersInWritingOrder) {
  const std::string exif = std::string("Exif\0\0", 6) + "II*\0\x08\0\0\0\0\0";
  // The 29 counts the 28 characters of the identifier and its zero byte, which the plain literal
  // would lose when converted to a string.
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
  TIOParamsVals params(nullptr);
  RoadSettings(params, 90);
  TPxMarkerList& list = params.fJPEG_MarkerList;
  // Added out of order on purpose of the check: the XMP entry comes before the Exif one, and both
  // have code 0xE1, so sorting by code alone would leave them the wrong way round.
  list.AddMarker(0xFE, "comment");
  list.AddMarker(0xED, "Photoshop 3.0");
  list.AddMarker(0xE1, xmp);
  list.AddMarker(0xE1, exif);
  list.AddMarker(0xEE, "Adobe from the list");
  const std::string jpeg = WriteJpegBytes(fBitmap, params);
  const std::vector<TSegment> segments = ListSegments(jpeg);
  ASSERT_GE(segments.size(), 7u);
  const std::vector<std::pair<int, std::string>> expected = {
      {0xE1, exif}, {0xE1, xmp}, {0xED, "Photoshop 3.0"}, {0xFE, "comment"}};
  EXPECT_EQ(segments[0].Code, 0xD8);
  EXPECT_EQ(segments[1].Code, 0xE0);
  for (size_t i = 0; i < expected.size(); ++i) {
    // The list's markers start at index 2, behind the start marker and the JFIF header.
    EXPECT_EQ(segments[2 + i].Code, expected[i].first) << i;
    EXPECT_EQ(segments[2 + i].Payload, expected[i].second) << i;
  }
  // Two leading segments and four from the list fill indexes 0 to 5, so the first table at 6 shows
  // that nothing else was slipped in between.
  EXPECT_EQ(segments[6].Code, 0xDB);
  const std::vector<int> codes = SegmentCodes(jpeg);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xEE), 0);
  EXPECT_EQ(list.MarkerData(0), exif);
  // Index 4 is the last of the five entries added: the 0xEE entry is left out of the file but
  // stays in the caller's list.
  EXPECT_EQ(list.MarkerType(4), 0xFE);
}

struct TSpaceCase {
  const char* Name;
  TIOJPEGColorspace Space;
  std::vector<int> Leading;  // the first segment codes
  int Components;
  const char* IdentifyColorspace;
};

void PrintTo(const TSpaceCase& c, std::ostream* out) { *out << c.Name; }

class JpegColorSpaceTest : public JpegWriteTest, public ::testing::WithParamInterface<TSpaceCase> {};

TEST_P(JpegColorSpaceTest, MarkersAndComponents) {
  REQUIRE_TOOL(kIdentify);
  const TSpaceCase& c = GetParam();
  TIOParamsVals params(nullptr);
  RoadSettings(params, 95);
  params.fJPEG_ColorSpace = c.Space;
  const std::filesystem::path file = fDir / "space.jpg";
  WriteFileBytes(file, WriteJpegBytes(fBitmap, params));
  const std::string jpeg = ReadFileBytes(file);
  const std::vector<int> codes = SegmentCodes(jpeg);
  // One more than the leading codes, because the code right behind them is read as well.
  ASSERT_GE(codes.size(), c.Leading.size() + 1);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + static_cast<long>(c.Leading.size())), c.Leading);
  EXPECT_EQ(codes[c.Leading.size()], 0xDB);
  // Just the first four characters are compared, enough to tell sRGB, Gray and CMYK apart whatever
  // channel text follows.
  EXPECT_EQ(MustRun(kIdentify + " -format '%[colorspace] %[channels]' " + Q(file)).substr(0, 4),
            std::string(c.IdentifyColorspace).substr(0, 4));
  for (const TSegment& s : ListSegments(jpeg))
    if (s.Code == 0xC0) {
      EXPECT_EQ(s.Payload[5], c.Components);
    }

  // Our reader gives the picture back (through the colour model).
  TIOParamsVals readParams(nullptr);
  TPxBitmap back;
  ASSERT_FALSE(ReadJpegBytes(jpeg, back, readParams).Aborting);
  ASSERT_EQ(back.GetWidth(), 67);
  if (c.Space == ioJPEG_RGB || c.Space == ioJPEG_YCbCr) {
    // Compared with djpeg of the same file, exactly.
    EXPECT_TRUE(PixelsAsNetpbm(back) == DjpegDecode(file).Pixels);
  }
  if (c.Space == ioJPEG_CMYK || c.Space == ioJPEG_YCbCrK) {
    // The samples written are the row converter's CMYK of the picture.
    TIOParamsVals nativeParams(nullptr);
    // Asks the reader for the stored CMYK samples, so the comparison is not blurred by a
    // conversion back to RGB.
    nativeParams.IsNativePixelFormat = true;
    TPxBitmap native;
    ASSERT_FALSE(ReadJpegBytes(jpeg, native, nativeParams).Aborting);
    ASSERT_EQ(native.GetPixelFormat(), pxCMYK);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 45; ++y) {
      std::vector<uint8_t> cmyk(67 * 4);
      // Computes the expected samples from the source picture, whose rows hold blue first, hence
      // rlBGR.
      ConvertPixelRow(fBitmap.GetScanline(y), rlBGR, cmyk.data(), nullptr, 67, rlCMYK);
      for (size_t i = 0; i < cmyk.size(); ++i) {
        const int difference = std::abs(cmyk[i] - native.GetScanline(y)[i]);
        total += difference;
        worst = std::max(worst, difference);
      }
    }
    if (c.Space == ioJPEG_CMYK) {
      // The mean is taken over 67 * 45 * 4 = 12060 samples. Quality 95 still quantises, so the
      // samples are held to limits and not to equality.
      EXPECT_LT(total / (67 * 45 * 4), 1.5);
      EXPECT_LE(worst, 12);
    } else {
      // YCCK keeps the library's 2 x 2 chroma sampling: a looser match.
      EXPECT_LT(total / (67 * 45 * 4), 10);
    }
  }
}

// The 0xEE segment is Adobe's; its transform flag lets a decoder tell RGB from YCbCr and CMYK from
// YCCK, which the component count alone cannot do.
const TSpaceCase kSpaceCases[] = {
    {"YCbCr", ioJPEG_YCbCr, {0xD8, 0xE0}, 3, "sRGB"},  {"Rgb", ioJPEG_RGB, {0xD8, 0xEE}, 3, "sRGB"},
    {"Gray", ioJPEG_GRAYLEV, {0xD8, 0xE0}, 1, "Gray"}, {"Cmyk", ioJPEG_CMYK, {0xD8, 0xE0, 0xEE}, 4, "CMYK"},
    {"Ycck", ioJPEG_YCbCrK, {0xD8, 0xEE}, 4, "CMYK"},
};

INSTANTIATE_TEST_SUITE_P(Spaces, JpegColorSpaceTest, ::testing::ValuesIn(kSpaceCases),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// Other pixel formats are written through a px24RGB copy; the caller's
// container stays as it was.
TEST_F(JpegWriteTest, OtherFormatsThroughACopy) {
  for (const TPxPixelFormat format : {px1g, px8g, pxCMYK}) {
    SCOPED_TRACE(static_cast<int>(format));
    TPxBitmap bitmap;
    bitmap.Assign(fBitmap);
    bitmap.SetPixelFormat(format);
    // The container's own conversion to px24RGB serves as the reference, so what remains of a
    // difference below is the loss of the JPEG coding.
    TPxBitmap expected24;
    expected24.Assign(bitmap);
    expected24.SetPixelFormat(px24RGB);
    // Copies the rows before the writer runs; pointers into the bitmap would show a later change
    // on both sides of the comparison.
    const std::vector<std::string> before = [&] {
      std::vector<std::string> rows;
      for (int y = 0; y < bitmap.GetHeight(); ++y)
        rows.emplace_back(reinterpret_cast<const char*>(bitmap.GetScanline(y)),
                          static_cast<size_t>(bitmap.GetRowLen()));
      return rows;
    }();

    TIOParamsVals params(nullptr);
    RoadSettings(params, 100);
    // Full chroma resolution and quality 100 keep the coding loss small enough for the tight pixel
    // limits at the end.
    params.fJPEG_CromaSubsampling = ioJPEG_NONE;
    const std::string jpeg = WriteJpegBytes(bitmap, params);
    EXPECT_EQ(bitmap.GetPixelFormat(), format);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
      EXPECT_EQ(std::memcmp(before[static_cast<size_t>(y)].data(), bitmap.GetScanline(y), before[0].size()), 0);

    TIOParamsVals readParams(nullptr);
    TPxBitmap back;
    ASSERT_FALSE(ReadJpegBytes(jpeg, back, readParams).Aborting);
    EXPECT_EQ(readParams.fJPEG_ColorSpace, ioJPEG_YCbCr);
    int worst = 0;
    for (int y = 0; y < 45; ++y)
      for (int i = 0; i < 67 * 3; ++i)
        worst = std::max(worst, std::abs(back.GetScanline(y)[i] - expected24.GetScanline(y)[i]));
    EXPECT_LE(worst, format == px1g ? 24 : 4);
  }
}

// ---------------------------------------------------------------------------
// Failures

// Takes the first Limit bytes, then nothing.
class TRefusingStream : public TMemoryStream {
public:
  explicit TRefusingStream(int64_t Limit) : fLimit(Limit) {}
  // A short write is reported by the returned count. With a limit of 65536 and 65000 bytes held, a
  // request for 4096 stores 536 and returns 536; the next one returns 0. The outer max keeps the
  // room from going negative.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, std::min(Count, fLimit - GetSize()));
    return room > 0 ? TMemoryStream::Write(Buffer, room) : 0;
  }

private:
  int64_t fLimit;
};

// The picture has to code to more than 65536 bytes, or the limit would never be reached; 400 x 300
// at quality 100 is chosen large enough, and the size check below confirms it.
TEST_F(JpegWriteTest, StreamThatRefusesWritesAborts) {
  const std::filesystem::path large = MakePhotoPpm(fDir, 400, 300, "large.ppm");
  TPxBitmap bitmap;
  BitmapFromNetpbm(ParseNetpbm(ReadFileBytes(large)), bitmap);
  TIOParamsVals params(nullptr);
  RoadSettings(params, 100);
  TRefusingStream stream(65536);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::vector<int> reports;
  progress.fOnProgress = [&](void*, int p) { reports.push_back(p); };
  WriteJpegStream(stream, bitmap, params, progress);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(stream.GetSize(), 65536);
  // The stream must not end like a finished file: no end marker after the refused write.
  EXPECT_NE(stream.DataString().substr(65534), "\xFF\xD9");
  ASSERT_FALSE(reports.empty());
  // The last report stays below 100, so a listener is not told that a failed write was completed.
  EXPECT_LT(reports.back(), 100);
}

TEST_F(JpegWriteTest, CallbackStopsTheWriting) {
  TIOParamsVals params(nullptr);
  RoadSettings(params, 90);
  TMemoryStream stream;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // The flag works in both directions: the callback sets the same variable that progress.Aborting
  // points to, and the writer has to notice it there.
  progress.fOnProgress = [&](void*, int p) {
    if (p >= 50) aborting = true;
  };
  WriteJpegStream(stream, fBitmap, params, progress);
  EXPECT_TRUE(aborting);
  const std::string& data = stream.DataString();
  // The size test comes first because size() - 2 would wrap around for a shorter string and make
  // substr throw.
  EXPECT_TRUE(data.size() < 2 || data.substr(data.size() - 2) != "\xFF\xD9");
}

TEST_F(JpegWriteTest, EmptyBitmapWritesNothing) {
  TPxBitmap empty;
  TIOParamsVals params(nullptr);
  // An empty bitmap is reported through the flag alone; an exception would fail this test.
  bool aborting = false;
  EXPECT_TRUE(WriteJpegBytes(empty, params, &aborting).empty());
  EXPECT_TRUE(aborting);
}

// A fatal library error sets the flag and raises with the message text.
TEST_F(JpegWriteTest, LibraryErrorRaises) {
  // One pixel wider than the 65500 that libjpeg accepts, and one row high to keep the bitmap
  // small.
  TPxBitmap wide(65501, 1, px24RGB);
  ASSERT_FALSE(wide.IsEmpty());
  TIOParamsVals params(nullptr);
  TMemoryStream stream;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    WriteJpegStream(stream, wide, params, progress);
    ADD_FAILURE() << "no exception";
  } catch (const EPxJpegException& e) {
    // The question mark stands where the library's message template has a number, so the text is
    // expected without the actual limit.
    EXPECT_STREQ(e.what(), "Maximum supported image dimension is ? pixels");
  }
  EXPECT_TRUE(aborting);
}

}  // namespace
}  // namespace folio::imaging::test
