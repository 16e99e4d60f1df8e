// The PNG reader against ImageMagick's decode and identify, on files that
// Netpbm's pnmtopng writes in every colour type and bit depth.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/pngfilt.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using folio::test::ZlibDeflated;
using namespace test;

// The source pictures: a 37 x 21 plasma with a black rectangle (so that
// "black" is a colour of every version), its gray version, an alpha ramp,
// and 16-bit versions with their own low bytes.
class TPngSources {
public:
  TPngSources() {
    const std::string plasma = " -size 37x21 -seed 11 plasma:fractal -fill black -draw 'rectangle 3,3 9,8' ";
    MustRun(kConvert + plasma + "-depth 8 " + Q(dir / "base.ppm"));
    MustRun(kConvert + plasma + "-depth 16 " + Q(dir / "base16.ppm"));
    MustRun(kConvert + plasma + "-colorspace gray -depth 16 " + Q(dir / "gray16.pgm"));
    MustRun("ppmtopgm " + Q(dir / "base.ppm") + " > " + Q(dir / "gray.pgm"));
    MustRun("pgmramp -lr 37 21 > " + Q(dir / "alpha.pgm"));
    MustRun("pamdepth 65535 " + Q(dir / "alpha.pgm") + " > " + Q(dir / "alpha16.pgm"));
  }
  // Runs a shell pipeline in the sources' folder that writes name.png.
  std::filesystem::path Make(const std::string& name, const std::string& pipeline) const {
    const auto path = dir / (name + ".png");
    MustRun("cd " + Q(dir.Path()) + " && (" + pipeline + ") > " + Q(path));
    return path;
  }
  TTempDir dir;
};

struct TPngCase {
  const char* Name;
  const char* Pipeline;
  int BitDepth;
  int ColorType;
  bool Transparency;  // a tRNS chunk
};

