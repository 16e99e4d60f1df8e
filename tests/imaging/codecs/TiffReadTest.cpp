// The TIFF reader against libtiff's own decode (tiff2rgba) on files that
// ImageMagick, tiffcp and Pillow write in every stored form the reader
// knows, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/numutils.h"
#include "tests/imaging/codecs/ExifTestSupport.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/imaging/codecs/TiffTestSupport.h"

namespace folio::imaging {
namespace {

using namespace test;

// A little-endian page of the entries Tags adds and the strips Strips, which
// follow the directory after the bytes Before (Tags gets their offset).
std::string PageOfStrips(const std::function<void(TTiffBuilder&, uint32_t)>& Tags,
                         const std::vector<std::string>& Strips, const std::string& Before = "") {
  const auto build = [&](uint32_t DataAt) {
    TTiffBuilder b(true);
    Tags(b, DataAt);
    std::vector<uint32_t> offsets, counts;
    uint32_t at = DataAt + static_cast<uint32_t>(Before.size());
    for (const std::string& strip : Strips) {
      offsets.push_back(at);
      counts.push_back(static_cast<uint32_t>(strip.size()));
      at += static_cast<uint32_t>(strip.size());
    }
    b.Long(273, offsets).Long(279, counts);
    return b.Build();
  };
  std::string file = build(static_cast<uint32_t>(build(0).size())) + Before;
  for (const std::string& strip : Strips) file += strip;
  return file;
}

struct TDecodeCase {
  const char* Name;
  const char* Source;        // ImageMagick options making the source TIFF from a plasma
  const char* Tiffcp;        // tiffcp options rewriting it ("" keeps it)
  int Tolerance = 0;         // 0: lossless
  bool Premultiply = false;  // unassociated alpha: libtiff premultiplies
};

class TiffDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(TiffDecode, PixelsEqualTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  const TDecodeCase& c = GetParam();
  folio::test::TTempDir dir;
  const auto file = MadeTiff(dir, "-size 61x47 -seed 3 plasma:fractal " + std::string(c.Source), c.Tiffcp);
  // CMYK the way libtiff converts it, without a colour profile.
  const bool profile = UseCmykProfile;
  UseCmykProfile = false;
  TTiffRead read = ReadTiffFile(file);
  UseCmykProfile = profile;
  ASSERT_FALSE(read.Aborting);
  const TRgbaImage oracle = Tiff2Rgba(dir, file);
  const int difference = MaxDifference(AsRgba(read, c.Premultiply), oracle);
  EXPECT_GE(difference, 0) << "size " << read.Bitmap->GetWidth() << "x" << read.Bitmap->GetHeight();
  EXPECT_LE(difference, c.Tolerance);
}

// A page's progress rises step by step to 100, whether its strips or tiles
// are read a row at a time or each by the JPEG reader (a step a strip or
// tile): a 1000-row page in 125 JPEG strips, and in 64 JPEG tiles, beside
// LZW strips and the one JPEG strip whose reader reports its own rows (grey
// pages: JPEG strips of 8 rows take no subsampled colour).
TEST(TiffProgress, RisesToAHundredWhateverThePagesPieces) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  struct TProgressCase {
    const char* Name;
    const char* Tiffcp;
    size_t MostReports;  // a step each strip or tile at the most, or each percent
  };
  const TProgressCase cases[] = {
      {"JPEG strips of 8 rows", "-c jpeg -r 8", 125},
      {"JPEG tiles", "-c jpeg -t -w 128 -l 128", 64},
      {"one JPEG strip", "-c jpeg -r 1000", 101},
      {"LZW strips of 8 rows", "-c lzw -r 8", 101},
  };
  for (const TProgressCase& c : cases) {
    SCOPED_TRACE(c.Name);
    folio::test::TTempDir dir;
    const auto file =
        MadeTiff(dir, "-size 1000x1000 -seed 5 plasma:fractal -colorspace Gray -depth 8 -compress none", c.Tiffcp);
    std::vector<int> reports;
    TTiffReadOptions options;
    options.OnProgress = [&reports](void*, int Percent) { reports.push_back(Percent); };
    const TTiffRead read = ReadTiffFile(file, options);
    ASSERT_FALSE(read.Aborting);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.size(), c.MostReports + 2);  // and the reader's own first and last
    EXPECT_GE(reports.front(), 0);
  }
}

const char* const kRgb = "-depth 8 -compress none";
const char* const kGray = "-colorspace Gray -depth 8 -compress none";
// Alpha rising from left to right, at 8 or 16 bits, associated or not.
#define FOLIO_ALPHA_RAMP(depth, kind) \
  "-alpha set -channel A -fx 'i/w' +channel -depth " depth " -define tiff:alpha=" kind " -compress none"
const char* const kRgbaUnassociated = FOLIO_ALPHA_RAMP("8", "unassociated");
const char* const kRgbaAssociated = FOLIO_ALPHA_RAMP("8", "associated");
const char* const kRgba16Unassociated = FOLIO_ALPHA_RAMP("16", "unassociated");
const char* const kRgba16UnassociatedPlanes = FOLIO_ALPHA_RAMP("16", "unassociated") " -interlace Plane";
const char* const kRgba16Associated = FOLIO_ALPHA_RAMP("16", "associated");
#undef FOLIO_ALPHA_RAMP
const char* const kBilevel =
    "-colorspace Gray -threshold 50% -depth 1 -define tiff:photometric=min-is-white -compress none";
const char* const kBilevelBlackIsZero =
    "-colorspace Gray -threshold 50% -depth 1 -define tiff:photometric=min-is-black -compress none";

