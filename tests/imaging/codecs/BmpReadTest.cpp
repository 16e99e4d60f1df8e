// The BMP reader against ImageMagick's decode, on files ImageMagick writes
// (core, information and v5 headers) and on small files built here where no
// tool writes the case (v4 header, RLE4, top-down rows, odd palettes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace test;

using folio::test::LE16;
using folio::test::LE32;

// A bitmap file built field by field.
struct TBmpLayout {
  int Width = 0;
  int Height = 0;  // negative: top-down
  int Bits = 8;
  uint32_t Compression = 0;
  std::vector<std::array<uint8_t, 3>> Palette;  // blue, green, red
  uint32_t ColorsUsed = 0;
  int32_t PixelsPerMetre = 0;
  std::string Pixels;                // the rows as stored
  std::vector<uint32_t> Masks = {};  // bit-field masks, after the header
};

std::string BuildBmp(const TBmpLayout& layout) {
  std::string info = LE32(40) + LE32(static_cast<uint32_t>(layout.Width)) + LE32(static_cast<uint32_t>(layout.Height)) +
                     LE16(1) + LE16(static_cast<unsigned>(layout.Bits)) + LE32(layout.Compression) +
                     LE32(static_cast<uint32_t>(layout.Pixels.size())) +
                     LE32(static_cast<uint32_t>(layout.PixelsPerMetre)) +
                     LE32(static_cast<uint32_t>(layout.PixelsPerMetre)) + LE32(layout.ColorsUsed) + LE32(0);
  std::string palette;
  for (const auto& c : layout.Palette)
    palette += std::string{static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2]), '\0'};
  for (const uint32_t mask : layout.Masks) info += LE32(mask);
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size());
  return "BM" + LE32(offset + static_cast<uint32_t>(layout.Pixels.size())) + LE32(0) + LE32(offset) + info + palette +
         layout.Pixels;
}

// A 16-colour palette of distinct colours.
std::vector<std::array<uint8_t, 3>> SixteenColours() {
  std::vector<std::array<uint8_t, 3>> palette;
  for (int i = 0; i < 16; ++i)
    palette.push_back(
        {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 13), static_cast<uint8_t>(i * 7 + 3)});
  return palette;
}

// A v5 file as a v4 one: the header shortened to 108 bytes (the v5 fields
// are its last 16) and the offsets moved with it.
std::string AsV4Header(const std::string& v5) {
  EXPECT_EQ(LoadLE32(v5.data() + 14), 124u);
  std::string v4 = v5.substr(0, 14) + LE32(108) + v5.substr(18, 104) + v5.substr(14 + 124);
  StoreLE32(v4.data() + 2, static_cast<uint32_t>(v4.size()));
  StoreLE32(v4.data() + 10, LoadLE32(v5.data() + 10) - 16);
  return v4;
}

// A v5 16-bit file as one with the 40-byte header: its masks follow the
// header (or, without them, compression 0 means 5-5-5).
std::string InfoHeaderWithMasks(const std::string& v5, bool withMasks = true) {
  EXPECT_EQ(LoadLE32(v5.data() + 14), 124u);
  std::string info = v5.substr(14, 40);
  StoreLE32(info.data(), 40);
  StoreLE32(info.data() + 16, withMasks ? 3 : 0);
  const std::string masks = withMasks ? v5.substr(14 + 40, 12) : "";
  const std::string pixels = v5.substr(LoadLE32(v5.data() + 10));
  const auto offset = static_cast<uint32_t>(14 + 40 + masks.size());
  return "BM" + LE32(offset + static_cast<uint32_t>(pixels.size())) + LE32(0) + LE32(offset) + info + masks + pixels;
}

// The same picture with its rows stored top-down.
std::string AsTopDown(const std::string& bmp) {
  const uint32_t offset = LoadLE32(bmp.data() + 10);
  const auto width = static_cast<int32_t>(LoadLE32(bmp.data() + 18));
  const auto height = static_cast<int32_t>(LoadLE32(bmp.data() + 22));
  const int bits = LoadLE16(bmp.data() + 28);
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  std::string result = bmp.substr(0, offset);
  StoreLE32(result.data() + 22, static_cast<uint32_t>(-height));
  for (int row = height - 1; row >= 0; --row) result += bmp.substr(offset + row * rowBytes, rowBytes);
  return result;
}

