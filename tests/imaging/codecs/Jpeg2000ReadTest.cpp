// The JPEG 2000 reader against OpenJPEG's own tools: files and code streams
// made by opj_compress decode to what opj_decompress writes, each sample
// reduced to its top eight bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/pxj2000.h"
#include "imaging/codecs/pxj2000layout.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/CodecTestSupport.h"
#include "tests/support/LibraryHeap.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

constexpr int kJp2Width = 64;
constexpr int kJp2Height = 48;

// A Netpbm or PNG picture made by ImageMagick from a plasma.
std::filesystem::path MakeJp2Source(const TTempDir& dir, const std::string& name, const std::string& options) {
  const std::filesystem::path path = dir / name;
  MustRun(kConvert + " -size " + std::to_string(kJp2Width) + "x" + std::to_string(kJp2Height) +
          " -seed 9 plasma:fractal " + options + " " + Q(path));
  return path;
}

std::filesystem::path Compress(const std::filesystem::path& source, const std::filesystem::path& target,
                               const std::string& options) {
  MustRun("opj_compress -i " + Q(source) + " -o " + Q(target) + " " + options);
  return target;
}

uint8_t TopByte(uint32_t sample, int maxVal) {
  const int precision = std::bit_width(static_cast<unsigned>(maxVal));
  return static_cast<uint8_t>(precision >= 8 ? sample >> (precision - 8) : sample << (8 - precision));
}

// opj_decompress's picture as the reader shows it: gray for one or two
// components, the first three as red, green, blue from three on.
std::string OracleRgb(const std::filesystem::path& file, const TTempDir& dir) {
  const auto out = dir / "oracle.pnm";
  std::filesystem::remove(out);
  MustRun("opj_decompress -i " + Q(file) + " -o " + Q(out));
  const TNetpbmImage pnm = ParseNetpbmImage(ReadFileBytes(out));
  std::string rgb;
  for (size_t p = 0; p < pnm.Raw.size() / pnm.Depth; ++p) {
    for (int c = 0; c < 3; ++c) {
      const size_t component = pnm.Depth >= 3 ? static_cast<size_t>(c) : 0;
      rgb.push_back(static_cast<char>(TopByte(pnm.Raw[p * pnm.Depth + component], pnm.MaxVal)));
    }
  }
  return rgb;
}

// Samples of fewer than eight bits, one byte each, as opj_compress takes raw
// input (its Netpbm input never has fewer than eight).
std::string LowBitSamples(const TTempDir& dir, int bits) {
  std::string samples = ToolBytes(kConvert + " -size " + std::to_string(kJp2Width) + "x" + std::to_string(kJp2Height) +
                                  " -seed 9 plasma:fractal -colorspace gray -depth 8 gray:-");
  (void)dir;
  for (char& v : samples) v = static_cast<char>(static_cast<uint8_t>(v) >> (8 - bits));
  return samples;
}

struct TReadOutcome {
  bool Aborting = false;
  std::vector<int> Reports;
};

TReadOutcome ReadJ2k(const std::string& bytes, TPxBitmap& bitmap, TIOParamsVals& params, bool preview = false) {
  TReadOutcome outcome;
  TPxMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TProgressRec progress;
  progress.Aborting = &outcome.Aborting;
  progress.fOnProgress = [&outcome](void*, int percent) { outcome.Reports.push_back(percent); };
  ReadJ2kStream(stream, bitmap, params, progress, preview);
  return outcome;
}

struct TJp2Case {
  const char* Name;
  const char* Source;  // file name (its extension picks the format) and ImageMagick options
  const char* SourceOptions;
  const char* CompressOptions;
  int Bits;
  int Samples;
};