INSTANTIATE_TEST_SUITE_P(
    Forms, TiffDecode,
    ::testing::Values(
        TDecodeCase{"RgbNone", kRgb, "-c none"}, TDecodeCase{"RgbLzw", kRgb, "-c lzw"},
        TDecodeCase{"RgbLzwPredictor", kRgb, "-c lzw:2"}, TDecodeCase{"RgbDeflate", kRgb, "-c zip"},
        TDecodeCase{"RgbDeflatePredictor", kRgb, "-c zip:2"}, TDecodeCase{"RgbPackBits", kRgb, "-c packbits"},
        TDecodeCase{"RgbRowsPerStrip5", kRgb, "-r 5 -c lzw"},
        TDecodeCase{"RgbSeparatePlanes", kRgb, "-p separate -c lzw:2"},
        TDecodeCase{"RgbTiles", kRgb, "-t -w 16 -l 16 -c zip:2"},
        TDecodeCase{"RgbFillOrder2", kRgb, "-f lsb2msb -c lzw"}, TDecodeCase{"RgbJpeg", kRgb, "-r 16 -c jpeg", 1},
        TDecodeCase{"RgbJpegRgb", kRgb, "-r 16 -c jpeg:r", 1},
        TDecodeCase{"RgbJpegTiles", kRgb, "-t -w 16 -l 16 -c jpeg", 1},
        TDecodeCase{"RgbBigEndian", "-depth 8 -endian MSB -compress lzw", ""},
        // libtiff rounds 16-bit samples to 8 bits where the reader takes the high byte.
        TDecodeCase{"Rgb16", "-depth 16 -compress none", "", 1},
        TDecodeCase{"Rgb16BigEndianPredictor", "-depth 16 -endian MSB -compress none", "-c lzw:2", 1},
        TDecodeCase{"Rgba16Predictor", "-alpha set -depth 16 -compress none", "-c zip:2", 1},
        TDecodeCase{"RgbaUnassociated", kRgbaUnassociated, "-c lzw", 0, true},
        // Associated alpha is divided out, as for pages of more samples; libtiff
        // keeps the colours multiplied, so ours are multiplied again to compare.
        TDecodeCase{"RgbaAssociated", kRgbaAssociated, "", 1, true},
        TDecodeCase{"Rgba16Unassociated", kRgba16Unassociated, "", 1, true},
        TDecodeCase{"Rgba16Associated", kRgba16Associated, "-c zip:2", 1, true},
        TDecodeCase{"Rgb16FillOrder2", "-depth 16 -compress none", "-f lsb2msb", 1},
        TDecodeCase{"Rgb16FillOrder2PackBits", "-depth 16 -compress none", "-f lsb2msb -c packbits", 1},
        // Separate planes of any sample size and count, stripped or tiled.
        TDecodeCase{"RgbSeparatePlanesTiles", kRgb, "-p separate -t -w 16 -l 16 -c lzw:2"},
        TDecodeCase{"RgbSeparatePlanesTilesNone", kRgb, "-p separate -t -w 32 -l 16"},
        // tiffcp cannot separate 16-bit planes; ImageMagick writes them.
        TDecodeCase{"Rgb16SeparatePlanes", "-depth 16 -interlace Plane -compress zip", "", 1},
        TDecodeCase{"Rgba16SeparatePlanesTiles", kRgba16UnassociatedPlanes, "-t -w 16 -l 16 -c lzw:2", 1, true},
        TDecodeCase{"RgbaSeparatePlanes", kRgbaUnassociated, "-p separate -r 7 -c packbits", 0, true},
        TDecodeCase{"RgbaAssociatedSeparatePlanesTiles", kRgbaAssociated, "-p separate -t -w 16 -l 32", 1, true},
        TDecodeCase{"CmykSeparatePlanesTiles", "-colorspace CMYK -depth 8 -compress none",
                    "-p separate -t -w 16 -l 16"},
        TDecodeCase{"GraySeparatePlanesTiles", kGray, "-p separate -t -w 16 -l 16 -c lzw"},
        TDecodeCase{"Gray8", kGray, "-c lzw:2"}, TDecodeCase{"Gray8Tiles", kGray, "-t -w 32 -l 16"},
        TDecodeCase{"Gray16", "-colorspace Gray -depth 16 -compress none", "-c zip:2"},
        TDecodeCase{"Gray4", "-colorspace Gray -depth 4 -compress none", ""},
        TDecodeCase{"Gray2", "-colorspace Gray -depth 2 -compress none", ""},
        TDecodeCase{"GrayWhiteIsZero", "-colorspace Gray -depth 8 -define tiff:photometric=min-is-white", ""},
        TDecodeCase{"Palette8", "-colors 200 -type Palette -depth 8 -compress none", "-c packbits"},
        TDecodeCase{"Palette4", "-colors 12 -type Palette -depth 4 -compress none", ""},
        TDecodeCase{"Cmyk", "-colorspace CMYK -depth 8 -compress none", "-c lzw:2"},
        TDecodeCase{"CmykSeparatePlanes", "-colorspace CMYK -depth 8 -compress none", "-p separate"},
        TDecodeCase{"BilevelNone", kBilevel, "-c none"}, TDecodeCase{"BilevelG3", kBilevel, "-c g3"},
        TDecodeCase{"BilevelG3TwoD", kBilevel, "-c g3:2d"}, TDecodeCase{"BilevelG3Fill", kBilevel, "-c g3:2d:fill"},
        TDecodeCase{"BilevelG4", kBilevel, "-c g4"}, TDecodeCase{"BilevelG4FillOrder2", kBilevel, "-f lsb2msb -c g4"},
        TDecodeCase{"BilevelG3FillOrder2", kBilevel, "-f lsb2msb -c g3"},
        TDecodeCase{"BilevelPackBits", kBilevel, "-c packbits"}, TDecodeCase{"BilevelLzw", kBilevel, "-c lzw"},
        TDecodeCase{"BilevelTiles", kBilevel, "-t -w 16 -l 16 -c g4"},
        TDecodeCase{"BilevelBlackIsZeroG4", kBilevelBlackIsZero, "-c g4"},
        TDecodeCase{"BilevelBlackIsZeroG3", kBilevelBlackIsZero, "-c g3:2d"},
        TDecodeCase{"BilevelBlackIsZeroNone", kBilevelBlackIsZero, ""}),
    [](const ::testing::TestParamInfo<TDecodeCase>& Case) { return std::string(Case.param.Name); });