class BmpReader : public ::testing::Test {
protected:
  // The source pictures, made once: a plasma and the same with an alpha pattern.
  static void SetUpTestSuite() {
    sources = new TTempDir;
    MustRun(kConvert + " -size 37x21 -seed 11 plasma:fractal -depth 8 " + Q(*sources / "base.ppm") + " && " + kConvert +
            " " + Q(*sources / "base.ppm") + " -alpha set -channel A -fx '(i+j)%5/4' +channel " +
            Q(*sources / "alpha.png"));
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(folio::test::HaveTool(kConvert));
    base = *sources / "base.ppm";
    alpha = *sources / "alpha.png";
  }
  static TTempDir* sources;
  // ImageMagick's file; options may end with a coder ("BMP2:") that forces the writer.
  std::filesystem::path Convert(const std::string& name, const std::filesystem::path& from,
                                const std::string& options) {
    const auto path = dir / name;
    const size_t coder = options.rfind(' ') == std::string::npos ? 0 : options.rfind(' ') + 1;
    const bool hasCoder = !options.empty() && options.back() == ':';
    const std::string prefix = hasCoder ? options.substr(coder) : "";
    MustRun(kConvert + " " + Q(from) + " +dither " + options.substr(0, hasCoder ? coder : options.size()) + " " +
            Q(prefix + path.string()));
    return path;
  }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir / name, bytes);
    return dir / name;
  }
  TTempDir dir;
  std::filesystem::path base;
  std::filesystem::path alpha;
};

TTempDir* BmpReader::sources = nullptr;

// Keeps the top bits of each colour sample: the reader's 16-bit decoding
// puts a channel of n bits at the top of the byte, where ImageMagick also
// repeats the bits downwards.
TSamples TopBits(TSamples samples, const std::array<int, 3>& bits) {
  for (size_t i = 0; i < samples.Data.size(); ++i) {
    const int channel = static_cast<int>(i % samples.Channels);
    if (channel < 3) samples.Data[i] &= static_cast<uint8_t>(0xFF << (8 - bits[static_cast<size_t>(channel)]));
  }
  return samples;
}