TEST(Jpeg2000ReadTest, PixelsEqualOpenJpegsDecode) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const TJp2Case cases[] = {
      {"gray8", "gray8.pgm", "-colorspace gray -depth 8", "", 8, 1},
      {"rgb8", "rgb8.ppm", "-depth 8", "", 8, 3},
      {"rgb8-lossy", "rgb8.ppm", "-depth 8", "-r 30", 8, 3},
      {"rgb8-tiled", "rgb8.ppm", "-depth 8", "-t 32,32 -n 4", 8, 3},
      {"rgb8-tiled-lossy", "rgb8.ppm", "-depth 8", "-t 24,20 -n 3 -r 15", 8, 3},
      {"rgba8", "rgba8.png", "-alpha set -channel A -fx 'i/w' +channel -depth 8 png32:", "", 8, 3},
      {"gray-alpha", "ga8.png",
       "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -depth 8 "
       "-define png:color-type=4 png:",
       "", 8, 1},
      {"gray4", "gray4.raw", "", "-F 64,48,1,4,u", 4, 1},
      {"gray12", "gray12.pgm", "-colorspace gray -depth 12", "", 12, 1},
      {"gray16", "gray16.pgm", "-colorspace gray -depth 16", "", 16, 1},
      {"gray16-lossy", "gray16.pgm", "-colorspace gray -depth 16", "-r 20", 16, 1},
      {"rgb16", "rgb16.ppm", "-depth 16", "", 16, 3},
  };
  for (const TJp2Case& c : cases) {
    for (const char* extension : {".jp2", ".j2k"}) {
      SCOPED_TRACE(std::string(c.Name) + extension);
      std::string source = c.Source;
      std::string options = c.SourceOptions;
      // An explicit output format ("png32:") goes in front of the name.
      const size_t prefix = options.rfind(' ');
      const std::string format = options.substr(prefix == std::string::npos ? 0 : prefix + 1);
      const bool hasFormat = !format.empty() && format.back() == ':';
      const std::filesystem::path sourcePath = dir / source;
      if (source == "gray4.raw") {
        WriteFileBytes(sourcePath, LowBitSamples(dir, 4));
      } else if (!std::filesystem::exists(sourcePath)) {
        MustRun(kConvert + " -size " + std::to_string(kJp2Width) + "x" + std::to_string(kJp2Height) +
                " -seed 9 plasma:fractal " + (hasFormat ? options.substr(0, prefix) : options) + " " +
                (hasFormat ? format : "") + Q(sourcePath));
      }
      const auto file = Compress(sourcePath, dir / (std::string(c.Name) + extension), c.CompressOptions);
      TLoaded loaded;
      LoadFile(loaded, file);
      ASSERT_FALSE(loaded.Aborting);
      TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
      ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
      ASSERT_EQ(bitmap.GetWidth(), kJp2Width);
      EXPECT_EQ(CountDifferences(RawSamples(bitmap), OracleRgb(file, dir)), 0u);
      const TIOParamsVals& params = loaded.io.Params();
      EXPECT_EQ(params.fBitsPerSample, c.Bits);
      EXPECT_EQ(params.fSamplesPerPixel, c.Samples);
      EXPECT_EQ(params.GetDpiX(), 300);
      EXPECT_EQ(params.fFileType, std::string(extension) == ".jp2" ? ioJP2 : ioJ2K);
      EXPECT_EQ(loaded.Reports.back(), 100);
    }
  }
}

TEST(Jpeg2000ReadTest, ABilevelImageIsOneBitPerPixel) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  TTempDir dir;
  WriteFileBytes(dir / "bits.raw", LowBitSamples(dir, 1));
  const auto file = Compress(dir / "bits.raw", dir / "bits.jp2", "-F 64,48,1,1,u");
  TLoaded loaded;
  LoadFile(loaded, file);
  ASSERT_FALSE(loaded.Aborting);
  TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
  ASSERT_EQ(bitmap.GetPixelFormat(), px1g);
  std::string expected;
  for (const char b : OracleRgb(file, dir)) expected.push_back(b != 0 ? '\xFF' : '\0');
  EXPECT_EQ(CountDifferences(RawSamples(bitmap), EveryNth(expected, 3, 0)), 0u);
  EXPECT_EQ(loaded.io.Params().fBitsPerSample, 1);
}

// The colour conversion of YCbCr files, from the component samples: each
// chroma sample covers the block of pixels its grid position covers.
std::string ExpectedFromYCbCr(const std::string& y, const std::string& cb, const std::string& cr, int step) {
  auto round = [](float v) { return static_cast<int>(std::nearbyint(v)); };
  auto clamp = [](int v) -> char { return static_cast<char>(std::clamp(v, 0, 255)); };
  const int chromaWidth = (kJp2Width + step - 1) / step;
  std::string rgb;
  for (int row = 0; row < kJp2Height; ++row) {
    for (int x = 0; x < kJp2Width; ++x) {
      const int luma = static_cast<uint8_t>(y[static_cast<size_t>(row) * kJp2Width + x]);
      const size_t at = static_cast<size_t>(row / step) * chromaWidth + x / step;
      const float b = static_cast<float>(static_cast<uint8_t>(cb[at]) - 128);
      const float r = static_cast<float>(static_cast<uint8_t>(cr[at]) - 128);
      rgb.push_back(clamp(luma + round(1.402f * r)));
      rgb.push_back(clamp(luma - round(0.344136f * b) - round(0.714136f * r)));
      rgb.push_back(clamp(luma + round(1.772f * b)));
    }
  }
  return rgb;
}