// Gray pages as tiff2bw writes them from an RGB page, in each of its
// compressions.
TEST(TiffRead, Tiff2bwGrayPagesEqualTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiff2bw");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  folio::test::TTempDir dir;
  const auto rgb = dir / "rgb.tif";
  MustSucceed(kMagick + " -size 61x47 -seed 4 plasma:fractal " + kRgb + " " + Quoted(rgb));
  for (const char* options : {"", "-c lzw:2", "-c zip", "-c packbits -r 5"}) {
    const auto file = dir / "gray.tif";
    MustSucceed("tiff2bw " + std::string(options) + " " + Quoted(rgb) + " " + Quoted(file));
    TTiffRead read = ReadTiffFile(file);
    ASSERT_FALSE(read.Aborting) << options;
    EXPECT_EQ(read.Params->fBitsPerSample, 8) << options;
    EXPECT_EQ(MaxDifference(AsRgba(read), Tiff2Rgba(dir, file)), 0) << options;
  }
}

// Fax pages as fax2tiff writes them from raw fax data: the one strip of a
// page that tiffcp compressed (G3 1D, G3 2D, G3 with byte-aligned EOLs, G4),
// re-encoded by fax2tiff in each of its output forms (fill order LSB first
// unless asked, strips of a few rows, stretched rows, black as 0).
struct TFaxCase {
  const char* Name;
  const char* Tiffcp;    // the compression of the raw data
  const char* Input;     // fax2tiff's options describing it
  const char* Output;    // fax2tiff's options for the page it writes
  const char* Expected;  // what tiffinfo calls the page's compression
};

class TiffFax : public ::testing::TestWithParam<TFaxCase> {};

TEST_P(TiffFax, Fax2tiffPagesEqualTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiff2bw");
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("fax2tiff");
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  const TFaxCase& c = GetParam();
  folio::test::TTempDir dir;
  const auto rgb = dir / "rgb.tif";
  const auto gray = dir / "gray.tif";
  const auto bilevel = dir / "bilevel.tif";
  const auto coded = dir / "coded.tif";
  const auto raw = dir / "page.fax";
  const auto file = dir / "fax.tif";
  MustSucceed(kMagick + " -size 83x57 -seed 6 plasma:fractal " + kRgb + " " + Quoted(rgb));
  MustSucceed("tiff2bw " + Quoted(rgb) + " " + Quoted(gray));
  MustSucceed(kMagick + " " + Quoted(gray) + " -threshold 50% -depth 1 -define tiff:photometric=min-is-white " +
              "-compress none " + Quoted(bilevel));
  MustSucceed("tiffcp -r 100000 -c " + std::string(c.Tiffcp) + " " + Quoted(bilevel) + " " + Quoted(coded));
  const std::string dump = MustSucceed("tiffdump " + Quoted(coded));
  const std::vector<int64_t> offsets = TiffdumpValues(dump, 273);
  const std::vector<int64_t> counts = TiffdumpValues(dump, 279);
  ASSERT_EQ(offsets.size(), 1u);
  ASSERT_EQ(counts.size(), 1u);
  folio::test::WriteFileBytes(
      raw, folio::test::ReadFileBytes(coded).substr(static_cast<size_t>(offsets[0]), static_cast<size_t>(counts[0])));
  MustSucceed("fax2tiff -X 83 " + std::string(c.Input) + " " + c.Output + " -o " + Quoted(file) + " " + Quoted(raw));
  ASSERT_NE(MustSucceed("tiffinfo " + Quoted(file)).find(c.Expected), std::string::npos);
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Bitmap->GetPixelFormat(), px1g);
  const TRgbaImage oracle = Tiff2Rgba(dir, file);
  EXPECT_GE(oracle.Height, 57);
  EXPECT_EQ(MaxDifference(AsRgba(read), oracle), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TiffFax,
    ::testing::Values(TFaxCase{"G3OneD", "g3", "-3 -1 -M", "-7 -5", "CCITT Group 3"},
                      TFaxCase{"G3TwoD", "g3:2d", "-3 -2 -M", "-7 -6", "CCITT Group 3"},
                      TFaxCase{"G3AlignedEols", "g3:fill", "-3 -1 -A -M", "-7 -5 -a", "CCITT Group 3"},
                      TFaxCase{"G3TwoDUnaligned", "g3", "-3 -1 -M", "-7 -6 -p", "CCITT Group 3"},
                      TFaxCase{"G3StripsOfSevenRows", "g3:2d", "-3 -2 -M", "-7 -6 -r 7 -c", "CCITT Group 3"},
                      TFaxCase{"G3Stretched", "g3", "-3 -1 -M", "-7 -5 -s", "CCITT Group 3"},
                      TFaxCase{"G3BlackIsZero", "g3", "-3 -1 -M -B", "-7 -6", "CCITT Group 3"},
                      TFaxCase{"G3UncompressedModeAllowed", "g3", "-3 -1 -M", "-7 -u", "CCITT Group 3"},
                      TFaxCase{"G4", "g4", "-4 -M", "-8", "CCITT Group 4"},
                      TFaxCase{"G4FillOrderMsbFirst", "g4", "-4 -M", "-8 -m", "CCITT Group 4"},
                      TFaxCase{"G4BlackIsZero", "g4", "-4 -M -B", "-8 -r 10", "CCITT Group 4"},
                      TFaxCase{"Lzw", "g3:2d", "-3 -2 -M", "-z", "LZW"}),
    [](const ::testing::TestParamInfo<TFaxCase>& Case) { return std::string(Case.param.Name); });