TEST_F(BmpReader, DecodesEveryHeaderDepthAndCompressionAsImageMagickDoes) {
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  MagickWriteAll(base, {
                           {"-monochrome", "BMP2:" + at("core1.bmp")},
                           {"-colors 16", "BMP2:" + at("core4.bmp")},
                           {"-colors 200", "BMP2:" + at("core8.bmp")},
                           {"", "BMP2:" + at("core24.bmp")},
                           {"-compress None -monochrome", "BMP3:" + at("info1.bmp")},
                           {"-colors 16", "BMP3:" + at("info4.bmp")},
                           {"-colors 200", "BMP3:" + at("info8.bmp")},
                           {"", "BMP3:" + at("info24.bmp")},
                           {"", at("v5-24.bmp")},
                           {"-compress RLE -colors 16", "BMP3:" + at("rle8.bmp")},
                           {"+compress -define bmp:subtype=RGB565", at("v5-565.bmp")},
                           {"-define bmp:subtype=RGB555", at("v5-555.bmp")},
                       });
  MagickWriteAll(alpha, {
                            {"", at("v5-32.bmp")},
                            {"-define bmp:subtype=ARGB4444", at("v5-4444.bmp")},
                        });
  Write("info565.bmp", InfoHeaderWithMasks(ReadFileBytes(at("v5-565.bmp"))));
  Write("info555.bmp", InfoHeaderWithMasks(ReadFileBytes(at("v5-555.bmp")), false));
  Write("v4-24.bmp", AsV4Header(ReadFileBytes(at("v5-24.bmp"))));
  Write("v4-32.bmp", AsV4Header(ReadFileBytes(at("v5-32.bmp"))));
  Write("td24.bmp", AsTopDown(ReadFileBytes(at("info24.bmp"))));
  Write("td8.bmp", AsTopDown(ReadFileBytes(at("info8.bmp"))));
  const struct {
    std::string File;
    int Bits;
    uint32_t Compression;
    std::array<int, 3> ChannelBits;  // 16-bit files
  } cases[] = {
      {"core1.bmp", 1, 0, {}},
      {"core4.bmp", 4, 0, {}},
      {"core8.bmp", 8, 0, {}},
      {"core24.bmp", 24, 0, {}},
      {"info1.bmp", 1, 0, {}},
      {"info4.bmp", 4, 0, {}},
      {"info8.bmp", 8, 0, {}},
      {"rle8.bmp", 8, 1, {}},
      {"info565.bmp", 16, 3, {5, 6, 5}},
      {"info555.bmp", 16, 0, {5, 5, 5}},
      {"info24.bmp", 24, 0, {}},
      {"v4-24.bmp", 24, 0, {}},
      {"v4-32.bmp", 32, 3, {}},
      {"v5-565.bmp", 16, 3, {5, 6, 5}},
      {"v5-4444.bmp", 16, 3, {4, 4, 4}},
      {"v5-24.bmp", 24, 0, {}},
      {"v5-32.bmp", 32, 3, {}},
      {"td24.bmp", 24, 0, {}},
      {"td8.bmp", 8, 0, {}},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(at(c.File));
  const std::vector<TSamples> magick = MagickSamplesOf(files);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.File);
    const std::string bytes = ReadFileBytes(at(c.File));
    // The fixture is what the case says.
    const size_t header = LoadLE32(bytes.data() + 14);
    ASSERT_EQ(header == 12 ? LoadLE16(bytes.data() + 24) : LoadLE16(bytes.data() + 28), c.Bits);
    EXPECT_EQ(header == 12 ? 0 : LoadLE32(bytes.data() + 30), c.Compression);
    for (const bool transparency : {false, true}) {
      const TLoad load =
          LoadFile(at(c.File), [&](TImageIO& io) { io.Params().fBMP_HandleTransparency = transparency; });
      ASSERT_FALSE(load.Aborting());
      load.Watch->ExpectOneFinalReport();
      EXPECT_EQ(load.Bitmap().GetPixelFormat(), c.Bits == 1 ? px1g : px24RGB);
      // The fourth bytes of 32-bit files are alpha only when asked for;
      // 16-bit alpha is never read.
      const bool withAlpha = transparency && c.Bits == 32;
      TSamples expected = withAlpha ? magick[i] : WithoutAlpha(magick[i]);
      if (c.Bits == 16) expected = TopBits(expected, c.ChannelBits);
      ExpectSameImage(ContainerSamples(load.Bitmap()), expected);
    }
    // The same by content from a stream.
    const TLoad byStream = LoadBytes(bytes);
    ASSERT_FALSE(byStream.Aborting());
    EXPECT_EQ(byStream.Params().fFileType, ioBMP);
    ExpectSameImage(ContainerSamples(byStream.Bitmap()),
                    WithoutAlpha(c.Bits == 16 ? TopBits(magick[i], c.ChannelBits) : magick[i]));
  }
}