TEST(Jpeg2000ReadTest, YCbCrFilesAreConvertedWithSubsampledChroma) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const std::string base = ToolBytes(kConvert + " -size " + std::to_string(kJp2Width) + "x" +
                                     std::to_string(kJp2Height) + " -seed 4 plasma:fractal -depth 8 rgb:-");
  ASSERT_EQ(base.size(), static_cast<size_t>(kJp2Width) * kJp2Height * 3);
  for (const int step : {1, 2}) {
    SCOPED_TRACE(step);
    // The channels of the plasma serve as Y, Cb and Cr planes.
    const std::string y = EveryNth(base, 3, 0);
    std::string cb;
    std::string cr;
    for (int row = 0; row < kJp2Height; row += step) {
      for (int x = 0; x < kJp2Width; x += step) {
        cb.push_back(base[(static_cast<size_t>(row) * kJp2Width + x) * 3 + 1]);
        cr.push_back(base[(static_cast<size_t>(row) * kJp2Width + x) * 3 + 2]);
      }
    }
    WriteFileBytes(dir / "planes.raw", y + cb + cr);
    const std::string s = std::to_string(step);
    const auto file = Compress(dir / "planes.raw", dir / "ycc.jp2",
                               "-F " + std::to_string(kJp2Width) + "," + std::to_string(kJp2Height) +
                                   ",3,8,u@1x1:" + s + "x" + s + ":" + s + "x" + s);
    // opj_compress marks a sub-sampled raw file sYCC; the other is marked so here.
    std::string bytes = ReadFileBytes(file);
    const size_t colr = bytes.find("colr");
    ASSERT_NE(colr, std::string::npos);
    bytes[colr + 4 + 3 + 3] = 18;
    WriteFileBytes(file, bytes);

    TLoaded loaded;
    LoadFile(loaded, file);
    ASSERT_FALSE(loaded.Aborting);
    const std::string decoded = RawSamples(*loaded.io.GetPxBitmap());
    EXPECT_EQ(CountDifferences(decoded, ExpectedFromYCbCr(y, cb, cr, step)), 0u);
    // OpenJPEG's own conversion truncates where the reader rounds.
    const auto ppm = dir / "ycc.ppm";
    MustRun("opj_decompress -i " + Q(file) + " -o " + Q(ppm));
    const TNetpbmImage oracle = ParseNetpbmImage(ReadFileBytes(ppm));
    std::string theirs(oracle.Raw.begin(), oracle.Raw.end());
    EXPECT_LE(MaxDifference(decoded, theirs), 2);
  }
  // Y = Cb = Cr = 128 is gray 128.
  WriteFileBytes(dir / "mid.raw", std::string(static_cast<size_t>(kJp2Width) * kJp2Height * 3, '\x80'));
  std::string mid = ReadFileBytes(
      Compress(dir / "mid.raw", dir / "mid.jp2",
               "-F " + std::to_string(kJp2Width) + "," + std::to_string(kJp2Height) + ",3,8,u@1x1:1x1:1x1"));
  mid[mid.find("colr") + 10] = 18;
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJ2k(mid, bitmap, params).Aborting);
  EXPECT_EQ(RawSamples(bitmap), std::string(static_cast<size_t>(kJp2Width) * kJp2Height * 3, '\x80'));
}

TEST(Jpeg2000ReadTest, AnImageOffsetOnTheReferenceGridKeepsThePicture) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  TTempDir dir;
  const auto file = Compress(MakeJp2Source(dir, "offset.ppm", "-depth 8"), dir / "offset.j2k", "-d 7,5");
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJ2k(ReadFileBytes(file), bitmap, params).Aborting);
  EXPECT_EQ(bitmap.GetWidth(), kJp2Width);
  EXPECT_EQ(CountDifferences(RawSamples(bitmap), OracleRgb(file, dir)), 0u);
}