// Pages whose data are nearly as small as their compression allows: flat
// pictures in one strip, which each compression shrinks close to its most.
// The bound the reader puts on what stored data can give must let them all
// decode, as libtiff decodes them.
struct TDenseCase {
  const char* Name;
  const char* Source;  // ImageMagick options making the source TIFF from a white picture
  const char* Tiffcp;  // tiffcp options rewriting it ("" keeps it)
  double LeastRatio;   // stored bytes (fax: rows) per byte of strip data the file holds at least
};

class TiffDense : public ::testing::TestWithParam<TDenseCase> {};

TEST_P(TiffDense, PagesAsSmallAsTheirCompressionAllowsDecode) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  const TDenseCase& c = GetParam();
  folio::test::TTempDir dir;
  const std::string tiffcp = c.Tiffcp[0] ? std::string("-r 100000 ") + c.Tiffcp : "";
  const auto file = MadeTiff(dir, "-size 2000x1500 xc:white " + std::string(c.Source), tiffcp);
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(MaxDifference(AsRgba(read), Tiff2Rgba(dir, file)), 0);
  // The page is as dense as the case says, near what its compression allows.
  const std::vector<int64_t> counts = TiffdumpValues(MustSucceed("tiffdump " + Quoted(file)), 279);
  int64_t data = 0;
  for (const int64_t count : counts) data += count;
  const TIOParamsVals& p = *read.Params;
  const bool fax = p.fTIFF_Compression == ioTIFF_CCITT1D || p.fTIFF_Compression == ioTIFF_G3FAX1D ||
                   p.fTIFF_Compression == ioTIFF_G3FAX2D || p.fTIFF_Compression == ioTIFF_G4FAX;
  const double given =
      fax ? p.fHeight
          : (int64_t{p.fWidth} * p.fSamplesPerPixel * p.fBitsPerSample + 7) / 8 * static_cast<double>(p.fHeight);
  ASSERT_GT(data, 0);
  EXPECT_GE(given / static_cast<double>(data), c.LeastRatio);
}

const char* const kWhiteGray = "-colorspace Gray -depth 8 -compress none";
const char* const kWhiteRgb = "-type TrueColor -depth 8 -compress none";
// ImageMagick writes a white bilevel page as WhiteIsZero only when it
// compresses it itself.
const char* const kWhiteBilevelG4 =
    "-type bilevel -define tiff:photometric=min-is-white -define tiff:rows-per-strip=1500 -compress Group4";

INSTANTIATE_TEST_SUITE_P(
    Forms, TiffDense,
    ::testing::Values(
        // Deflate gives at most 1032 bytes a byte, LZW 1363, PackBits 64.
        TDenseCase{"GrayDeflate", kWhiteGray, "-c zip", 900}, TDenseCase{"RgbDeflate", kWhiteRgb, "-c zip", 900},
        TDenseCase{"RgbLzw", kWhiteRgb, "-c lzw", 1000}, TDenseCase{"RgbPackBits", kWhiteRgb, "-c packbits", 60},
        TDenseCase{"RgbJpeg", kWhiteRgb, "-c jpeg", 100},
        // A fax row takes a bit at least.
        TDenseCase{"BilevelG4", kWhiteBilevelG4, "", 7}, TDenseCase{"BilevelG3TwoD", kWhiteBilevelG4, "-c g3:2d", 0.1},
        TDenseCase{"BilevelG3", kWhiteBilevelG4, "-c g3", 0.1}),
    [](const ::testing::TestParamInfo<TDenseCase>& Case) { return std::string(Case.param.Name); });

// A little-endian, one-directory file with the value of the entry Tag, a
// SHORT or LONG held in the entry itself, set to Value.
std::string WithEntryValue(std::string File, int Tag, uint32_t Value) {
  const auto u16 = [&](size_t At) { return static_cast<uint8_t>(File[At]) | static_cast<uint8_t>(File[At + 1]) << 8; };
  const size_t directory = u16(4) | static_cast<size_t>(u16(6)) << 16;
  const int entries = u16(directory);
  for (int i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + 12 * static_cast<size_t>(i);
    if (u16(entry) != Tag) continue;
    const int bytes = u16(entry + 2) == kTiffShort ? 2 : 4;
    EXPECT_TRUE(bytes == 4 ? u16(entry + 2) == kTiffLong : Value <= 0xFFFF) << Tag;
    for (int b = 0; b < bytes; ++b) File[entry + 8 + b] = static_cast<char>(Value >> (8 * b) & 0xFF);
    return File;
  }
  ADD_FAILURE() << "no tag " << Tag;
  return File;
}