TEST_F(BmpReader, RunLengthCodesAsImageMagickReadsThem) {
  // RLE4, 7 x 4, bottom row first: a run of alternating nibbles; an odd
  // absolute run with its pad byte; a delta in the middle of a row; an end
  // of bitmap that leaves the rest of the top row at index 0.
  const std::string rle4 =
      std::string("\x07\x12\x00\x00", 4) + std::string("\x00\x05\x34\x56\x70\x00\x02\xAB\x00\x00", 10) +
      std::string("\x02\x11\x00\x02\x03\x00\x02\xCC\x00\x00", 10) + std::string("\x03\xF0\x00\x01", 4) +
      std::string(2, '\0');  // ImageMagick reads a pair past the end code
  // RLE8, 9 x 3: runs, an absolute run of 3 with its pad, a delta of 2
  // columns and 1 row, and a run past the row's end.
  const std::string rle8 = std::string("\x04\x05\x00\x03\x01\x02\x03\x00\x02\x09\x00\x00", 12) +
                           std::string("\x02\x07\x00\x02\x02\x01\x06\x08\x00\x00", 10) + std::string("\x00\x01", 2);
  std::vector<std::array<uint8_t, 3>> palette256 = SixteenColours();
  for (int i = 16; i < 256; ++i) palette256.push_back({static_cast<uint8_t>(i), 40, static_cast<uint8_t>(255 - i)});
  const struct {
    const char* Name;
    TBmpLayout Layout;
  } cases[] = {
      {"RLE4", {7, 4, 4, 2, SixteenColours(), 16, 0, rle4}},
      {"RLE8", {9, 3, 8, 1, palette256, 256, 0, rle8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = Write(std::string(c.Name) + ".bmp", BuildBmp(c.Layout));
    const TLoad load = LoadFile(file);
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Params().fBMP_Compression, ioBMP_RLE);
    ExpectSameImage(ContainerSamples(load.Bitmap()), MagickSamples(file));
    // Native: the indices themselves.
    const TLoad native = LoadFile(file, [](TImageIO& io) { io.SetNativePixelFormat(true); });
    ASSERT_EQ(native.Bitmap().GetPixelFormat(), px8p);
    EXPECT_EQ(native.Bitmap().GetPaletteUsed(), c.Layout.Bits == 4 ? 16 : 256);
    ExpectSameImage(ContainerSamples(native.Bitmap()), MagickSamples(file));
  }
  // Spelled out for the RLE4 file: the top row (file row 3) is f, 0, f, then index 0.
  const TLoad load = LoadFile(dir / "RLE4.bmp");
  const auto colour = [](int index) {
    const auto c = SixteenColours()[static_cast<size_t>(index)];
    return TRGB{c[0], c[1], c[2]};
  };
  EXPECT_EQ(load.Bitmap().GetPixelRGB(0, 0), colour(15));
  EXPECT_EQ(load.Bitmap().GetPixelRGB(1, 0), colour(0));
  EXPECT_EQ(load.Bitmap().GetPixelRGB(6, 0), colour(0));
  // Row 2 from the bottom: 1, 1, skipped 2, 3, 4, then c, c after the delta.
  EXPECT_EQ(load.Bitmap().GetPixelRGB(5, 1), colour(12));
  EXPECT_EQ(load.Bitmap().GetPixelRGB(3, 1), colour(0));
}

// The rows of a 5 x 3 picture at a depth, bottom row first, each padded to
// 4 bytes: palette indices 0 to 15 at 1 (their low bit), 4 and 8 bits; 5-5-5
// pixels at 16; blue, green, red (and 255) at 24 and 32.
std::string FiveByThreeRows(int bits) {
  std::string rows;
  for (int row = 0; row < 3; ++row) {
    std::string bytes;
    for (int x = 0; x < 5; ++x) {
      const int index = (row * 5 + x * 3) % 16;
      const auto sample = [&](int k) { return static_cast<char>(index * 16 + k * 5 + row); };
      if (bits == 1 || bits == 4) {
        if (x % (8 / bits) == 0) bytes += '\0';
        bytes.back() =
            static_cast<char>(bytes.back() | (bits == 1 ? (index & 1) << (7 - x) : index << (x % 2 ? 0 : 4)));
      } else if (bits == 8) {
        bytes += static_cast<char>(index);
      } else if (bits == 16) {
        bytes += LE16(static_cast<unsigned>(index * 2011 + row * 97) & 0x7FFF);
      } else {
        bytes += std::string{sample(0), sample(1), sample(2)};
        if (bits == 32) bytes += '\xFF';
      }
    }
    rows += bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
  }
  return rows;
}

// The same 5 x 3 picture of palette indices as RLE8 or RLE4 codes: runs of
// one pixel, an end of line after each row and the end of the bitmap.
std::string FiveByThreeRuns(int bits) {
  std::string codes;
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 5; ++x) {
      const int index = (row * 5 + x * 3) % 16;
      codes += std::string{'\x01', static_cast<char>(bits == 4 ? index << 4 : index)};
    }
    codes += std::string(2, '\0');
  }
  return codes + std::string("\x00\x01", 2);
}