TEST(Jpeg2000ReadTest, PreviewSetsTheParametersOnly) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  TTempDir dir;
  const std::string bytes =
      ReadFileBytes(Compress(MakeJp2Source(dir, "p.pgm", "-colorspace gray -depth 12"), dir / "p.jp2", ""));
  TPxBitmap bitmap(3, 2, px8g);
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJ2k(bytes, bitmap, params, true).Aborting);
  EXPECT_EQ(params.fWidth, kJp2Width);
  EXPECT_EQ(params.fHeight, kJp2Height);
  EXPECT_EQ(params.fOriginalWidth, kJp2Width);
  EXPECT_EQ(params.fBitsPerSample, 12);
  EXPECT_EQ(params.fSamplesPerPixel, 1);
  EXPECT_EQ(params.GetImageCount(), 1);
  EXPECT_EQ(bitmap.GetWidth(), 3);
  EXPECT_EQ(bitmap.GetPixelFormat(), px8g);
}

TEST(Jpeg2000ReadTest, DamagedAndForeignDataSetTheAbortFlag) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  TTempDir dir;
  const auto source = MakeJp2Source(dir, "d.ppm", "-depth 8");
  for (const char* extension : {".jp2", ".j2k"}) {
    const std::string bytes = ReadFileBytes(Compress(source, dir / (std::string("d") + extension), ""));
    for (size_t cut : {size_t{4}, size_t{12}, size_t{40}, size_t{120}, bytes.size() / 2, bytes.size() - 3}) {
      SCOPED_TRACE(std::string(extension) + " cut at " + std::to_string(cut));
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      EXPECT_TRUE(ReadJ2k(bytes.substr(0, cut), bitmap, params).Aborting);
    }
  }
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  EXPECT_TRUE(ReadJ2k("not a JPEG 2000 file at all", bitmap, params).Aborting);

  // A code stream whose size field claims 60000 x 60000 pixels is refused
  // without decoding (or allocating) anything.
  std::string huge = ReadFileBytes(dir / "d.j2k");
  ASSERT_EQ(huge.substr(0, 4), std::string("\xFF\x4F\xFF\x51", 4));
  // SIZ: length (2), capabilities (2), then Xsiz and Ysiz.
  const std::string side("\x00\x00\xEA\x60", 4);
  huge.replace(8, 4, side);
  huge.replace(12, 4, side);
  TPxBitmap big;
  TIOParamsVals bigParams(nullptr);
  EXPECT_TRUE(ReadJ2k(huge, big, bigParams).Aborting);
  EXPECT_TRUE(big.IsEmpty());
  // Sides of 2^32 - 1 (one tile as large): the bytes of their samples pass
  // 64 bits, and are compared with memory without being multiplied out.
  const std::string largest("\xFF\xFF\xFF\xFF", 4);
  for (const size_t field : {8, 12, 24, 28}) huge.replace(field, 4, largest);
  TPxBitmap largestBitmap;
  TIOParamsVals largestParams(nullptr);
  EXPECT_TRUE(ReadJ2k(huge, largestBitmap, largestParams).Aborting);
  EXPECT_TRUE(largestBitmap.IsEmpty());
}

// What the decoder keeps for each tile is weighed before it reads the
// headers: a tile grid the code stream cannot hold (a tile-part of at least
// 14 bytes each) is refused, and a grid it holds passes only within the
// picture's allowance.
TEST(Jpeg2000ReadTest, ATileGridIsWeighedBeforeTheHeadersAreRead) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  TTempDir dir;
  const auto source = MakeJp2Source(dir, "t.ppm", "-depth 8");
  for (const char* extension : {".jp2", ".j2k"}) {
    SCOPED_TRACE(extension);
    // 4 x 3 tiles of 16 x 16 pixels, 3 components.
    const std::string tiled = ReadFileBytes(Compress(source, dir / (std::string("t") + extension), "-t 16,16 -n 2"));
    const size_t siz = tiled.find(std::string("\xFF\x4F\xFF\x51", 4));
    ASSERT_NE(siz, std::string::npos);
    const auto preview = [](const std::string& Bytes, int64_t AllowanceBytes) {
      const auto allowance = std::make_shared<TLoadAllowance>(AllowanceBytes, -1);
      const TLoadAllowanceScope scope(allowance);
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      const bool aborting = ReadJ2k(Bytes, bitmap, params, true).Aborting;
      return std::make_pair(aborting, allowance->Refused());
    };
    EXPECT_EQ(preview(tiled, int64_t{64} << 20), std::make_pair(false, false));
    EXPECT_EQ(preview(tiled, int64_t{64} << 10), std::make_pair(true, true));
    // Tiles of one pixel: 3072 of them in a file of a few kilobytes.
    std::string ones = tiled;
    const std::string one("\0\0\0\1", 4);
    ones.replace(siz + 24, 4, one).replace(siz + 28, 4, one);
    ASSERT_LT(ones.size(), 3072u * 14);
    EXPECT_EQ(preview(ones, int64_t{64} << 20), std::make_pair(true, false));
    // One tile of 4,294,901,504 x 1 (near 2^32, past what the decoder
    // takes): its headers alone would hold 775 MB.
    std::string wide = tiled;
    wide.replace(siz + 8, 8, std::string("\xFF\xFF\x01\x00\0\0\0\1", 8))
        .replace(siz + 24, 8, std::string("\xFF\xFF\xFF\xFF\x26\xFF\xFF\xFF", 8));
    EXPECT_EQ(preview(wide, int64_t{64} << 20), std::make_pair(true, false));
  }
}