// Byte counts that claim too little or run past the file: the strip is read
// as far as the claim and the file go, and the rows that the bytes hold are
// libtiff's.
TEST(TiffRead, WrongStripByteCountsReadWhatIsThere) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  folio::test::TTempDir dir;
  const auto source = dir / "source.tif";
  MustSucceed(kMagick + " -size 61x47 -seed 8 plasma:fractal " + kRgb + " " + Quoted(source));
  const auto bilevel = dir / "bilevel.tif";
  MustSucceed(kMagick + " " + Quoted(source) + " " + kBilevel + " " + Quoted(bilevel));
  const struct {
    const char* Compression;
    const std::filesystem::path& Source;
  } cases[] = {{"lzw:2", source}, {"zip", source}, {"packbits", source}, {"g3:2d", bilevel}, {"g4", bilevel}};
  for (const auto& c : cases) {
    const auto file = dir / "stored.tif";
    MustSucceed("tiffcp -r 100000 -c " + std::string(c.Compression) + " " + Quoted(c.Source) + " " + Quoted(file));
    const std::string bytes = folio::test::ReadFileBytes(file);
    const TRgbaImage oracle = Tiff2Rgba(dir, file);
    const std::vector<int64_t> counts = TiffdumpValues(MustSucceed("tiffdump " + Quoted(file)), 279);
    ASSERT_EQ(counts.size(), 1u);
    // Past the end of the file: every row, as if the count were right.
    TTiffRead past = ReadTiffBytes(WithEntryValue(bytes, 279, 0x7FFFFFF0));
    ASSERT_FALSE(past.Aborting) << c.Compression;
    EXPECT_EQ(MaxDifference(AsRgba(past), oracle), 0) << c.Compression;
    // A third of the bytes: the page keeps its size and its first row.
    TTiffRead shortened = ReadTiffBytes(WithEntryValue(bytes, 279, static_cast<uint32_t>(counts[0] / 3)));
    ASSERT_FALSE(shortened.Aborting) << c.Compression;
    const TRgbaImage partial = AsRgba(shortened);
    ASSERT_EQ(partial.Width, oracle.Width) << c.Compression;
    ASSERT_EQ(partial.Height, oracle.Height) << c.Compression;
    const size_t row = 4 * static_cast<size_t>(oracle.Width);
    EXPECT_EQ(folio::test::HexOf(partial.Pixels.substr(0, row)), folio::test::HexOf(oracle.Pixels.substr(0, row)))
        << c.Compression;
  }
}

// Deflate under its older code number, 32946, has its horizontal predictor
// undone as under 8: the page is libtiff's and ImageMagick's picture.
TEST(TiffRead, OldDeflateCodeUndoesThePredictor) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  folio::test::TTempDir dir;
  const struct {
    const char* Name;
    const char* Source;
    const char* Tiffcp;
    int Tolerance;  // libtiff and ImageMagick round 16-bit samples where the reader takes the high byte
  } cases[] = {{"rgb", kRgb, "-c zip:2", 0},
               {"gray16", "-colorspace Gray -depth 16 -compress none", "-c zip:2", 1},
               {"rgb tiles", kRgb, "-t -w 16 -l 16 -c zip:2", 0},
               {"rgb planes", kRgb, "-p separate -c zip:2", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto source = dir / "source.tif";
    const auto deflate = dir / "deflate.tif";
    const auto file = dir / "old-deflate.tif";
    MustSucceed(kMagick + " -size 61x47 -seed 9 plasma:fractal " + c.Source + " " + Quoted(source));
    MustSucceed("tiffcp " + std::string(c.Tiffcp) + " " + Quoted(source) + " " + Quoted(deflate));
    folio::test::WriteFileBytes(file, WithEntryValue(folio::test::ReadFileBytes(deflate), 259, 32946));
    const std::string dump = MustSucceed("tiffdump " + Quoted(file));
    ASSERT_EQ(TiffdumpValues(dump, 259), std::vector<int64_t>{32946});
    ASSERT_EQ(TiffdumpValues(dump, 317), std::vector<int64_t>{2});
    TTiffRead read = ReadTiffFile(file);
    ASSERT_FALSE(read.Aborting);
    const TRgbaImage ours = AsRgba(read);
    ASSERT_EQ(ours.Width, 61);
    ASSERT_EQ(ours.Height, 47);
    const TRgbaImage magick{61, 47, MustSucceed(kMagick + " " + Quoted(file) + " -depth 8 rgba:-")};
    for (const TRgbaImage& theirs : {Tiff2Rgba(dir, file), magick}) {
      const int difference = MaxDifference(ours, theirs);
      EXPECT_GE(difference, 0) << "size " << theirs.Width << "x" << theirs.Height << ", " << theirs.Pixels.size();
      EXPECT_LE(difference, c.Tolerance);
    }
  }
}

// ImageMagick's full-resolution YCbCr (1, 1).
TEST(TiffRead, FullResolutionYCbCrEqualsTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("tiff2rgba");
  folio::test::TTempDir dir;
  const auto file = dir / "ycbcr.tif";
  MustSucceed(kMagick + " -size 20x10 -seed 3 plasma:fractal -colorspace YCbCr -depth 8 -compress none " +
              Quoted(file));
  ASSERT_NE(MustSucceed("tiffinfo " + Quoted(file)).find("YCbCr Subsampling: 1, 1"), std::string::npos);
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Params->fTIFF_PhotometInterpret, ioTIFF_YCBCR);
  const int difference = MaxDifference(AsRgba(read), Tiff2Rgba(dir, file));
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 1);
}