// Every colour type with every bit depth it allows, transparency of each
// kind, and interlaced files.
const TPngCase kPngCases[] = {
    {"gray1", "pgmtopbm -threshold gray.pgm | pnmtopng", 1, 0, false},
    {"gray2", "pamdepth 3 gray.pgm | pnmtopng -force", 2, 0, false},
    {"gray4", "pamdepth 15 gray.pgm | pnmtopng -force", 4, 0, false},
    {"gray8", "pnmtopng -force gray.pgm", 8, 0, false},
    {"gray16", "pnmtopng -force gray16.pgm", 16, 0, false},
    {"rgb8", "pnmtopng -force base.ppm", 8, 2, false},
    {"rgb16", "pnmtopng -force base16.ppm", 16, 2, false},
    {"palette1", "pnmquant 2 base.ppm 2>/dev/null | pnmtopng", 1, 3, false},
    {"palette2", "pnmquant 4 base.ppm 2>/dev/null | pnmtopng", 2, 3, false},
    {"palette4", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng", 4, 3, false},
    {"palette8", "pnmquant 200 base.ppm 2>/dev/null | pnmtopng", 8, 3, false},
    {"grayalpha8", "pnmtopng -force -alpha=alpha.pgm gray.pgm", 8, 4, false},
    {"grayalpha16", "pnmtopng -force -alpha=alpha16.pgm gray16.pgm", 16, 4, false},
    {"rgba8", "pnmtopng -force -alpha=alpha.pgm base.ppm", 8, 6, false},
    {"rgba16", "pnmtopng -force -alpha=alpha16.pgm base16.ppm", 16, 6, false},
    {"gray2-trns", "pamdepth 3 gray.pgm | pnmtopng -force -transparent=rgb:00/00/00", 2, 0, true},
    {"gray8-trns", "pnmtopng -force -transparent=rgb:00/00/00 gray.pgm", 8, 0, true},
    {"gray16-trns", "pnmtopng -force -transparent=rgb:00/00/00 gray16.pgm", 16, 0, true},
    {"rgb8-trns", "pnmtopng -force -transparent=rgb:00/00/00 base.ppm", 8, 2, true},
    {"palette4-trns", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng -transparent=rgb:00/00/00", 4, 3, true},
    {"palette8-trns", "pnmquant 200 base.ppm 2>/dev/null | pnmtopng -transparent=rgb:00/00/00", 8, 3, true},
    {"gray1-interlaced", "pgmtopbm -threshold gray.pgm | pnmtopng -interlace", 1, 0, false},
    {"palette1-interlaced", "pnmquant 2 base.ppm 2>/dev/null | pnmtopng -interlace", 1, 3, false},
    {"palette4-interlaced", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng -interlace", 4, 3, false},
    {"gray16-interlaced", "pnmtopng -force -interlace gray16.pgm", 16, 0, false},
    {"rgba8-interlaced", "pnmtopng -force -interlace -alpha=alpha.pgm base.ppm", 8, 6, false},
    {"rgb8-trns-interlaced", "pnmtopng -force -interlace -transparent=rgb:00/00/00 base.ppm", 8, 2, true},
};

TEST(PngReader, DecodesEveryColourTypeAndBitDepthAsImageMagickDoes) {
  REQUIRE_TOOL("pnmtopng");
  REQUIRE_TOOL(kConvert);
  const TPngSources sources;
  std::string script;
  std::vector<std::string> files;
  for (const TPngCase& c : kPngCases) {
    files.push_back((sources.dir / (std::string(c.Name) + ".png")).string());
    script += folio::test::Cat("(", c.Pipeline, ") > ", Q(files.back()), "; ");
  }
  MustRun("cd " + Q(sources.dir.Path()) + " && " + script);
  // Each fixture is what its case says.
  std::string identify = kIdentify + " -format '%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]\\n'";
  for (const std::string& file : files) identify += folio::test::Cat(" ", Q(file));
  std::istringstream headers(MustRun(identify));
  // 16-bit samples keep their high byte (as libpng's strip does), so
  // ImageMagick's 16-bit decode is cut the same way.
  const std::vector<TSamples> expected = MagickSamplesOf(files);
  for (size_t i = 0; i < std::size(kPngCases); ++i) {
    const TPngCase& c = kPngCases[i];
    SCOPED_TRACE(c.Name);
    int depth = 0, colorType = 0;
    headers >> depth >> colorType;
    EXPECT_EQ(depth, c.BitDepth);
    EXPECT_EQ(colorType, c.ColorType);
    const std::string bytes = ReadFileBytes(files[i]);
    EXPECT_EQ(bytes.find("tRNS") != std::string::npos, c.Transparency);

    const TLoad byFile = LoadFile(files[i]);
    ASSERT_FALSE(byFile.Aborting());
    byFile.Watch->ExpectOneFinalReport();
    // Transparency of 1-bit images is not read; no such fixture has any.
    ExpectSameImage(ContainerSamples(byFile.Bitmap()), expected[i]);
    EXPECT_EQ(byFile.Bitmap().GetPixelFormat(), c.BitDepth == 1 && c.ColorType == 0 ? px1g : px24RGB);
    EXPECT_EQ(byFile.Params().fFileType, ioPNG);
    EXPECT_EQ(byFile.Params().fFileName, std::filesystem::path(files[i]).u16string());

    // By content from a stream: the same picture.
    const TLoad byStream = LoadBytes(bytes);
    ASSERT_FALSE(byStream.Aborting());
    EXPECT_EQ(byStream.Params().fFileType, ioPNG);
    EXPECT_TRUE(byStream.Params().fFileName.empty());
    ExpectSameImage(ContainerSamples(byStream.Bitmap()), expected[i]);
  }
}

// Interlaced pictures whose rows go through the reader's row buffer (with
// alpha, or 1-bit palette rows) are read pass by pass, each pass's pixels
// put in their places: at sizes that leave passes empty too, as ImageMagick
// decodes them. And the passes' rows are no more data than the picture's:
// an interlaced picture of one colour, deflated as far as deflate goes,
// loads as its twin does.
TEST(PngReader, InterlacedPassesArePlacedPixelByPixel) {
  REQUIRE_TOOL("pnmtopng");
  REQUIRE_TOOL(kConvert);
  const TPngSources sources;
  std::vector<std::string> files;
  std::string script;
  for (const auto& [width, height] : {std::pair{1, 1}, {2, 1}, {1, 3}, {3, 5}, {9, 2}, {13, 11}}) {
    const std::string size = folio::test::Cat("-width ", std::to_string(width), " -height ", std::to_string(height));
    for (const std::string kind : {"rgba", "palette1"}) {
      files.push_back(
          (sources.dir / folio::test::Cat(kind, std::to_string(width), "x", std::to_string(height), ".png")).string());
      const std::string scaled = folio::test::Cat("pamscale ", size, " base.ppm");
      script +=
          kind == "rgba"
              ? folio::test::Cat(scaled, " > s.ppm && pamscale ", size, " alpha.pgm > a.pgm && ",
                                 "pnmtopng -force -interlace -alpha=a.pgm s.ppm > ", Q(files.back()), "; ")
              : folio::test::Cat(scaled, " | pnmquant 2 2>/dev/null | pnmtopng -interlace > ", Q(files.back()), "; ");
    }
  }
  MustRun("cd " + Q(sources.dir.Path()) + " && " + script);
  const std::vector<TSamples> expected = MagickSamplesOf(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const TLoad load = LoadFile(files[i]);
    ASSERT_FALSE(load.Aborting());
    ExpectSameImage(ContainerSamples(load.Bitmap()), expected[i]);
  }

  const std::string zeros = (sources.dir / "zeros.png").string();
  const std::string interlaced = (sources.dir / "zeros-interlaced.png").string();
  MustRun(folio::test::Cat("pgmmake 0 2000 1200 | pnmtopng -force > ", Q(zeros),
                           " && pgmmake 0 2000 1200 | pnmtopng -force -interlace > ", Q(interlaced)));
  const TLoad plain = LoadFile(zeros);
  const TLoad passes = LoadFile(interlaced);
  ASSERT_FALSE(plain.Aborting());
  ASSERT_FALSE(passes.Aborting());
  ASSERT_EQ(passes.Bitmap().GetHeight(), 1200);
  for (int y = 0; y < 1200; ++y)
    ASSERT_EQ(std::memcmp(passes.Bitmap().GetScanline(y), plain.Bitmap().GetScanline(y), 3 * 2000), 0) << y;
}

TEST(PngReader, NativeFormatKeepsPalettesAndGraysWithoutTransparency) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const auto native = [](TImageIO& io) { io.SetNativePixelFormat(true); };
  {
    const auto file = sources.Make("p8t", "pnmquant 200 base.ppm 2>/dev/null | pnmtopng -transparent=rgb:00/00/00");
    const TLoad load = LoadFile(file, native);
    ASSERT_FALSE(load.Aborting());
    EXPECT_EQ(load.Bitmap().GetPixelFormat(), px8p);
    EXPECT_EQ(load.Bitmap().GetPaletteUsed(), 256);
    EXPECT_FALSE(load.Bitmap().HasAlphaChannel());
    // The colours through the palette are the file's (without its alpha).
    ExpectSameImage(ContainerSamples(load.Bitmap()), MagickSamples(file, "-alpha off"));
  }
  {
    const auto file = sources.Make("g8", "pnmtopng -force gray.pgm");
    const TLoad load = LoadFile(file, native);
    EXPECT_EQ(load.Bitmap().GetPixelFormat(), px8g);
    ExpectSameImage(ContainerSamples(load.Bitmap()), MagickSamples(file));
  }
  {
    // 16-bit grays as little-endian words, every bit of them.
    const auto file = sources.Make("g16", "pnmtopng -force gray16.pgm");
    const TLoad load = LoadFile(file, native);
    ASSERT_EQ(load.Bitmap().GetPixelFormat(), px16g);
    const TNetpbmImage expected = ParseNetpbmImage(MustRun(kConvert + " " + Q(file) + " -depth 16 pgm:-"));
    size_t differences = 0;
    for (int y = 0; y < expected.Height; ++y) {
      for (int x = 0; x < expected.Width; ++x) {
        const uint8_t* word = load.Bitmap().GetScanline(y) + 2 * x;
        differences += LoadLE16(word) != expected.Raw[static_cast<size_t>(y) * expected.Width + x];
      }
    }
    EXPECT_EQ(differences, 0u);
  }
}

// Whole-percent DPI from pHYs as identify reports it (pixels per centimetre).
int DpiFromIdentify(const std::filesystem::path& file) {
  const std::string resolution = MustRun(kIdentify + " -units PixelsPerInch -format '%x' " + Q(file));
  return static_cast<int>(std::lround(std::stod(resolution)));
}

TEST(PngReader, ParametersAgreeWithIdentify) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  WriteFileBytes(sources.dir / "text.txt", "Title A picture of things\nAuthor Somebody\n");
  const struct {
    const char* Name;
    const char* Pipeline;
    int Dpi;
  } cases[] = {
      {"dpi72", "pnmtopng -size='2835 2835 1' -background=rgb:10/20/30 -gamma=.45 -text=text.txt base.ppm", 72},
      {"dpi96", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng -size='3780 3780 1' -interlace", 96},
      {"dpi300", "pnmtopng -size='11811 11811 1' -background=rgb:ff/80/00 base16.ppm", 300},
      {"nodpi", "pnmtopng -force -alpha=alpha.pgm gray.pgm", 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = sources.Make(c.Name, c.Pipeline);
    const TLoad load = LoadFile(file);
    ASSERT_FALSE(load.Aborting());
    const TIOParamsVals& params = load.Params();
    EXPECT_EQ(params.GetDpiX(), c.Dpi);
    EXPECT_EQ(params.GetDpiY(), c.Dpi);
    if (std::string(c.Name) != "nodpi") {
      EXPECT_EQ(params.GetDpiX(), DpiFromIdentify(file));
    }

    const std::string ihdr = MustRun(kIdentify +
                                     " -format '%w %h %[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig] "
                                     "%[interlace]' " +
                                     Q(file));
    int width = 0, height = 0, depth = 0, colorType = 0;
    char interlace[16] = {};
    ASSERT_EQ(std::sscanf(ihdr.c_str(), "%d %d %d %d %15s", &width, &height, &depth, &colorType, interlace), 5);
    EXPECT_EQ(params.fWidth, width);
    EXPECT_EQ(params.fHeight, height);
    EXPECT_EQ(params.fOriginalWidth, width);
    EXPECT_EQ(params.fBitsPerSample, depth);
    const int samples[] = {1, 0, 3, 1, 2, 0, 4};
    EXPECT_EQ(params.fSamplesPerPixel, samples[colorType]);
    EXPECT_EQ(params.fPNG_Interlaced, std::string(interlace) == "PNG");
    EXPECT_EQ(params.GetImageCount(), 1);
    if (colorType == 3) {
      const std::string colors = MustRun(kIdentify + " -format '%[png:PLTE.number_colors]' " + Q(file));
      EXPECT_EQ(params.ColorMapCount(), std::stoi(colors));
    } else {
      EXPECT_EQ(params.ColorMapCount(), 0);
    }

    const std::string verbose = MustRun(kIdentify + " -verbose " + Q(file));
    if (verbose.find("png:bKGD") != std::string::npos) {
      const size_t at = verbose.find("Background color: srgb(");
      ASSERT_NE(at, std::string::npos);
      int r = 0, g = 0, b = 0;
      ASSERT_EQ(std::sscanf(verbose.c_str() + at, "Background color: srgb(%d,%d,%d)", &r, &g, &b), 3);
      EXPECT_EQ(params.fPNG_Background, CreateRGB(r, g, b));
      // The file entry ends with the component's background set from it.
      EXPECT_EQ(load.Io->GetBackground(), TRGBToColor(CreateRGB(r, g, b)));
    }
  }
  // Texts: keys and values in file order, as identify lists them.
  const TLoad load = LoadFile(sources.dir / "dpi72.png");
  EXPECT_EQ(load.Params().fPNG_TextKeys, (std::vector<std::u16string>{u"Title", u"Author"}));
  EXPECT_EQ(load.Params().fPNG_TextValues, (std::vector<std::u16string>{u"A picture of things", u"Somebody"}));
  const std::string verbose = MustRun(kIdentify + " -verbose " + Q(sources.dir / "dpi72.png"));
  EXPECT_NE(verbose.find("Title: A picture of things"), std::string::npos);
}

TEST(PngReader, HeaderOnlyFillsTheParametersAndLeavesTheBitmap) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const auto file = sources.Make("p", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng -size='2835 2835 1' -interlace");
  TPxBitmap bitmap(3, 2, px8g);
  bitmap.SetPixelByte(1, 1, 77);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream stream(ReadFileBytes(file));
  ReadPngStream(stream, bitmap, params, progress, true);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(params.fWidth, 37);
  EXPECT_EQ(params.fHeight, 21);
  EXPECT_EQ(params.fBitsPerSample, 4);
  EXPECT_EQ(params.GetDpiX(), 72);
  EXPECT_EQ(params.ColorMapCount(), 16);
  EXPECT_TRUE(params.fPNG_Interlaced);
  EXPECT_EQ(bitmap.GetWidth(), 3);
  EXPECT_EQ(bitmap.GetPixelFormat(), px8g);
  EXPECT_EQ(bitmap.GetPixelByte(1, 1), 77);
}

// ---------------------------------------------------------------------------
// Damaged files

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk(4, '\0');
  StoreBE32(chunk.data(), static_cast<uint32_t>(data.size()));
  chunk += type + data;
  std::string crc(4, '\0');
  StoreBE32(crc.data(), Crc32(type + data));
  return chunk + crc;
}

// The offset of a chunk's length field, or npos.
size_t FindChunk(const std::string& png, const std::string& type) {
  size_t at = 8;
  while (at + 8 <= png.size()) {
    const uint32_t length = LoadBE32(png.data() + at);
    if (png.compare(at + 4, 4, type) == 0) return at;
    at += 12 + length;
  }
  return std::string::npos;
}

TEST(PngReader, DamagedFilesSetTheAbortFlagWithOneFinalReport) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const std::string png = ReadFileBytes(sources.Make("v", "pnmtopng -force -interlace -alpha=alpha.pgm base.ppm"));
  const size_t ihdr = FindChunk(png, "IHDR");
  const size_t idat = FindChunk(png, "IDAT");
  ASSERT_EQ(ihdr, 8u);
  ASSERT_NE(idat, std::string::npos);
  const std::string ihdrData = png.substr(ihdr + 8, 13);
  const auto withIhdr = [&](uint32_t width, uint32_t height) {
    std::string data = ihdrData;
    StoreBE32(data.data(), width);
    StoreBE32(data.data() + 4, height);
    return png.substr(0, 8) + Chunk("IHDR", data) + png.substr(ihdr + 25);
  };
  std::string badIdatCrc = png;
  badIdatCrc[idat + 8 + LoadBE32(png.data() + idat)] ^= 0x55;
  std::string badIhdrCrc = png;
  badIhdrCrc[ihdr + 21] ^= 0x01;
  const std::string unknownCritical = png.substr(0, idat) + Chunk("ABCD", "xyz") + png.substr(idat);
  // A palette image whose palette has a length no palette can have.
  const std::string palettePng = ReadFileBytes(sources.Make("pal", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng"));
  const size_t plte = FindChunk(palettePng, "PLTE");
  ASSERT_NE(plte, std::string::npos);
  const std::string badPalette = palettePng.substr(0, plte) + Chunk("PLTE", std::string(7, '\x10')) +
                                 palettePng.substr(plte + 12 + LoadBE32(palettePng.data() + plte));
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"IDAT with a wrong CRC", badIdatCrc},
      {"IHDR with a wrong CRC", badIhdrCrc},
      {"an unknown critical chunk", unknownCritical},
      {"a palette of 7 bytes", badPalette},
      {"100000 x 100000 pixels from a few bytes", withIhdr(100000, 100000)},
      {"width 0", withIhdr(0, 21)},
      {"signature only", png.substr(0, 8)},
      {"image data cut short", png.substr(0, idat + 40)},
  };
  for (const auto& c : cases) ExpectRefused(c.Name, c.Bytes, ioPNG);
  // Cut anywhere, down to the last byte of IEND.
  ExpectTruncationsRefused("interlaced RGBA", png, ioPNG, 13);
  ExpectRefused("without its last byte", png.substr(0, png.size() - 1), ioPNG);
}

// ---------------------------------------------------------------------------
// Text chunks

std::string TextChunk(const std::string& key, const std::string& text) {
  return Chunk("tEXt", key + std::string(1, '\0') + text);
}
std::string ZtxtChunk(const std::string& key, const std::string& text) {
  return Chunk("zTXt", key + std::string(2, '\0') + ZlibDeflated(text));
}
std::string ItxtChunk(const std::string& key, const std::string& text) {
  return Chunk("iTXt", key + std::string(1, '\0') + "\x01" + std::string(1, '\0') + "en" + std::string(2, '\0') +
                           ZlibDeflated(text));
}

// Chunks put in before the image data, or after it.
std::string WithChunks(const std::string& png, const std::string& before, const std::string& after = "") {
  const size_t idat = FindChunk(png, "IDAT");
  const size_t iend = FindChunk(png, "IEND");
  return png.substr(0, idat) + before + png.substr(idat, iend - idat) + after + png.substr(iend);
}

struct TTextRead {
  TPxBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
};

// Reads Png under Allowance.
std::unique_ptr<TTextRead> ReadUnder(const std::string& png, const std::shared_ptr<TLoadAllowance>& allowance,
                                     bool headerOnly) {
  auto read = std::make_unique<TTextRead>();
  const TLoadAllowanceScope scope(allowance);
  TMemoryStream stream(png);
  TProgressRec progress;
  progress.Aborting = &read->Aborting;
  ReadPngStream(stream, read->Bitmap, read->Params, progress, headerOnly);
  return read;
}

// Text is held by the picture while the read holds it, counted in what the
// header read says, and inflated as work of the picture: the texts of a
// sound file are the ones ImageMagick lists, and a file whose text does
// not fit its allowance's memory or work is refused.
TEST(PngReader, TextIsHeldWeighedAndWorkOfThePicture) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const std::string plain = ReadFileBytes(sources.Make("t", "pnmtopng -force base.ppm"));
  std::string prose;
  for (int i = 0; prose.size() < 300000; ++i) prose += "Line " + std::to_string(i * 7919 % 100003) + " of the notes. ";
  const std::string sound =
      WithChunks(plain,
                 TextChunk("Title", "A picture of things") + ZtxtChunk("Comment", prose) +
                     ItxtChunk("XML:com.adobe.xmp", "<x:xmpmeta/>") + ZtxtChunk("Author", "Somebody"),
                 ZtxtChunk("Late", prose));
  const std::filesystem::path soundFile = sources.dir / "sound.png";
  WriteFileBytes(soundFile, sound);
  const std::string listed = MustRun(kIdentify + " -verbose " + Q(soundFile));
  EXPECT_NE(listed.find("Title: A picture of things"), std::string::npos);
  EXPECT_NE(listed.find("Author: Somebody"), std::string::npos);
  EXPECT_NE(listed.find("Comment: Line 0 of the notes. Line 7919"), std::string::npos);

  // As a run reads a header: work of its bytes alone, memory without end.
  const auto headerAllowance =
      std::make_shared<TLoadAllowance>(-1, PictureWorkLimit(0, static_cast<int64_t>(sound.size())));
  const auto header = ReadUnder(sound, headerAllowance, true);
  ASSERT_FALSE(header->Aborting);
  EXPECT_FALSE(headerAllowance->Refused());
  // The texts before the image data, in file order; iTXt is not taken.
  EXPECT_EQ(header->Params.fPNG_TextKeys, (std::vector<std::u16string>{u"Title", u"Comment", u"Author"}));
  ASSERT_EQ(header->Params.fPNG_TextValues.size(), 3u);
  EXPECT_EQ(header->Params.fPNG_TextValues[1], std::u16string(prose.begin(), prose.end()));
  EXPECT_GE(headerAllowance->Peak(), static_cast<int64_t>(prose.size()));
  EXPECT_EQ(headerAllowance->Held(), 0);
  const int64_t weight = header->Params.fLoadBytes;
  EXPECT_GE(weight, headerAllowance->Peak());

  const auto loadAllowance = std::make_shared<TLoadAllowance>(-1, -1);
  const auto load = ReadUnder(sound, loadAllowance, false);
  ASSERT_FALSE(load->Aborting);
  EXPECT_EQ(load->Params.fPNG_TextValues, header->Params.fPNG_TextValues);
  EXPECT_GE(loadAllowance->Peak(), static_cast<int64_t>(prose.size()));
  EXPECT_GE(weight, loadAllowance->Peak());
  EXPECT_LE(weight, loadAllowance->Peak() + loadAllowance->Peak() / 8);
  // What stays held after the read is the picture's container.
  EXPECT_EQ(loadAllowance->Held(), int64_t{load->Bitmap.GetRowLen()} * load->Bitmap.GetHeight());

  // Text that inflates a thousand times: more work than its bytes allow.
  std::string bomb;
  for (int i = 0; i < 8; ++i) bomb += ZtxtChunk("Bomb" + std::to_string(i), std::string(size_t{4} << 20, 'x'));
  const std::string bombed = WithChunks(plain, bomb);
  const auto work = std::make_shared<TLoadAllowance>(-1, PictureWorkLimit(0, static_cast<int64_t>(bombed.size())));
  EXPECT_TRUE(ReadUnder(bombed, work, true)->Aborting);
  EXPECT_TRUE(work->Refused());
  EXPECT_GT(work->ClaimedWork(), 0);
  EXPECT_EQ(work->Held(), 0);
  // Text that does not fit the memory given (with work to spare: a picture
  // whose allowance bounds no work is bounded by its own).
  const auto memory = std::make_shared<TLoadAllowance>(int64_t{8} << 20, kManyBytes);
  EXPECT_TRUE(ReadUnder(bombed, memory, true)->Aborting);
  EXPECT_TRUE(memory->Refused());
  EXPECT_GT(memory->ClaimedBytes(), int64_t{8} << 20);
  EXPECT_EQ(memory->Held(), 0);
}