// The marker segments of a code stream's main header, from SIZ to the first
// SOT: each one's offset and length with its marker.
std::vector<std::pair<size_t, size_t>> MainHeaderSegments(const std::string& codeStream) {
  std::vector<std::pair<size_t, size_t>> segments;
  for (size_t at = 2; LoadBE16(reinterpret_cast<const uint8_t*>(codeStream.data()) + at) != 0xFF90;) {
    const size_t length = 2 + LoadBE16(reinterpret_cast<const uint8_t*>(codeStream.data()) + at + 2);
    segments.emplace_back(at, length);
    at += length;
  }
  return segments;
}

// The code stream with Segment inserted into the first tile-part header of
// every tile (each tile-part's length grown to hold it).
std::string IntoEveryTilePart(const std::string& codeStream, const std::string& segment) {
  const auto segments = MainHeaderSegments(codeStream);
  size_t at = segments.back().first + segments.back().second;
  std::string out = codeStream.substr(0, at);
  while (LoadBE16(reinterpret_cast<const uint8_t*>(codeStream.data()) + at) == 0xFF90) {
    const uint32_t length = LoadBE32(reinterpret_cast<const uint8_t*>(codeStream.data()) + at + 6);
    std::string part = codeStream.substr(at, length);
    if (part[10] == 0) {  // the tile's first part
      StoreBE32(reinterpret_cast<uint8_t*>(part.data()) + 6, static_cast<uint32_t>(length + segment.size()));
      part.insert(12, segment);
    }
    out += part;
    at += length;
  }
  return out + codeStream.substr(at);
}

// The decoder's structures for its code blocks are weighed from the headers
// before it is asked: a picture coded in 4 x 4 code blocks holds several
// times its samples (a record, segments and tag-tree nodes per block), one
// in 64 x 64 blocks little more than its samples. Beyond what the allowance
// gives the picture is refused with what it claims, before anything is
// decoded; within it, it decodes to what opj_decompress writes. Tile-part
// headers that code their tiles otherwise than the main header says are
// weighed as the decoder reads them.
TEST(Jpeg2000ReadTest, WhatTheDecoderHoldsForItsCodeBlocksIsWeighedBeforeItIsAsked) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const auto source = dir / "blocks.ppm";
  MustRun(kConvert + " -size 512x384 -seed 9 plasma:fractal -depth 8 " + Q(source));
  const auto small = Compress(source, dir / "small.j2k", "-b 4,4");
  const auto large = Compress(source, dir / "large.j2k", "-b 64,64");
  // The 4 x 4 blocks of two tiles, declared by each tile-part header;
  // the main header says 64 x 64.
  const std::string tiled = ReadFileBytes(Compress(source, dir / "tiled.j2k", "-b 4,4 -t 512,192"));
  std::string cod;
  for (const auto& [at, length] : MainHeaderSegments(tiled)) {
    if (LoadBE16(reinterpret_cast<const uint8_t*>(tiled.data()) + at) == 0xFF52) cod = tiled.substr(at, length);
  }
  ASSERT_FALSE(cod.empty());
  std::string cheap = cod;
  cheap[10] = cheap[11] = 4;  // code-block exponents less 2
  std::string overridden = IntoEveryTilePart(tiled, cod);
  overridden.replace(overridden.find(cod), cod.size(), cheap);
  const auto byTile = dir / "by-tile.j2k";
  WriteFileBytes(byTile, overridden);

  struct TWeighedCase {
    std::filesystem::path File;
    int64_t AllowanceBytes;
    bool Refused;
  };
  constexpr int64_t kMiB = int64_t{1} << 20;
  const TWeighedCase cases[] = {{large, 8 * kMiB, false},
                                {small, 8 * kMiB, true},
                                {small, 64 * kMiB, false},
                                {byTile, 8 * kMiB, true},
                                {byTile, 64 * kMiB, false}};
  for (const TWeighedCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string() + " within " + std::to_string(c.AllowanceBytes / kMiB) + " MiB");
    const auto allowance = std::make_shared<TLoadAllowance>(c.AllowanceBytes, -1);
    const TLoadAllowanceScope scope(allowance);
    TPxBitmap bitmap;
    TIOParamsVals params(nullptr);
    const TReadOutcome outcome = ReadJ2k(ReadFileBytes(c.File), bitmap, params);
    EXPECT_EQ(allowance->Refused(), c.Refused);
    if (c.Refused) {
      EXPECT_TRUE(outcome.Aborting);
      EXPECT_GT(allowance->ClaimedBytes(), c.AllowanceBytes);
      EXPECT_TRUE(bitmap.IsEmpty());
      continue;
    }
    ASSERT_FALSE(outcome.Aborting);
    EXPECT_EQ(CountDifferences(RawSamples(bitmap), OracleRgb(c.File, dir)), 0u);
  }
}