// Every depth with every compression a header can give: the rows read as
// they are stored, the run-length codes of RLE8 at 8 bits and of RLE4 at 4
// bits, and nothing for a compression the depth cannot have. 24- and 32-bit
// files do not look at the compression, RLE8 and RLE4 included (ImageMagick,
// bmptopnm and gdk-pixbuf refuse those), but JPEG and PNG data are no rows.
// Each picture is compared with ImageMagick's decode of the same rows marked
// uncompressed (or of the same run-length codes).
TEST_F(BmpReader, EveryDepthAndCompressionReadsAsItsHeaderAllows) {
  // Per compression 0 (none), 1 (RLE8), 2 (RLE4), 3 (bit fields), 4 (JPEG),
  // 5 (PNG), 6 (alpha bit fields): R the rows as stored, L run-length codes,
  // - refused.
  const struct {
    int Bits;
    const char* Reads;
  } depths[] = {
      {1, "R------"}, {4, "R-L----"}, {8, "RL-----"}, {16, "R--R---"}, {24, "RRRR--R"}, {32, "RRRR--R"},
  };
  const std::vector<std::array<uint8_t, 3>> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  for (const auto& depth : depths) {
    TBmpLayout layout;
    layout.Width = 5;
    layout.Height = 3;
    layout.Bits = depth.Bits;
    if (depth.Bits <= 8) layout.Palette = depth.Bits == 1 ? blackWhite : SixteenColours();
    layout.ColorsUsed = static_cast<uint32_t>(layout.Palette.size());
    layout.Pixels = FiveByThreeRows(depth.Bits);
    const auto reference = Write("reference" + std::to_string(depth.Bits) + ".bmp", BuildBmp(layout));
    const TSamples expected =
        depth.Bits == 16 ? TopBits(MagickSamples(reference), {5, 5, 5}) : WithoutAlpha(MagickSamples(reference));
    for (uint32_t compression = 0; compression <= 6; ++compression) {
      const char reads = depth.Reads[compression];
      SCOPED_TRACE(std::to_string(depth.Bits) + " bits, compression " + std::to_string(compression));
      TBmpLayout marked = layout;
      marked.Compression = compression;
      if (reads == 'L') marked.Pixels = FiveByThreeRuns(depth.Bits);
      // The 5-5-5 masks, where the bit-field compressions read them.
      if (compression == 3 || compression == 6) marked.Masks = {0x7C00, 0x03E0, 0x001F};
      const auto file = Write("marked.bmp", BuildBmp(marked));
      const TLoad load = LoadFile(file);
      load.Watch->ExpectOneFinalReport();
      if (reads == '-') {
        EXPECT_TRUE(load.Aborting());
        continue;
      }
      EXPECT_FALSE(load.Aborting());
      if (load.Aborting()) continue;
      EXPECT_EQ(load.Params().fBMP_Compression, compression == 1 || compression == 2 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
      ExpectSameImage(ContainerSamples(load.Bitmap()), reads == 'L' ? MagickSamples(file) : expected);
      if (reads == 'L') ExpectSameImage(MagickSamples(file), WithoutAlpha(MagickSamples(reference)));
    }
  }
  // Rows marked RLE8 are rows: 2 bytes of them make no whole pixel of 500 x
  // 400, which are all left zero.
  const std::string claim = BuildBmp({500, 400, 24, 1, {}, 0, 0, std::string("\x00\x01", 2)});
  ASSERT_EQ(claim.size(), 56u);
  const TLoad load = LoadFile(Write("claim.bmp", claim));
  ASSERT_FALSE(load.Aborting());
  const TSamples samples = ContainerSamples(load.Bitmap());
  EXPECT_EQ(std::count(samples.Data.begin(), samples.Data.end(), 0), 500 * 400 * 3);
}

TEST_F(BmpReader, PalettesOfTwoAndOfFewColours) {
  // 1 bit, 9 x 2, pixels 1 0 1 ... in both rows.
  const std::string rows = std::string("\xAA\x80\x00\x00", 4) + std::string("\xAA\x80\x00\x00", 4);
  TBmpLayout blackFirst{9, 2, 1, 0, {{0, 0, 0}, {255, 255, 255}}, 2, 0, rows};
  TBmpLayout whiteFirst{9, 2, 1, 0, {{255, 255, 255}, {0, 0, 0}}, 2, 0, rows};
  for (const TBmpLayout& layout : {blackFirst, whiteFirst}) {
    const auto file = Write("one-bit.bmp", BuildBmp(layout));
    const TLoad load = LoadFile(file);
    ASSERT_FALSE(load.Aborting());
    ASSERT_EQ(load.Bitmap().GetPixelFormat(), px1g);
    // Black is 0 in the container whatever the order of the palette.
    ExpectSameImage(ContainerSamples(load.Bitmap()), MagickSamples(file));
  }
  // An index past the palette's two colours gives black.
  TBmpLayout pastPalette{3, 1, 8, 0, {{10, 20, 30}, {40, 50, 60}}, 2, 0, std::string("\x01\x05\x00\x00", 4)};
  const TLoad load = LoadFile(Write("past.bmp", BuildBmp(pastPalette)));
  ASSERT_FALSE(load.Aborting());
  EXPECT_EQ(load.Bitmap().GetPixelRGB(0, 0), (TRGB{40, 50, 60}));
  EXPECT_EQ(load.Bitmap().GetPixelRGB(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(load.Bitmap().GetPixelRGB(2, 0), (TRGB{10, 20, 30}));
}

TEST_F(BmpReader, AlphaOfThirtyTwoBitFiles) {
  const auto load = [&](const std::string& bytes) {
    return LoadFile(Write("a.bmp", bytes), [](TImageIO& io) { io.Params().fBMP_HandleTransparency = true; });
  };
  // Mixed alpha, also stored top-down, lands on its pixels.
  const std::string v5 = ReadFileBytes(Convert("mixed5.bmp", alpha, ""));
  for (const std::string& bytes : {v5, AsTopDown(v5)}) {
    const TLoad l = load(bytes);
    ASSERT_TRUE(l.Bitmap().HasAlphaChannel());
    ExpectSameImage(ContainerSamples(l.Bitmap()), MagickSamples(dir / "mixed5.bmp"));
  }
  // Fourth bytes all 0 or all 255 are no transparency.
  for (const char fourth : {'\x00', '\xFF'}) {
    std::string pixels;
    for (int i = 0; i < 4; ++i) pixels += std::string{'\x10', '\x20', '\x30', fourth};
    const TLoad l = load(BuildBmp({2, 2, 32, 0, {}, 0, 0, pixels}));
    ASSERT_FALSE(l.Aborting());
    EXPECT_FALSE(l.Bitmap().HasAlphaChannel());
    EXPECT_EQ(l.Bitmap().GetPixelRGB(1, 1), (TRGB{0x10, 0x20, 0x30}));
  }
}

TEST_F(BmpReader, ParametersAgreeWithIdentify) {
  const struct {
    std::filesystem::path File;
    TIOBMPVersion Version;
    int Bits;
    int Samples;
  } cases[] = {
      {Convert("d72.bmp", base, "-density 72 -units PixelsPerInch BMP3:"), ioBMP_BM3, 8, 3},
      {Convert("d96.bmp", base, "-density 96 -units PixelsPerInch -colors 16 BMP3:"), ioBMP_BM3, 4, 1},
      {Convert("d300.bmp", base, "-density 300 -units PixelsPerInch -define bmp:subtype=RGB565"), ioBMP_BM, 5, 3},
      {Convert("nodpi.bmp", base, "-monochrome BMP2:"), ioBMP_BMOS2V1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    const TLoad load = LoadFile(c.File);
    ASSERT_FALSE(load.Aborting());
    const TIOParamsVals& params = load.Params();
    int width = 0, height = 0;
    double dpiX = 0, dpiY = 0;
    const std::string id = MustRun(kIdentify + " -units PixelsPerInch -format '%w %h %x %y' " + Q(c.File));
    ASSERT_EQ(std::sscanf(id.c_str(), "%d %d %lf %lf", &width, &height, &dpiX, &dpiY), 4);
    EXPECT_EQ(params.fWidth, width);
    EXPECT_EQ(params.fHeight, height);
    if (c.Version == ioBMP_BMOS2V1) {
      // The core header has no resolution (identify shows its own default): 300.
      EXPECT_EQ(params.GetDpiX(), 300);
      EXPECT_EQ(params.GetDpiY(), 300);
    } else {
      EXPECT_EQ(params.GetDpiX(), static_cast<int>(std::lround(dpiX)));
      EXPECT_EQ(params.GetDpiY(), static_cast<int>(std::lround(dpiY)));
    }
    EXPECT_EQ(params.fBMP_Version, c.Version);
    EXPECT_EQ(params.fBitsPerSample, c.Bits);
    EXPECT_EQ(params.fSamplesPerPixel, c.Samples);
    EXPECT_EQ(params.fBMP_Compression, ioBMP_UNCOMPRESSED);
    EXPECT_EQ(params.GetImageCount(), 1);
  }
  EXPECT_EQ(LoadFile(dir / "d96.bmp").Params().ColorMapCount(), 16);
}

TEST_F(BmpReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  const std::string info24 = ReadFileBytes(Convert("t24.bmp", base, "BMP3:"));
  const std::string rle8 = ReadFileBytes(Convert("t8.bmp", base, "-colors 16 -compress RLE BMP3:"));
  const auto patched32 = [](std::string bytes, size_t at, uint32_t value) {
    StoreLE32(bytes.data() + at, value);
    return bytes;
  };
  const auto patched16 = [](std::string bytes, size_t at, uint16_t value) {
    StoreLE16(bytes.data() + at, value);
    return bytes;
  };
  std::string shortPalette = BuildBmp({4, 4, 8, 0, SixteenColours(), 256, 0, std::string(16, '\x01')});
  shortPalette.resize(54 + 100);
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"no BM signature", "XY" + info24.substr(2)},
      {"height -2^31", patched32(info24, 22, 0x80000000u)},
      {"negative width", patched32(info24, 18, static_cast<uint32_t>(-37))},
      {"width 0", patched32(info24, 18, 0)},
      {"7 bits per pixel", patched16(info24, 28, 7)},
      {"JPEG compression", patched32(info24, 30, 4)},
      {"a header of 4 GiB and no data offset", patched32(patched32(info24, 14, 0xFFFFFFF0u), 10, 0)},
      {"a palette past the end", shortPalette},
      {"RLE data cut short", rle8.substr(0, rle8.size() - 40)},
      {"an RLE delta below the image",
       BuildBmp({4, 2, 8, 1, SixteenColours(), 16, 0, std::string("\x00\x02\x01\x05", 4)})},
      {"RLE data without an end", BuildBmp({4, 3, 8, 1, SixteenColours(), 16, 0, std::string("\x04\x01\x00\x00", 4)})},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioBMP);
  // Cut anywhere in the headers.
  ExpectTruncationsRefused("24-bit", info24.substr(0, LoadLE32(info24.data() + 10)), ioBMP);
}

// The sizes of the file header and of the information header (the file's
// and the image's bytes) are often 0 or wrong, and the rows do not need
// them: width, height and depth give them. Files of every depth and
// compression with those fields 0, too small or too large read as
// ImageMagick reads the files as written.
TEST_F(BmpReader, SizeFieldsThatAreZeroOrWrongLeaveThePictureAsItIs) {
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  MagickWriteAll(base, {
                           {"-monochrome", "BMP2:" + at("core1.bmp")},
                           {"", "BMP2:" + at("core24.bmp")},
                           {"-compress None -monochrome", "BMP3:" + at("info1.bmp")},
                           {"-colors 16", "BMP3:" + at("info4.bmp")},
                           {"-colors 200", "BMP3:" + at("info8.bmp")},
                           {"", "BMP3:" + at("info24.bmp")},
                           {"-compress RLE -colors 16", "BMP3:" + at("rle8.bmp")},
                           {"+compress -define bmp:subtype=RGB565", at("v5-565.bmp")},
                       });
  MagickWriteAll(alpha, {{"", at("v5-32.bmp")}});
  Write("rle4.bmp", BuildBmp({7, 4, 4, 2, SixteenColours(), 16, 0,
                              std::string("\x07\x12\x00\x00\x04\x34\x00\x00\x03\x56\x00\x00\x07\xF0\x00\x01", 16)}));
  const std::vector<std::string> files = {"core1.bmp",  "core24.bmp", "info1.bmp", "info4.bmp",  "info8.bmp",
                                          "info24.bmp", "rle8.bmp",   "rle4.bmp",  "v5-565.bmp", "v5-32.bmp"};
  std::vector<std::string> paths;
  for (const std::string& file : files) paths.push_back(at(file));
  const std::vector<TSamples> magick = MagickSamplesOf(paths);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = ReadFileBytes(paths[i]);
    const bool core = LoadLE32(bytes.data() + 14) == 12;
    TSamples expected = WithoutAlpha(magick[i]);
    if (files[i] == "v5-565.bmp") expected = TopBits(expected, {5, 6, 5});
    const struct {
      const char* Name;
      uint32_t FileSize;
      uint32_t ImageSize;  // where the header has the field
    } mutations[] = {
        {"a file size of 54", 54, LoadLE32(bytes.data() + 34)},
        {"file and image sizes 0", 0, 0},
        {"file and image sizes near 4 GiB", 0xFFFFFFF0u, 0xFFFFFF00u},
    };
    for (const auto& m : mutations) {
      SCOPED_TRACE(files[i] + ", " + m.Name);
      std::string mutated = bytes;
      StoreLE32(mutated.data() + 2, m.FileSize);
      if (!core) StoreLE32(mutated.data() + 34, m.ImageSize);
      const TLoad load = LoadFile(Write("mutated.bmp", mutated));
      ASSERT_FALSE(load.Aborting());
      ExpectSameImage(ContainerSamples(load.Bitmap()), expected);
      const TLoad byStream = LoadBytes(mutated);
      ASSERT_FALSE(byStream.Aborting());
      ExpectSameImage(ContainerSamples(byStream.Bitmap()), expected);
    }
  }
}

// Rows the file does not hold are left zero (black), as in a new picture:
// a file cut short shows the rows it holds, whole or in part (up to the
// last whole pixel).
// What a header claims beyond the rows it holds is held only as far as the
// run's allowance gives.
TEST_F(BmpReader, ShortDataLeaveTheRestOfTheRowsZero) {
  // 37 pixels a row: 24-bit rows of 111 bytes and 8-bit ones of 37, both
  // padded to whole words; cut in a row, at its end and in its padding.
  const struct {
    const char* Options;
    size_t PixelBytes;
    size_t RowBytes;
  } depths[] = {{"BMP3:", 3, 112}, {"-compress None -colors 200 BMP3:", 1, 40}};
  for (const auto& depth : depths) {
    const auto file = Convert("cut.bmp", base, depth.Options);
    const std::string bytes = ReadFileBytes(file);
    const TSamples whole = MagickSamples(file);
    const size_t offset = LoadLE32(bytes.data() + 10);
    const size_t pixels = 37 * depth.PixelBytes;
    for (const size_t rows : {size_t{0}, size_t{1}, size_t{7}, size_t{20}}) {
      for (const size_t extra : {size_t{0}, 13 * depth.PixelBytes + 1, pixels, depth.RowBytes - 1}) {
        if (rows + extra == 0) continue;  // no row at all: below
        SCOPED_TRACE(std::string(depth.Options) + " " + std::to_string(rows) + " rows and " + std::to_string(extra) +
                     " bytes");
        const TLoad load = LoadBytes(bytes.substr(0, offset + rows * depth.RowBytes + extra));
        ASSERT_FALSE(load.Aborting());
        // Rows are stored bottom first.
        TSamples expected = whole;
        for (int y = 0; y < whole.Height; ++y) {
          const size_t stored = static_cast<size_t>(whole.Height - 1 - y);
          for (int x = 0; x < whole.Width; ++x) {
            const bool held = stored < rows || (stored == rows && static_cast<size_t>(x) < extra / depth.PixelBytes);
            if (!held) std::fill_n(expected.Data.begin() + (static_cast<size_t>(y) * whole.Width + x) * 3, 3, 0);
          }
        }
        ExpectSameImage(ContainerSamples(load.Bitmap()), expected);
      }
    }
  }
  const std::string bytes = ReadFileBytes(dir / "cut.bmp");
  const size_t offset = LoadLE32(bytes.data() + 10);
  // Without a byte of its rows, a file shows no picture.
  ExpectRefused("no rows", bytes.substr(0, offset), ioBMP);
  // 60000 x 60000 pixels in a small file: refused by the allowance, with
  // what it claims.
  std::string claim = bytes;
  StoreLE32(claim.data() + 18, 60000);
  StoreLE32(claim.data() + 22, 60000);
  const auto allowance = std::make_shared<TLoadAllowance>(int64_t{64} << 20, -1);
  const TLoadAllowanceScope scope(allowance);
  const TLoad load = LoadBytes(claim);
  EXPECT_TRUE(load.Aborting());
  EXPECT_TRUE(allowance->Refused());
  EXPECT_GE(allowance->ClaimedBytes(), int64_t{60000} * 60000 * 3);
}

}  // namespace
}  // namespace folio::imaging