// A small picture may carry a text that packs far better than its pixels:
// a text of the largest libpng takes costs no picture its work, so it is
// read whole under the work its picture is given, as ImageMagick reads it.
TEST(PngReader, ATextPackedFarBetterThanItsPictureIsRead) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const std::string plain = ReadFileBytes(sources.Make("t", "pnmtopng -force base.ppm"));
  std::string notes;
  while (notes.size() < (size_t{2} << 20)) notes += "Line of the notes. ";
  const std::string png = WithChunks(plain, ZtxtChunk("Comment", notes));
  const std::filesystem::path file = sources.dir / "notes.png";
  WriteFileBytes(file, png);
  EXPECT_NE(MustRun(kIdentify + " -verbose " + Q(file) + " 2>/dev/null").find("Comment: Line of the notes."),
            std::string::npos);
  for (const bool headerOnly : {true, false}) {
    SCOPED_TRACE(headerOnly ? "header" : "picture");
    const auto allowance =
        std::make_shared<TLoadAllowance>(-1, PictureWorkLimit(int64_t{37} * 21, static_cast<int64_t>(png.size())));
    const auto read = ReadUnder(png, allowance, headerOnly);
    ASSERT_FALSE(read->Aborting);
    EXPECT_FALSE(allowance->Refused());
    ASSERT_EQ(read->Params.fPNG_TextValues.size(), 1u);
    EXPECT_EQ(read->Params.fPNG_TextValues[0], std::u16string(notes.begin(), notes.end()));
  }
}