// A photo-like picture: a plasma enlarged, with grain.
std::filesystem::path MakeJ2kPhoto(const TTempDir& dir, int Width, int Height) {
  const auto photo = dir / "photo.ppm";
  MustRun(kConvert + " -size " + std::to_string(Width / 10) + "x" + std::to_string(Height / 10) +
          " -seed 7 plasma:fractal -resize " + std::to_string(Width) + "x" + std::to_string(Height) +
          "! -attenuate 0.3 +noise Gaussian -depth 8 " + Q(photo));
  return photo;
}

// Reads the code stream File holds, checking that what OpenJPEG holds at
// its peak, counted as it allocates, is at least what the decoder was
// weighed to hold and at most a fifth less, and that the pixels are
// opj_decompress's.
void ExpectWeighedAtWhatTheDecoderHolds(const std::filesystem::path& File, const TTempDir& Dir) {
  const std::string bytes = ReadFileBytes(File);
  TJ2kWeight weight;
  TPxMemStream weighed(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(WeighJ2kDecode(weighed, 0, false, weight));
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  int64_t peak = 0;
  {
    const folio::test::TLibraryHeapWatch watch({"libopenjp2"});
    ASSERT_TRUE(watch.Watching()) << watch.Problem();
    ASSERT_FALSE(ReadJ2k(bytes, bitmap, params).Aborting);
    peak = watch.Peak();
  }
  const int64_t decoding = weight.TileParameterBytes() + weight.DecodeBytesWith(1);
  EXPECT_GE(decoding, peak);
  EXPECT_LE(decoding, peak + peak / 5) << decoding << " weighed, " << peak << " held";
  EXPECT_EQ(CountDifferences(RawSamples(bitmap), OracleRgb(File, Dir)), 0u);
}

// Where a code stream written with start-of-packet and end-of-header
// markers puts its packet headers: in PPT markers of each tile-part's
// header, or in PPM markers of the main header.
enum class THeadersPacked { InTileParts, InMainHeader };

void PutMarker(std::string& Out, uint32_t Marker, const std::string& Body) {
  uint8_t head[4];
  StoreBE16(head, static_cast<uint16_t>(Marker));
  StoreBE16(head + 2, static_cast<uint16_t>(Body.size() + 2));
  Out.append(reinterpret_cast<const char*>(head), 4);
  Out += Body;
}

// Bytes as packed-header markers (Marker: PPT or PPM) of at most MostBody
// bytes each after their index, the index going on from Index.
void PutPackedMarkers(std::string& Out, uint32_t Marker, const std::string& Bytes, size_t MostBody, int& Index) {
  for (size_t at = 0; at < Bytes.size(); at += MostBody) {
    PutMarker(Out, Marker, std::string(1, static_cast<char>(Index++)) + Bytes.substr(at, MostBody));
  }
}

// Every packet of a tile-part's data is a start-of-packet marker (6
// bytes), its header up to and with the end-of-header marker, then its
// body, which runs to the next start-of-packet marker (no code-block data
// holds 0xFF91, nor a header 0xFF92). Splits them into the headers and
// what the data keeps.
void SplitPackets(const std::string& Data, std::string& Headers, std::string& Kept) {
  size_t at = 0;
  while (at < Data.size()) {
    ASSERT_EQ(Data.compare(at, 2, "\xFF\x91"), 0) << "no start-of-packet marker at " << at;
    Kept += Data.substr(at, 6);
    const size_t end = Data.find("\xFF\x92", at + 6);
    ASSERT_NE(end, std::string::npos);
    Headers += Data.substr(at + 6, end + 2 - (at + 6));
    const size_t next = std::min(Data.find("\xFF\x91", end + 2), Data.size());
    Kept += Data.substr(end + 2, next - (end + 2));
    at = next;
  }
}

// The code stream Stream (written with -SOP -EPH, tiles in order) with its
// packet headers packed as Packed says, in markers of at most MostBody
// bytes of headers each; the tile-parts' lengths follow.
std::string PackPacketHeaders(const std::string& Stream, THeadersPacked Packed, size_t MostBody) {
  const auto word = [&Stream](size_t At) { return LoadBE16(reinterpret_cast<const uint8_t*>(Stream.data() + At)); };
  // The main header: its markers up to the first tile-part.
  size_t at = 2;
  while (word(at) != 0xFF90) at += 2 + word(at + 2);
  std::string main = Stream.substr(0, at);
  std::string parts;
  std::vector<std::string> packedInMain;  // each tile-part's headers
  std::map<int, int> indexOfTile;
  while (word(at) == 0xFF90) {
    const size_t start = at;
    const auto tile = static_cast<int>(word(at + 4));
    uint32_t length = LoadBE32(reinterpret_cast<const uint8_t*>(Stream.data() + at + 6));
    if (length == 0) length = static_cast<uint32_t>(Stream.size() - 2 - start);
    at += 12;
    std::string header;
    while (word(at) != 0xFF93) {
      header += Stream.substr(at, 2 + word(at + 2));
      at += 2 + word(at + 2);
    }
    std::string headers;
    std::string kept;
    SplitPackets(Stream.substr(at + 2, start + length - (at + 2)), headers, kept);
    at = start + length;
    if (Packed == THeadersPacked::InTileParts) {
      PutPackedMarkers(header, 0xFF61, headers, MostBody, indexOfTile[tile]);
    } else {
      packedInMain.push_back(headers);
    }
    std::string part = Stream.substr(start, 12) + header + "\xFF\x93" + kept;
    StoreBE32(reinterpret_cast<uint8_t*>(part.data() + 6), static_cast<uint32_t>(part.size()));
    parts += part;
  }
  // Each tile-part's headers after their length, which the decoder takes
  // whole from one marker; the headers may run on in the next.
  std::string body;
  int index = 0;
  const auto flush = [&] {
    if (!body.empty()) PutMarker(main, 0xFF60, std::string(1, static_cast<char>(index++)) + body);
    body.clear();
  };
  for (const std::string& headers : packedInMain) {
    if (body.size() + 4 > MostBody) flush();
    uint8_t count[4];
    StoreBE32(count, static_cast<uint32_t>(headers.size()));
    body.append(reinterpret_cast<const char*>(count), 4);
    for (size_t from = 0; from < headers.size();) {
      if (body.size() == MostBody) flush();
      const size_t taken = std::min(headers.size() - from, MostBody - body.size());
      body += headers.substr(from, taken);
      from += taken;
    }
  }
  flush();
  return main + parts + Stream.substr(at);
}

// What the decoder holds for each code block (a record of each segment and
// What the decoder holds for each code block (a record of each segment and
// of each piece of data a packet gives it) is weighed from the passes and
// lengths the packet headers really give, read without decoding: every
// coding style of opj_compress (bypass, reset, termination on each pass,
// vertical causal contexts, predictable termination, segmentation symbols;
// rate ladders of several layers; tiles, precincts, progression orders,
// start- and end-of-packet markers) is weighed at least at what OpenJPEG
// holds at its peak, counted as it allocates, and within a fifth above it.
// Weighed from the most a packet could add, styles that terminate each pass
// or bypass the arithmetic coder were weighed at several times their need.
TEST(Jpeg2000ReadTest, EveryCodingStyleIsWeighedAtWhatTheDecoderHolds) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const auto photo = MakeJ2kPhoto(dir, 640, 480);
  const char* const styles[] = {
      "-M 1",
      "-M 2 -r 20,5,1",
      "-M 4",
      "-M 4 -r 40,20,10",
      "-M 4 -r 200,100,80,60,50,40,30,20,10,5,3,1",
      "-M 8 -r 10,1",
      "-M 16 -r 30,10",
      "-M 32 -r 20,2",
      "-M 63 -r 20,10,5",
      "-M 5 -t 512,384 -c [64,64] -p RPCL -r 30,10,1",
      "-M 4 -SOP -EPH -p PCRL -n 4 -r 20,5",
      "-M 1 -p CPRL -c [128,128],[64,64] -r 50,10 -b 32,32",
      "-M 20 -p RLCP -t 300,200 -r 15,3",
      "-M 4 -POC T0=0,0,1,3,2,LRCP/T0=0,0,3,6,3,RLCP -r 30,10,1",
  };
  for (const char* style : styles) {
    SCOPED_TRACE(style);
    ExpectWeighedAtWhatTheDecoderHolds(Compress(photo, dir / "styled.j2k", style), dir);
  }
}