// Subsampled YCbCr as the TIFF standard stores it without JPEG (units of
// across x down luma samples, then Cb and Cr), in strips of 4 rows, on a page
// whose size is no multiple of the units; no tool here writes it, so the
// units come from ImageMagick's YCbCr samples of a picture.
TEST(TiffRead, SubsampledYCbCrEqualsTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiff2rgba");
  folio::test::TTempDir dir;
  const int width = 21, height = 13, rowsPerStrip = 4;
  const std::string ycc = MustSucceed(kMagick + " -size 21x13 -seed 4 plasma:fractal -colorspace YCbCr -depth 8 rgb:-");
  ASSERT_EQ(ycc.size(), static_cast<size_t>(width * height * 3));
  const auto sample = [&](int x, int y, int k) {
    return ycc[3 * (static_cast<size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)) + k];
  };
  for (const auto& units :
       {std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}, std::pair{4, 2}, std::pair{4, 4}, std::pair{1, 2}}) {
    const int across = units.first;
    const int down = units.second;
    SCOPED_TRACE(std::to_string(across) + "x" + std::to_string(down));
    std::vector<std::string> strips;
    for (int top = 0; top < height; top += rowsPerStrip) {
      std::string strip;
      for (int y = top; y < std::min(top + rowsPerStrip, height); y += down) {
        for (int x = 0; x < width; x += across) {
          for (int j = 0; j < down; ++j) {
            for (int i = 0; i < across; ++i) strip += sample(x + i, y + j, 0);
          }
          strip += sample(x, y, 1);
          strip += sample(x, y, 2);
        }
      }
      strips.push_back(strip);
    }
    const std::string bytes = PageOfStrips(
        [&](TTiffBuilder& b, uint32_t) {
          b.Short(256, {width}).Short(257, {height}).Short(258, {8, 8, 8}).Short(259, {1}).Short(262, {6});
          b.Short(277, {3}).Short(278, {rowsPerStrip}).Short(284, {1});
          b.Short(530, {static_cast<uint16_t>(across), static_cast<uint16_t>(down)});
          b.Rational(532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}});
        },
        strips);
    const auto file = dir / "subsampled.tif";
    folio::test::WriteFileBytes(file, bytes);
    TTiffRead read = ReadTiffBytes(bytes);
    ASSERT_FALSE(read.Aborting);
    const int difference = MaxDifference(AsRgba(read), Tiff2Rgba(dir, file));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
  }
}

// A palette page with an alpha sample, as Pillow writes mode "PA": the alpha
// is opacity, as Pillow reads it (libtiff's RGBA interface drops it).
TEST(TiffRead, PaletteWithAlphaEqualsPillow) {
  REQUIRE_TOOL(kSystemPython);
  folio::test::TTempDir dir;
  const auto file = dir / "pa.tif";
  MustSucceed(kSystemPython + " -c \"import sys; from PIL import Image; " +
              "i = Image.radial_gradient('L').resize((40, 30)).convert('P'); " +
              "i.putpalette([(v * 7) % 256 for v in range(768)]); p = i.convert('PA'); " +
              "p.putalpha(Image.linear_gradient('L').resize((40, 30))); p.save(sys.argv[1])\" " + Quoted(file));
  const std::string oracle = MustSucceed(kSystemPython + " -c \"import sys; from PIL import Image; " +
                                         "i = Image.open(sys.argv[1]); assert i.mode == 'PA'; " +
                                         "sys.stdout.buffer.write(i.convert('RGBA').tobytes())\" " + Quoted(file));
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  ASSERT_NE(read.Alpha, nullptr);
  EXPECT_EQ(MaxDifference(AsRgba(read), TRgbaImage{40, 30, oracle}), 0);
}

// BitsPerSample may hold a value for more samples than the page has; only
// those of its samples count (libtiff reads it the same way).
TEST(TiffRead, BitsPerSampleValuesPastTheSamplesAreIgnored) {
  REQUIRE_TOOL("tiff2rgba");
  folio::test::TTempDir dir;
  std::string pixels;
  for (int i = 0; i < 6 * 4 * 3; ++i) pixels += static_cast<char>(i * 11);
  const std::string bytes = PageOfStrips(
      [](TTiffBuilder& b, uint32_t) {
        b.Short(256, {6}).Short(257, {4}).Short(258, {8, 8, 8, 16}).Short(259, {1}).Short(262, {2}).Short(277, {3});
      },
      {pixels});
  const auto file = dir / "bits.tif";
  folio::test::WriteFileBytes(file, bytes);
  TTiffRead read = ReadTiffBytes(bytes);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Params->fBitsPerSample, 8);
  EXPECT_EQ(MaxDifference(AsRgba(read), Tiff2Rgba(dir, file)), 0);
}

// What the reader has no decoder for sets the abort flag, with no crash:
// BigTIFF, 12- and 32-bit integer samples, and (in the test below) the
// compressions outside the list.
TEST(TiffRead, BigTiffAndUnusualSampleSizesAreRefused) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiffinfo");
  folio::test::TTempDir dir;
  const auto source = dir / "source.tif";
  MustSucceed(kMagick + " -size 16x16 plasma: -depth 8 -compress none " + Quoted(source));
  const auto big = dir / "big.tif";
  MustSucceed("tiffcp -8 " + Quoted(source) + " " + Quoted(big));
  EXPECT_TRUE(ReadTiffFile(big).Aborting);
  for (const char* depth : {"12", "32"}) {
    const auto file = dir / (std::string(depth) + ".tif");
    MustSucceed(kMagick + " -size 16x16 plasma: -depth " + depth + " -compress none " + Quoted(file));
    ASSERT_NE(MustSucceed("tiffinfo " + Quoted(file)).find(std::string("Bits/Sample: ") + depth), std::string::npos);
    TTiffRead read = ReadTiffFile(file);
    EXPECT_TRUE(read.Aborting) << depth;
    EXPECT_EQ(read.Params->fBitsPerSample, std::stoi(depth));
  }
}

// tiffcp cannot write modified Huffman (compression 2); Pillow can.
TEST(TiffRead, ModifiedHuffmanEqualsTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL(kSystemPython);
  folio::test::TTempDir dir;
  for (const char* photometric : {"min-is-white", "min-is-black"}) {
    const auto source = dir / "source.tif";
    const auto file = dir / "mh.tif";
    MustSucceed(kMagick + " -size 61x47 -seed 5 plasma:fractal " + kBilevel +
                " -define tiff:photometric=" + photometric + " " + Quoted(source));
    MustSucceed(kSystemPython + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], " +
                "compression='tiff_ccitt')\" " + Quoted(source) + " " + Quoted(file));
    ASSERT_NE(MustSucceed("tiffinfo " + Quoted(file)).find("CCITT RLE"), std::string::npos);
    TTiffRead read = ReadTiffFile(file);
    ASSERT_FALSE(read.Aborting) << photometric;
    EXPECT_EQ(read.Params->fTIFF_Compression, ioTIFF_CCITT1D);
    EXPECT_EQ(MaxDifference(AsRgba(read), Tiff2Rgba(dir, file)), 0) << photometric;
  }
}