// Keys and texts of tEXt and zTXt chunks are 8-bit text, read with the
// project's code page (Windows-1252): Latin-1 letters and the characters
// 1252 puts at 80 to 9F; iTXt, whose text is UTF-8, is not taken.
TEST(PngReader, TextsAreReadWithTheCodePage) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const std::string plain = ReadFileBytes(sources.Make("t", "pnmtopng -force base.ppm"));
  const std::string texts = TextChunk("Caf\xE9", "cr\xE8me \x96 5 \x80") + ZtxtChunk("\xC6sop", "\x93quoted\x94") +
                            ItxtChunk("Note", "\xC3\xA9");
  const auto read = ReadUnder(WithChunks(plain, texts), std::make_shared<TLoadAllowance>(-1, -1), true);
  ASSERT_FALSE(read->Aborting);
  EXPECT_EQ(read->Params.fPNG_TextKeys, (std::vector<std::u16string>{u"Caf\u00E9", u"\u00C6sop"}));
  EXPECT_EQ(read->Params.fPNG_TextValues,
            (std::vector<std::u16string>{u"cr\u00E8me \u2013 5 \u20AC", u"\u201Cquoted\u201D"}));
}

// A text is counted without its checksum and checked as it is made: one
// whose checksum (or header) is wrong is dropped, as ImageMagick drops it,
// and the texts beside it are kept.
TEST(PngReader, TextsWithAWrongChecksumOrHeaderAreDropped) {
  REQUIRE_TOOL("pnmtopng");
  const TPngSources sources;
  const std::string plain = ReadFileBytes(sources.Make("t", "pnmtopng -force base.ppm"));
  std::string notes;
  while (notes.size() < 20000) notes += "Line of the notes. ";
  std::string wrongSum = ZlibDeflated(notes);
  wrongSum.back() = static_cast<char>(wrongSum.back() ^ 1);
  std::string wrongHeader = ZlibDeflated(notes);
  wrongHeader[1] = static_cast<char>(wrongHeader[1] ^ 1);
  const auto zTxt = [](const std::string& Key, const std::string& Packed) {
    return Chunk("zTXt", Key + std::string(2, '\0') + Packed);
  };
  const std::string png =
      WithChunks(plain, zTxt("WrongSum", wrongSum) + ZtxtChunk("Comment", notes) + zTxt("WrongHeader", wrongHeader));
  const std::filesystem::path file = sources.dir / "damaged.png";
  WriteFileBytes(file, png);
  const std::string listed = MustRun(kIdentify + " -verbose " + Q(file) + " 2>/dev/null");
  EXPECT_NE(listed.find("Comment: Line of the notes."), std::string::npos);
  EXPECT_EQ(listed.find("WrongSum:"), std::string::npos);

  const auto read = ReadUnder(png, std::make_shared<TLoadAllowance>(-1, -1), true);
  ASSERT_FALSE(read->Aborting);
  EXPECT_EQ(read->Params.fPNG_TextKeys, std::vector<std::u16string>{u"Comment"});
  ASSERT_EQ(read->Params.fPNG_TextValues.size(), 1u);
  EXPECT_EQ(read->Params.fPNG_TextValues[0], std::u16string(notes.begin(), notes.end()));
}

}  // namespace
}  // namespace folio::imaging