// A small picture is weighed at what the decoder holds for it too: its
// codec's records, reading stream and marker buffer, and each thread's
// buffers for the largest code block its tiles can have, rather than fixed
// figures for any picture (which weighed a 160 x 120 photo at several
// times its need).
TEST(Jpeg2000ReadTest, SmallPicturesAreWeighedAtWhatTheDecoderHolds) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const std::pair<int, int> sizes[] = {{100, 75}, {160, 120}};
  const char* const styles[] = {"", "-M 4 -r 40,20,10", "-t 64,64", "-M 63 -b 32,32", "-M 1 -p CPRL -c [32,32]"};
  for (const auto& [width, height] : sizes) {
    const auto photo = MakeJ2kPhoto(dir, width, height);
    for (const char* style : styles) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " " + style);
      ExpectWeighedAtWhatTheDecoderHolds(Compress(photo, dir / "small.j2k", style), dir);
    }
  }
}

// Packet headers packed in the tile-part headers (PPT) or in the main
// header (PPM), which opj_compress does not write: made here from its code
// streams with start-of-packet and end-of-header markers, they decode in
// opj_decompress to the pixels of the stream they came from, and are
// weighed, from the headers where they are packed, at what OpenJPEG holds
// for them.
TEST(Jpeg2000ReadTest, PacketHeadersPackedInMarkersAreWeighedAtWhatTheDecoderHolds) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("opj_decompress");
  TTempDir dir;
  const auto photo = MakeJ2kPhoto(dir, 640, 480);
  struct TPackedCase {
    const char* Style;
    THeadersPacked Packed;
    size_t MostBody;  // bytes of headers in one marker
  };
  const TPackedCase cases[] = {
      {"-M 4 -r 40,20,10", THeadersPacked::InTileParts, 65000},
      {"-M 4 -r 40,20,10", THeadersPacked::InMainHeader, 65000},
      // Tiles, and tiles of several tile-parts each; headers spread over
      // many markers (a tile-part's length running on in the next PPM).
      {"-M 1 -t 320,240 -p RPCL -r 30,10,1", THeadersPacked::InTileParts, 97},
      {"-M 1 -t 320,240 -p RPCL -r 30,10,1", THeadersPacked::InMainHeader, 97},
      {"-M 5 -r 20,5,2 -TP R", THeadersPacked::InTileParts, 200},
      {"-M 5 -r 20,5,2 -TP R", THeadersPacked::InMainHeader, 201},
  };
  for (const TPackedCase& c : cases) {
    SCOPED_TRACE(std::string(c.Style) + (c.Packed == THeadersPacked::InTileParts ? ", PPT" : ", PPM"));
    const auto original = Compress(photo, dir / "markers.j2k", std::string(c.Style) + " -SOP -EPH");
    const auto packed = dir / "packed.j2k";
    std::string stream = PackPacketHeaders(ReadFileBytes(original), c.Packed, c.MostBody);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    WriteFileBytes(packed, stream);
    ASSERT_EQ(CountDifferences(OracleRgb(packed, dir), OracleRgb(original, dir)), 0u);
    ExpectWeighedAtWhatTheDecoderHolds(packed, dir);
  }
}

}  // namespace
}  // namespace folio::imaging::test