TEST(TiffRead, PagesAreThoseTiffinfoCountsAndEachDecodesLikeTiff2rgba) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("tiff2rgba");
  folio::test::TTempDir dir;
  const auto file = dir / "pages.tif";
  MustSucceed(kMagick + " -size 17x9 plasma: -size 5x31 gradient:red-blue -size 8x8 pattern:checkerboard " +
              "-depth 8 -compress lzw " + Quoted(file));
  const std::string info = MustSucceed("tiffinfo " + Quoted(file));
  int directories = 0;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
    ++directories;
  ASSERT_EQ(directories, 3);
  for (int page = 0; page < directories; ++page) {
    TTiffReadOptions options;
    options.Page = page;
    TTiffRead read = ReadTiffFile(file, options);
    ASSERT_FALSE(read.Aborting) << page;
    EXPECT_EQ(read.PageCount, directories);
    EXPECT_EQ(MaxDifference(AsRgba(read), Tiff2Rgba(dir, file, page)), 0) << page;
  }
}

// With the record's flag set, a page stored in any of the eight orientations
// stands as ImageMagick's -auto-orient turns it, and the record gives the
// size of the picture it now holds, so that a caller sizing from the record
// neither crops nor stretches it.
TEST(TiffRead, TurnedPagesEqualAutoOrientAndTheirRecordFollows) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffset");
  folio::test::TTempDir dir;
  const auto file = dir / "turned.tif";
  MustSucceed(kMagick + " -size 61x47 -seed 3 plasma:fractal -depth 8 -compress none " + Quoted(file));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    MustSucceed("tiffset -s 274 " + std::to_string(orientation) + " " + Quoted(file));
    const TNetpbm upright = ParseNetpbm(MustSucceed(kMagick + " " + Quoted(file) + " -auto-orient -depth 8 ppm:-"));
    TTiffReadOptions turnUpright;
    turnUpright.AdjustOrientation = true;
    TTiffRead read = ReadTiffFile(file, turnUpright);
    ASSERT_FALSE(read.Aborting);
    EXPECT_EQ(CountDifferences(PixelsAsNetpbm(*read.Bitmap), upright.Pixels), 0u);
    EXPECT_EQ(read.Bitmap->GetWidth(), upright.Width);
    EXPECT_EQ(read.Params->fWidth, upright.Width);
    EXPECT_EQ(read.Params->fHeight, upright.Height);
    EXPECT_EQ(read.Params->GetTIFF_Orientation(), 1);
  }
}

TEST(TiffRead, ExifAndGpsFieldsEqualExiftools) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("exiftool");
  folio::test::TTempDir dir;
  const auto file = dir / "exif.tif";
  MustSucceed(kMagick + " -size 20x10 xc:gray -depth 8 " + Quoted(file));
  MustSucceed("exiftool -q -overwrite_original " + kExifToolAssignments + " " + Quoted(file));
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_TRUE(read.Params->fEXIF_HasEXIFData);
  EXPECT_EQ(ExpectExifFieldsEqual(ExifToolValues(file.string()), *read.Params),
            static_cast<int>(ExifFieldTable().size()));
}

// CIELab pages are relative to the D50 white of ICC colour management, as
// Pillow converts them through lcms2 (computed for every pixel: lcms2's
// precalculated table would interpolate near the edge of the gamut).
TEST(TiffRead, LabPagesEqualPillowsD50Conversion) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL(kSystemPython);
  folio::test::TTempDir dir;
  const auto file = dir / "lab.tif";
  // Dark blues, where a D65 white goes furthest astray, and the whole range.
  MustSucceed(kMagick + " -size 40x20 -seed 2 plasma:fractal \\( -size 40x10 gradient:navy-black \\) -append " +
              "-colorspace Lab -depth 8 -compress none " + Quoted(file));
  const std::string oracle =
      MustSucceed(kSystemPython + " -c \"import sys; from PIL import Image, ImageCms; i = Image.open(sys.argv[1]); " +
                  "assert i.mode == 'LAB'; t = ImageCms.buildTransform(ImageCms.createProfile('LAB'), " +
                  "ImageCms.createProfile('sRGB'), 'LAB', 'RGBA', flags=ImageCms.FLAGS['NOTPRECALC']); "
                  "sys.stdout.buffer.write(ImageCms.applyTransform(i, t)" +
                  ".tobytes())\" " + Quoted(file));
  TTiffRead read = ReadTiffFile(file);
  ASSERT_FALSE(read.Aborting);
  std::string opaque = oracle;
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = '\xFF';
  const int difference = MaxDifference(AsRgba(read), TRgbaImage{40, 30, opaque});
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 3);
}

// Without the system CMYK profile file CMYK pages convert by the plain
// formula (each of red, green, blue: (255 - ink) x (255 - black) div 255),
// neither refused nor blank.
TEST(TiffRead, CmykWithoutTheProfileFileConvertsByTheFormula) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffdump");
  folio::test::TTempDir dir;
  const auto file = dir / "cmyk.tif";
  MustSucceed(kMagick + " -size 23x11 -seed 6 plasma:fractal -colorspace CMYK -depth 8 -compress none " + Quoted(file));
  const std::vector<int64_t> offsets = TiffdumpValues(MustSucceed("tiffdump " + Quoted(file)), 273);
  ASSERT_EQ(offsets.size(), 1u);
  const std::string inks = folio::test::ReadFileBytes(file).substr(static_cast<size_t>(offsets[0]), 23 * 11 * 4);
  SetCmykProfilePath((dir / "missing.icc").string());
  TTiffRead read = ReadTiffFile(file);
  SetCmykProfilePath(kSystemCmykProfilePath);
  ASSERT_FALSE(read.Aborting);
  for (int i = 0; i < 23 * 11; ++i) {
    const auto ink = [&](int k) { return 255 - static_cast<uint8_t>(inks[4 * static_cast<size_t>(i) + k]); };
    const TRGB expected =
        CreateRGB(static_cast<uint8_t>(ink(0) * ink(3) / 255), static_cast<uint8_t>(ink(1) * ink(3) / 255),
                  static_cast<uint8_t>(ink(2) * ink(3) / 255));
    ASSERT_EQ(read.Bitmap->GetPixelRGB(i % 23, i / 23), expected) << i;
  }
}

TEST(TiffRead, CompressionsWithoutADecoderAreRefused) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  folio::test::TTempDir dir;
  const auto source = dir / "source.tif";
  MustSucceed(kMagick + " -size 16x16 plasma: -depth 8 -compress none " + Quoted(source));
  for (const char* compression : {"lzma", "zstd", "webp", "lerc", "jbig"}) {
    const auto file = dir / (std::string(compression) + ".tif");
    MustSucceed("tiffcp -c " + std::string(compression) + " " + Quoted(source) + " " + Quoted(file));
    EXPECT_TRUE(ReadTiffFile(file).Aborting) << compression;
    TTiffReadOptions preview;
    preview.Preview = true;
    TTiffRead tags = ReadTiffFile(file, preview);
    EXPECT_FALSE(tags.Aborting) << compression;
    EXPECT_EQ(tags.Params->fWidth, 16);
    EXPECT_EQ(tags.Params->fTIFF_Compression, ioTIFF_UNKNOWN);
  }
}

// An old-style JPEG page of three strips made from three baseline JPEGs of
// 16 rows with the same tables: the tables and frame header of the first in
// JPEGInterchangeFormat, its scan (header and data) as strip 0, the scan data
// alone of the others as strips 1 and 2.
TEST(TiffRead, OldStyleJpegStripsShareTheirTables) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("djpeg");
  folio::test::TTempDir dir;
  std::vector<std::string> bands;
  std::string expected;
  for (int band = 0; band < 3; ++band) {
    const auto ppm = dir / ("band" + std::to_string(band) + ".ppm");
    const auto jpeg = dir / ("band" + std::to_string(band) + ".jpg");
    MustSucceed(kMagick + " -size 40x16 -seed " + std::to_string(band + 1) + " plasma:fractal " + Quoted(ppm));
    MustSucceed("cjpeg -quality 80 -outfile " + Quoted(jpeg) + " " + Quoted(ppm));
    bands.push_back(folio::test::ReadFileBytes(jpeg));
    expected += DjpegDecode(jpeg).Pixels;
  }
  const auto scanAt = [](const std::string& jpeg) { return jpeg.find("\xFF\xDA"); };
  const size_t scan0 = scanAt(bands[0]);
  const std::string header = bands[0].substr(0, scan0);
  std::vector<std::string> strips{bands[0].substr(scan0)};
  for (int band = 1; band < 3; ++band) {
    const size_t scan = scanAt(bands[band]);
    const size_t length =
        static_cast<uint8_t>(bands[band][scan + 2]) << 8 | static_cast<uint8_t>(bands[band][scan + 3]);
    strips.push_back(bands[band].substr(scan + 2 + length));
  }
  const std::string file = PageOfStrips(
      [&](TTiffBuilder& b, uint32_t DataAt) {
        b.Short(256, {40}).Short(257, {48}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
        b.Short(278, {16}).Short(512, {1}).Long(513, {DataAt}).Long(514, {static_cast<uint32_t>(header.size())});
      },
      strips, header);
  TTiffRead read = ReadTiffBytes(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(PixelsAsNetpbm(*read.Bitmap), expected);
}

// Old-style JPEG in tiles has no decoding: a 32 x 32 page of four 16 x 16
// tiles, the tables and frame header of one tile in JPEGInterchangeFormat
// and its scan as every tile, is refused rather than shown as one tile.
TEST(TiffRead, TiledOldStyleJpegIsRefused) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("cjpeg");
  folio::test::TTempDir dir;
  const auto ppm = dir / "tile.ppm";
  const auto jpeg = dir / "tile.jpg";
  MustSucceed(kMagick + " -size 16x16 -seed 1 plasma:fractal " + Quoted(ppm));
  MustSucceed("cjpeg -outfile " + Quoted(jpeg) + " " + Quoted(ppm));
  const std::string bytes = folio::test::ReadFileBytes(jpeg);
  const size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::string header = bytes.substr(0, scan);
  const std::string tile = bytes.substr(scan);
  const auto build = [&](uint32_t DataAt) {
    TTiffBuilder b(true);
    b.Short(256, {32}).Short(257, {32}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
    b.Short(322, {16}).Short(323, {16}).Short(512, {1});
    b.Long(513, {DataAt}).Long(514, {static_cast<uint32_t>(header.size())});
    const auto at = DataAt + static_cast<uint32_t>(header.size());
    b.Long(324, {at, at, at, at}).Long(325, std::vector<uint32_t>(4, static_cast<uint32_t>(tile.size())));
    return b.Build();
  };
  TTiffRead read = ReadTiffBytes(build(static_cast<uint32_t>(build(0).size())) + header + tile);
  EXPECT_TRUE(read.Aborting);
  EXPECT_EQ(read.Params->fWidth, 32);
}

}  // namespace
}  // namespace folio::imaging
