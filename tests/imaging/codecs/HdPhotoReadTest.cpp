// The HD Photo reader against jxrlib's own tools: files made by JxrEncApp
// decode to what JxrDecApp writes (read back by ImageMagick), in the file's
// layout and as 24-bit RGB; damaged and hostile files are refused.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/pxhdphoto.h"
#include "imaging/codecs/tiffdir.h"
#include "imaging/io/bitops.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/CodecTestSupport.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"

// Last: it defines macros (min, max, ...) that other headers do not expect.
#include <JXRGlue.h>
#undef min
#undef max

namespace folio::imaging::test {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

constexpr int kWidth = 45;  // not a whole number of 16-pixel macroblocks
constexpr int kHeight = 37;

std::filesystem::path MakeSource(const TTempDir& dir, const std::string& name, const std::string& options) {
  const std::filesystem::path path = dir / name;
  MustRun(kConvert + " -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -seed 5 plasma:fractal " +
          options + " " + Q(path));
  return path;
}

std::filesystem::path Encode(const std::filesystem::path& source, const std::string& name) {
  const std::filesystem::path target = source.parent_path() / name;
  MustRun("JxrEncApp -i " + Q(source) + " -o " + Q(target) + " >/dev/null");
  return target;
}

// JxrDecApp's decode in the file's own layout, as raw samples of Depth bits.
std::string OracleSamples(const std::filesystem::path& file, const std::string& layout, int depth) {
  const std::filesystem::path decoded = file.parent_path() / (file.stem().string() + "-oracle.tif");
  MustRun("JxrDecApp -i " + Q(file) + " -o " + Q(decoded) + " >/dev/null");
  return ToolBytes(kConvert + " " + Q(decoded) + " -alpha off -depth " + std::to_string(depth) + " -endian MSB " +
                   layout + ":-");
}

// Big-endian 16-bit samples reduced to their top bytes, each repeated.
std::string TopBytes(const std::string& words, int repeat) {
  std::string out;
  for (size_t i = 0; i + 1 < words.size(); i += 2) out.append(static_cast<size_t>(repeat), words[i]);
  return out;
}

std::string Repeated(const std::string& samples, int repeat) {
  std::string out;
  for (char c : samples) out.append(static_cast<size_t>(repeat), c);
  return out;
}

struct TCase {
  const char* Name;
  const char* Source;
  const char* Options;
  TPxPixelFormat Native;
  const char* Layout;  // of the oracle's samples
  int Depth;
  int Bits;  // fBitsPerSample of a native load
  int Samples;
};

TEST(HdPhotoReadTest, PixelsEqualJxrDecApp) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  REQUIRE_TOOL("JxrDecApp");
  TTempDir dir;
  const TCase cases[] = {
      {"gray8", "gray8.pgm", "-colorspace gray -depth 8", px8g, "gray", 8, 8, 1},
      {"gray16", "gray16.pgm", "-colorspace gray -depth 16", px16g, "gray", 16, 16, 1},
      {"rgb8", "rgb8.ppm", "-depth 8", px24RGB, "rgb", 8, 8, 3},
      {"bgr8", "bgr8.bmp", "-depth 8 -type truecolor", px24RGB, "rgb", 8, 8, 3},
      {"rgb16", "rgb16.ppm", "-depth 16", px48RGB, "rgb", 16, 16, 3},
      {"rgba8", "rgba8.tif", "-alpha set -channel A -fx 'i/w' +channel -depth 8", px24RGB, "rgb", 8, 8, 3},
      {"rgba16", "rgba16.tif", "-alpha set -channel A -fx 'j/h' +channel -depth 16", px24RGB, "rgb", 16, 8, 3},
      {"bilevel", "bilevel.tif", "-monochrome -depth 1 -type bilevel", px1g, "gray", 8, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = Encode(MakeSource(dir, c.Source, c.Options), std::string(c.Name) + ".wdp");
    const std::string oracle = OracleSamples(file, c.Layout, c.Depth);
    const bool gray = std::string(c.Layout) == "gray";
    for (const bool native : {true, false}) {
      SCOPED_TRACE(native ? "native" : "as RGB");
      TLoaded loaded;
      LoadFile(loaded, file, native);
      ASSERT_FALSE(loaded.Aborting);
      TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
      const TPxPixelFormat expected = native || c.Native == px1g ? c.Native : px24RGB;
      ASSERT_EQ(bitmap.GetPixelFormat(), expected);
      ASSERT_EQ(bitmap.GetWidth(), kWidth);
      ASSERT_EQ(bitmap.GetHeight(), kHeight);
      std::string want = oracle;
      if (expected == px24RGB) {
        if (c.Depth == 16)
          want = TopBytes(oracle, gray ? 3 : 1);
        else if (gray)
          want = Repeated(oracle, 3);
      }
      EXPECT_EQ(CountDifferences(RawSamples(bitmap), want), 0u);
      const TIOParamsVals& params = loaded.io.Params();
      EXPECT_EQ(params.fFileType, ioHDP);
      EXPECT_EQ(params.fWidth, kWidth);
      EXPECT_EQ(params.fOriginalHeight, kHeight);
      EXPECT_EQ(params.fBitsPerSample, native ? c.Bits : (expected == px1g ? 1 : 8));
      EXPECT_EQ(params.fSamplesPerPixel, expected == px24RGB ? 3 : c.Samples);
      EXPECT_EQ(params.GetDpiX(), 96);  // JxrEncApp writes 96 dpi
      EXPECT_EQ(loaded.Reports.front(), 0);
      EXPECT_EQ(loaded.Reports.back(), 100);
      // The parameters alone, read from the headers, say the same.
      TImageIO header;
      header.SetNativePixelFormat(native);
      header.ParamsFromFileFormat(U16Path(file), ioHDP);
      ASSERT_FALSE(header.GetAborting());
      const TIOParamsVals& read = header.Params();
      EXPECT_EQ(read.fWidth, params.fWidth);
      EXPECT_EQ(read.fHeight, params.fHeight);
      EXPECT_EQ(read.fOriginalWidth, params.fOriginalWidth);
      EXPECT_EQ(read.fBitsPerSample, params.fBitsPerSample);
      EXPECT_EQ(read.fSamplesPerPixel, params.fSamplesPerPixel);
      EXPECT_EQ(read.GetDpiY(), params.GetDpiY());
    }
  }
}

// A lossless HD Photo of Format written by jxrlib's encoder (JxrEncApp
// offers no way to make n-channel or 96-bit float pictures): samples that
// differ in every channel, floats from 0 to past 1.
void EncodeHdPhoto(const std::filesystem::path& Path, const PKPixelFormatGUID& Format, int Width, int Height,
                   const std::vector<uint8_t>& Pixels, size_t Stride);

void WriteHdPhoto(const std::filesystem::path& Path, const PKPixelFormatGUID& Format) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &Format;
  ASSERT_EQ(PixelFormatLookup(&info, LOOKUP_FORWARD), WMP_errSuccess);
  const size_t stride = (size_t{kWidth} * info.cbitUnit + 7) / 8;
  std::vector<uint8_t> pixels(stride * kHeight);
  const size_t sampleBytes = info.bdBitDepth == BD_32F ? 4 : info.bdBitDepth == BD_16 ? 2 : 1;
  for (size_t y = 0; y < kHeight; ++y) {
    for (size_t i = 0; i < stride / sampleBytes; ++i) {
      const uint32_t level = static_cast<uint32_t>((i * 37 + y * 11 + (i % info.cChannel) * 83) % 256);
      uint8_t* at = pixels.data() + y * stride + i * sampleBytes;
      if (sampleBytes == 4) {
        const float value = static_cast<float>(level) / 200.0f;
        std::memcpy(at, &value, 4);
      } else if (sampleBytes == 2) {
        const uint16_t value = static_cast<uint16_t>(level * 257 ^ y);
        std::memcpy(at, &value, 2);
      } else {
        *at = static_cast<uint8_t>(level);
      }
    }
  }
  EncodeHdPhoto(Path, Format, kWidth, kHeight, pixels, stride);
}

// Pixels of Format, Stride bytes a row of the codec's units, written
// losslessly by jxrlib's encoder.
void EncodeHdPhoto(const std::filesystem::path& Path, const PKPixelFormatGUID& Format, int Width, int Height,
                   const std::vector<uint8_t>& Pixels, size_t Stride) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &Format;
  ASSERT_EQ(PixelFormatLookup(&info, LOOKUP_FORWARD), WMP_errSuccess);
  PKCodecFactory* codecs = nullptr;
  PKFactory* factory = nullptr;
  PKImageEncode* encoder = nullptr;
  WMPStream* stream = nullptr;
  ASSERT_EQ(PKCreateCodecFactory(&codecs, WMP_SDK_VERSION), WMP_errSuccess);
  ASSERT_EQ(PKCreateFactory(&factory, PK_SDK_VERSION), WMP_errSuccess);
  ASSERT_EQ(codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder)), WMP_errSuccess);
  ASSERT_EQ(factory->CreateStreamFromFilename(&stream, Path.c_str(), "wb"), WMP_errSuccess);
  CWMIStrCodecParam coding{};
  coding.uiDefaultQPIndex = 1;                                         // lossless
  coding.cfColorFormat = info.cfColorFormat == CMYK ? CMYK : YUV_444;  // inks are coded as they are
  coding.bdBitDepth = BD_LONG;
  coding.olOverlap = OL_ONE;
  coding.sbSubband = SB_ALL;
  coding.uAlphaMode = (info.grBit & PK_pixfmtHasAlpha) != 0 ? 2 : 0;  // a plane of its own
  ASSERT_EQ(encoder->Initialize(encoder, stream, &coding, sizeof coding), WMP_errSuccess);
  encoder->SetPixelFormat(encoder, Format);
  encoder->SetSize(encoder, Width, Height);
  encoder->SetResolution(encoder, 96, 96);
  std::vector<uint8_t> pixels = Pixels;  // the encoder takes them writable
  EXPECT_EQ(encoder->WritePixels(encoder, static_cast<U32>(Height), pixels.data(), static_cast<U32>(Stride)),
            WMP_errSuccess);
  encoder->Release(&encoder);  // closes the stream
  factory->Release(&factory);
  codecs->Release(&codecs);
}

// File read, in the native layout or not, as 24-bit RGB whose samples are
// within Tolerance of Oracle's (red, green, blue).
void ExpectReadAs24BitRgb(const std::filesystem::path& File, int Width, int Height, const std::string& Oracle,
                          int Tolerance) {
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "as RGB");
    TLoaded loaded;
    LoadFile(loaded, File, native);
    ASSERT_FALSE(loaded.Aborting);
    TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
    ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
    ASSERT_EQ(bitmap.GetWidth(), Width);
    ASSERT_EQ(bitmap.GetHeight(), Height);
    EXPECT_LE(MaxDifference(RawSamples(bitmap), Oracle), Tolerance);
    EXPECT_EQ(loaded.io.Params().fSamplesPerPixel, 3);
    EXPECT_EQ(loaded.io.Params().fBitsPerSample, 8);
  }
}

// Layouts the container has no place for are read as 24-bit RGB, as
// JxrDecApp decodes them in their own layout (read back by ImageMagick):
// an n-channel picture's first three channels as red, green and blue,
// floats in the sRGB curve, premultiplied colours divided by their alpha.
TEST(HdPhotoReadTest, OtherLayoutsAreReadAs24BitRgb) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  REQUIRE_TOOL("JxrDecApp");
  TTempDir dir;
  // ImageMagick's float TIFF with associated alpha becomes 128bppPRGBAFloat.
  // (ImageMagick warns of a tag it writes and answers 1.)
  folio::test::RunCommand(kConvert + " -size 45x37 -seed 5 plasma:fractal -alpha set -channel A -fx 'i/w' +channel " +
                          "-define tiff:alpha=associated -define quantum:format=floating-point -depth 32 " +
                          "-compress none " + Q(dir / "premultiplied.tif"));
  MustRun("JxrEncApp -i " + Q(dir / "premultiplied.tif") + " -o " + Q(dir / "premultiplied.wdp") + " >/dev/null");
  struct TLayout {
    const char* Name;
    const PKPixelFormatGUID* Format;  // written here; null: made above
    const char* Oracle;               // ImageMagick's reading of JxrDecApp's TIFF
    int Tolerance;                    // the float curve's rounding
  } layouts[] = {
      {"premultiplied", nullptr, "-set colorspace RGB -colorspace sRGB -depth 8", 1},
      {"float96", &GUID_PKPixelFormat96bppRGBFloat, "-set colorspace RGB -colorspace sRGB -depth 8", 1},
      {"channels5", &GUID_PKPixelFormat40bpp5Channels, "-depth 8", 0},
      {"channels3alpha", &GUID_PKPixelFormat32bpp3ChannelsAlpha, "-depth 8", 0},
      {"channels8alpha", &GUID_PKPixelFormat72bpp8ChannelsAlpha, "-depth 8", 0},
      {"channels4x16", &GUID_PKPixelFormat64bpp4Channels, "-depth 16 -endian MSB", 0},
      {"channels6alphax16", &GUID_PKPixelFormat112bpp6ChannelsAlpha, "-depth 16 -endian MSB", 0},
  };
  for (const TLayout& c : layouts) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = dir / (std::string(c.Name) + ".wdp");
    if (c.Format != nullptr) WriteHdPhoto(file, *c.Format);
    const std::filesystem::path decoded = dir / (std::string(c.Name) + "-oracle.tif");
    MustRun("JxrDecApp -i " + Q(file) + " -o " + Q(decoded) + " >/dev/null");
    std::string oracle = ToolBytes(kConvert + " " + Q(decoded) + " -alpha off " + c.Oracle + " rgb:- 2>/dev/null");
    if (std::string(c.Oracle).find("-depth 16") != std::string::npos) oracle = TopBytes(oracle, 1);
    ExpectReadAs24BitRgb(file, kWidth, kHeight, oracle, c.Tolerance);
  }
}

// The container's samples of 8-bit inks (as JxrDecApp's TIFF holds them,
// read back by ImageMagick; a 16-bit ink by its top byte): 255 minus ink,
// in CMYK or turned into 24-bit RGB by the container's own conversion.
std::string SamplesOfInks(const std::filesystem::path& File, int Depth, TPxPixelFormat Format) {
  std::string inks = OracleSamples(File, "cmyk", Depth);
  if (Depth == 16) inks = TopBytes(inks, 1);
  TPxBitmap bitmap;
  EXPECT_TRUE(bitmap.Allocate(kWidth, kHeight, pxCMYK));
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (size_t i = 0; i < size_t{kWidth} * 4; ++i)
      row[i] = static_cast<uint8_t>(255 - static_cast<uint8_t>(inks[y * size_t{kWidth} * 4 + i]));
  }
  bitmap.SetPixelFormat(Format);
  return RawSamples(bitmap);
}

// A 32-bit CMYK picture keeps its inks in the native layout; other CMYK
// layouts (16 bits, alpha), and every CMYK layout read as RGB, become 24-bit
// RGB from those inks.
TEST(HdPhotoReadTest, CmykIsKeptAsItsInksOrReadAsRgb) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrDecApp");
  TTempDir dir;
  const std::filesystem::path cmyk32 = dir / "cmyk32.wdp";
  WriteHdPhoto(cmyk32, GUID_PKPixelFormat32bppCMYK);
  TLoaded loaded;
  LoadFile(loaded, cmyk32, true);
  ASSERT_FALSE(loaded.Aborting);
  TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
  ASSERT_EQ(bitmap.GetPixelFormat(), pxCMYK);
  ASSERT_EQ(bitmap.GetWidth(), kWidth);
  ASSERT_EQ(bitmap.GetHeight(), kHeight);
  EXPECT_EQ(CountDifferences(RawSamples(bitmap), SamplesOfInks(cmyk32, 8, pxCMYK)), 0u);
  TLoaded asRgb;
  LoadFile(asRgb, cmyk32, false);
  ASSERT_FALSE(asRgb.Aborting);
  ASSERT_EQ(asRgb.io.GetPxBitmap()->GetPixelFormat(), px24RGB);
  EXPECT_EQ(CountDifferences(RawSamples(*asRgb.io.GetPxBitmap()), SamplesOfInks(cmyk32, 8, px24RGB)), 0u);
  const struct {
    const char* Name;
    const PKPixelFormatGUID* Format;
    int Depth;
  } others[] = {
      {"cmyk64", &GUID_PKPixelFormat64bppCMYK, 16},
      {"cmyka40", &GUID_PKPixelFormat40bppCMYKAlpha, 8},
      {"cmyka80", &GUID_PKPixelFormat80bppCMYKAlpha, 16},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = dir / (std::string(c.Name) + ".wdp");
    WriteHdPhoto(file, *c.Format);
    ExpectReadAs24BitRgb(file, kWidth, kHeight, SamplesOfInks(file, c.Depth, px24RGB), 0);
  }
}

// YCbCr pictures (4:4:4, 4:2:2, 4:2:0) read as ImageMagick converts the
// same samples, as planes, from YCbCr to sRGB: within the rounding of the
// two conversions and the way each widens the chroma.
TEST(HdPhotoReadTest, YccLayoutsAreReadAsImageMagickConvertsThem) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  constexpr int width = 44;
  constexpr int height = 36;
  struct TYcc {
    const char* Name;
    const PKPixelFormatGUID* Format;
    int Across;  // pixels of a chroma sample
    int Down;
    const char* Sampling;
    int Tolerance;
  } layouts[] = {
      {"ycc444", &GUID_PKPixelFormat24bppYCC444, 1, 1, "4:4:4", 2},
      {"ycc422", &GUID_PKPixelFormat16bppYCC422, 2, 1, "4:2:2", 3},
      {"ycc420", &GUID_PKPixelFormat12bppYCC420, 2, 2, "4:2:0", 3},
  };
  for (const TYcc& c : layouts) {
    SCOPED_TRACE(c.Name);
    // Smooth planes, so that widening the chroma differs little.
    const int chromaWidth = width / c.Across;
    const int chromaHeight = height / c.Down;
    std::string luma;
    std::string blue;
    std::string red;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) luma.push_back(static_cast<char>(20 + 3 * x + 2 * y));
    for (int y = 0; y < chromaHeight; ++y) {
      for (int x = 0; x < chromaWidth; ++x) {
        blue.push_back(static_cast<char>(60 + 2 * x));
        red.push_back(static_cast<char>(200 - 2 * y - x));
      }
    }
    const auto at = [](const std::string& Plane, int Width, int X, int Y) {
      return static_cast<uint8_t>(Plane[static_cast<size_t>(Y * Width + X)]);
    };
    // The codec's layout: Y Cb Cr; Cb Y0 Cr Y1; rows of two lines of Y00 Y01 Y10 Y11 Cb Cr.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; y += c.Down) {
      for (int x = 0; x < width; x += c.Across) {
        const uint8_t cb = at(blue, chromaWidth, x / c.Across, y / c.Down);
        const uint8_t cr = at(red, chromaWidth, x / c.Across, y / c.Down);
        if (c.Down == 2)
          pixels.insert(pixels.end(), {at(luma, width, x, y), at(luma, width, x + 1, y), at(luma, width, x, y + 1),
                                       at(luma, width, x + 1, y + 1), cb, cr});
        else if (c.Across == 2)
          pixels.insert(pixels.end(), {cb, at(luma, width, x, y), cr, at(luma, width, x + 1, y)});
        else
          pixels.insert(pixels.end(), {at(luma, width, x, y), cb, cr});
      }
    }
    const std::filesystem::path file = dir / (std::string(c.Name) + ".wdp");
    EncodeHdPhoto(file, *c.Format, width, height, pixels, pixels.size() / (height / c.Down));
    WriteFileBytes(dir / "planes.yuv", luma + blue + red);
    const std::string oracle =
        ToolBytes(Cat(kConvert, " -size ", std::to_string(width), "x", std::to_string(height),
                      " -depth 8 -sampling-factor ", c.Sampling, " -interlace plane yuv:", Q(dir / "planes.yuv"),
                      " -interlace none -colorspace sRGB -depth 8 rgb:-"));
    ExpectReadAs24BitRgb(file, width, height, oracle, c.Tolerance);
  }
}

// The first directory's entry with that tag: its position in the file.
size_t EntryOffset(const std::string& file, uint16_t tag) {
  const uint32_t directory = folio::LoadLE32(reinterpret_cast<const uint8_t*>(file.data()) + 4);
  const unsigned count = folio::LoadLE16(reinterpret_cast<const uint8_t*>(file.data()) + directory);
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = directory + 2 + 12 * i;
    if (folio::LoadLE16(reinterpret_cast<const uint8_t*>(file.data()) + at) == tag) return at;
  }
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

TEST(HdPhotoReadTest, ResolutionOfTheContainerIsTruncated) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  TTempDir dir;
  std::string file = ReadFileBytes(Encode(MakeSource(dir, "dpi.ppm", "-depth 8"), "dpi.wdp"));
  // The resolution tags hold 32-bit floats in their entries.
  for (const uint16_t tag : {0xBC82, 0xBC83}) {
    const size_t at = EntryOffset(file, tag);
    const float value = tag == 0xBC82 ? 96.7f : 150.2f;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    folio::StoreLE32(reinterpret_cast<uint8_t*>(file.data()) + at + 8, bits);
  }
  TPxMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadHdPhotoStream(stream, bitmap, params, true, progress);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(params.GetDpiX(), 96);
  EXPECT_EQ(params.GetDpiY(), 150);
  // Only the parameters were asked for: the frame is not decoded.
  EXPECT_EQ(params.fWidth, kWidth);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(HdPhotoReadTest, TheReaderOpensOnlyHdPhotoWhileTheCodecIsAvailable) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  TTempDir dir;
  const auto file = Encode(MakeSource(dir, "open.ppm", "-depth 8"), "open.wdp");
  const std::string bytes = ReadFileBytes(file);
  TPxMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));

  TPxWICReader reader;
  EXPECT_EQ(reader.FrameWidth(), 0);
  EXPECT_EQ(reader.DPIX(), DefaultDpiX);
  EXPECT_FALSE(reader.Open(stream, ioPCX));
  EXPECT_EQ(reader.FrameCount(), 0);
  ASSERT_TRUE(reader.Open(U16Path(file), ioHDP));
  EXPECT_EQ(reader.FrameCount(), 1);
  TPxBitmap bitmap;
  bool aborting = false;
  reader.GetFrame(1, bitmap, nullptr, &aborting);  // there is one frame only
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(bitmap.IsEmpty());
  aborting = false;
  reader.GetFrame(0, bitmap, nullptr, &aborting);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(reader.FrameWidth(), kWidth);
  EXPECT_EQ(reader.FrameHeight(), kHeight);
  EXPECT_EQ(bitmap.GetPixelFormat(), px24RGB);  // without parameters: the native layout
  // Another type by file name fails and leaves the open file alone.
  EXPECT_FALSE(reader.Open(U16Path(file), ioPCX));
  EXPECT_EQ(reader.FrameCount(), 1);
  TPxBitmap again;
  reader.GetFrame(0, again, nullptr, &aborting);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(RawSamples(again), RawSamples(bitmap));

  // Without the codec nothing opens and a load fails.
  SetWicAvailableOverride(false);
  TPxWICReader without;
  EXPECT_FALSE(without.IsAvailable());
  EXPECT_FALSE(without.Open(stream, ioHDP));
  TLoaded refused;
  LoadFile(refused, file);
  EXPECT_TRUE(refused.Aborting);
  SetWicAvailableOverride(std::nullopt);
  TLoaded loaded;
  LoadFile(loaded, file);
  EXPECT_FALSE(loaded.Aborting);
}

// What exiftool prints of File with Options, without its last line end.
std::string ExiftoolValue(const std::filesystem::path& File, const std::string& Options) {
  std::string value = MustRun("exiftool " + Options + " " + Q(File));
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The metadata of the frame read, by query path, as exiftool reads them
// from a file it wrote them into; nothing before a frame is read, after the
// file is closed, or for a path that names no entry.
TEST(HdPhotoReadTest, MetadataQueriesAnswerAsExiftoolReads) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  REQUIRE_TOOL("exiftool");
  TTempDir dir;
  const auto file = Encode(MakeSource(dir, "meta.ppm", "-depth 8"), "meta.wdp");
  MustRun(
      "exiftool -q -overwrite_original -IFD0:Software=Folio '-IFD0:Artist=A. Tester' -EXIF:ExposureTime=1/250 "
      "-EXIF:ISO=200 -GPS:GPSLatitude=48.5125 -GPS:GPSLatitudeRef=N " +
      Q(file));
  const auto exiftool = [&](const std::string& Tag) { return ExiftoolValue(file, "-n -s3 -" + Tag); };
  TPxWICReader reader;
  ASSERT_TRUE(reader.Open(U16Path(file), ioHDP));
  EXPECT_TRUE(reader.QueryMetadata("/ifd/{ushort=305}").IsEmpty()) << "no frame read yet";
  TPxBitmap bitmap;
  bool aborting = false;
  reader.GetFrame(0, bitmap, nullptr, &aborting);
  ASSERT_FALSE(aborting);

  const TPxPropVariant software = reader.QueryMetadata("/ifd/{ushort=305}");
  EXPECT_EQ(software.Type, kTiffAscii);
  EXPECT_EQ(software.Text(), exiftool("IFD0:Software"));
  EXPECT_EQ(reader.QueryMetadata("/ifd/{ushort=315}").Text(), exiftool("IFD0:Artist"));
  EXPECT_EQ(std::to_string(reader.QueryMetadata("/ifd/{ushort=48256}").Integer()), exiftool("IFD0:ImageWidth"));
  const TPxPropVariant exposure = reader.QueryMetadata("/ifd/exif/{ushort=33434}");
  EXPECT_EQ(exposure.Type, kTiffRational);
  EXPECT_DOUBLE_EQ(exposure.Rational(), std::stod(exiftool("ExifIFD:ExposureTime")));
  EXPECT_EQ(std::to_string(reader.QueryMetadata("/ifd/{ushort=34665}/{ushort=34855}").Integer()),
            exiftool("ExifIFD:ISO"));
  EXPECT_EQ(reader.QueryMetadata("/ifd/gps/{ushort=1}").Text(), exiftool("GPS:GPSLatitudeRef"));
  const TPxPropVariant latitude = reader.QueryMetadata("/ifd/gps/{ushort=2}");
  ASSERT_EQ(latitude.Count, 3u);
  EXPECT_NEAR(latitude.Rational(0) + latitude.Rational(1) / 60 + latitude.Rational(2) / 3600,
              std::stod(exiftool("GPS:GPSLatitude")), 1e-9);

  for (const char* nothing : {"/ifd/{ushort=700}", "/ifd/exif/{ushort=305}", "/ifd/{ushort=305}/{ushort=1}",
                              "/xmp/dc:title", "/ifd", "ifd/{ushort=305}", "/ifd/{ushort=65536}", "/ifd/{ushort=x}"}) {
    EXPECT_TRUE(reader.QueryMetadata(nothing).IsEmpty()) << nothing;
  }
  reader.Close();
  EXPECT_TRUE(reader.QueryMetadata("/ifd/{ushort=305}").IsEmpty()) << "closed";
}

// XMP values by query path, as exiftool reads them from the packet it wrote,
// in each of its layouts (properties as elements, as attributes, in one
// description); nothing for an array or structure itself, or what is absent.
TEST(HdPhotoReadTest, XmpQueriesAnswerAsExiftoolReads) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  REQUIRE_TOOL("exiftool");
  TTempDir dir;
  const auto source = Encode(MakeSource(dir, "xmp.ppm", "-depth 8"), "xmp.wdp");
  for (const char* layout : {"", "-api Compact=Shorthand", "-api Compact=OneDesc"}) {
    SCOPED_TRACE(layout);
    const std::filesystem::path file = dir / "layout.wdp";
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    MustRun(Cat("exiftool -q -overwrite_original ", layout,
                " '-XMP-dc:Title=\xC3\x89vian & <co>' -XMP-dc:Creator=Ann -XMP-dc:Creator+=Bob ",
                "-XMP-xmp:CreatorTool=Folio -XMP-exif:FlashFired=True -XMP-photoshop:City=Lyon ", Q(file)));
    const auto exiftool = [&](const std::string& Tag) { return ExiftoolValue(file, "-s3 -sep '|' -" + Tag); };
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(U16Path(file), ioHDP));
    TPxBitmap bitmap;
    bool aborting = false;
    reader.GetFrame(0, bitmap, nullptr, &aborting);
    ASSERT_FALSE(aborting);
    const auto text = [&](const char* Query) { return reader.QueryMetadata(Query).Text(); };
    EXPECT_EQ(reader.QueryMetadata("/ifd/xmp/dc:title/x-default").Type, kTiffAscii);
    EXPECT_EQ(text("/ifd/xmp/dc:title/x-default"), exiftool("XMP-dc:Title"));
    EXPECT_EQ(Cat(text("/ifd/xmp/dc:creator/{ulong=0}"), "|", text("/ifd/xmp/dc:creator/{ulong=1}")),
              exiftool("XMP-dc:Creator"));
    EXPECT_EQ(text("/ifd/xmp/xmp:CreatorTool"), exiftool("XMP-xmp:CreatorTool"));
    EXPECT_EQ(text("/ifd/xmp/{wstr=http://ns.adobe.com/xap/1.0/}:CreatorTool"), exiftool("XMP-xmp:CreatorTool"));
    EXPECT_EQ(text("/ifd/xmp/exif:Flash/exif:Fired"), exiftool("XMP-exif:FlashFired"));
    EXPECT_EQ(text("/ifd/xmp/photoshop:City"), exiftool("XMP-photoshop:City"));
    for (const char* nothing :
         {"/ifd/xmp", "/ifd/xmp/dc:title", "/ifd/xmp/dc:creator", "/ifd/xmp/dc:creator/{ulong=2}",
          "/ifd/xmp/dc:title/de-DE", "/ifd/xmp/dc:rights/x-default", "/ifd/xmp/exif:Flash",
          "/ifd/xmp/photoshop:City/x-default", "/ifd/xmp/nowhere:City", "/xmp/dc:title/x-default"}) {
      EXPECT_TRUE(reader.QueryMetadata(nothing).IsEmpty()) << nothing;
    }
  }
}

// What every child process of this program does first while a test asks for
// it: stop until the test lets it go on (naming itself on a pipe), or wait
// for a lock that the test holds, which in the child nobody can release.
enum class TChildStart { kRun, kStop, kWaitForLock };
std::atomic<TChildStart> gChildStart{TChildStart::kRun};
std::atomic<int> gStoppedChildren{-1};  // the pipe's write end
std::mutex gChildLock;

void StartChild() {
  switch (gChildStart.load()) {
    case TChildStart::kStop: {
      const pid_t self = getpid();
      if (write(gStoppedChildren.load(), &self, sizeof self) == sizeof self) raise(SIGSTOP);
      break;
    }
    case TChildStart::kWaitForLock:
      gChildLock.lock();
      break;
    case TChildStart::kRun:
      break;
  }
}

char ProcessState(pid_t Process) {
  std::ifstream in("/proc/" + std::to_string(Process) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
}

// The codec's children are bound by the processor time they spend, not by
// the clock: a sound picture (a 128-bit float one) is read however long its
// children wait, here stopped for longer than any clock limit of theirs
// was, and a child that waits for a lock nobody in it can release is ended
// rather than waited for.
TEST(HdPhotoReadTest, ChildrenAreBoundByWhatTheyDoNotByTheClock) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, StartChild); });
  TTempDir dir;
  // (ImageMagick warns of a tag it writes and answers 1.)
  folio::test::RunCommand(kConvert +
                          " -size 45x37 -seed 5 plasma:fractal -define quantum:format=floating-point -depth 32 " +
                          "-compress none " + Q(dir / "float.tif"));
  const std::filesystem::path file = dir / "float.wdp";
  MustRun("JxrEncApp -i " + Q(dir / "float.tif") + " -o " + Q(file) + " -c 15 >/dev/null");
  TLoaded plain;
  LoadFile(plain, file);
  ASSERT_FALSE(plain.Aborting);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  gStoppedChildren = ends[1];
  std::thread keeper([&] {
    pid_t child = 0;
    while (read(ends[0], &child, sizeof child) == sizeof child) {
      while (ProcessState(child) != 'T' && kill(child, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      kill(child, SIGCONT);
    }
  });
  gChildStart = TChildStart::kStop;
  TLoaded stopped;
  LoadFile(stopped, file);
  gChildStart = TChildStart::kRun;
  close(ends[1]);
  keeper.join();
  close(ends[0]);
  ASSERT_FALSE(stopped.Aborting);
  EXPECT_EQ(RawSamples(*stopped.io.GetPxBitmap()), RawSamples(*plain.io.GetPxBitmap()));

  {
    const std::lock_guard held(gChildLock);
    gChildStart = TChildStart::kWaitForLock;
    TLoaded waiting;
    LoadFile(waiting, file);
    gChildStart = TChildStart::kRun;
    EXPECT_TRUE(waiting.Aborting);
  }
}

TEST(HdPhotoReadTest, DamagedAndHostileFilesAreRefused) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("JxrEncApp");
  TTempDir dir;
  const std::string file = ReadFileBytes(Encode(MakeSource(dir, "bad.ppm", "-depth 8"), "bad.wdp"));
  const std::string alpha = ReadFileBytes(
      Encode(MakeSource(dir, "bad-alpha.tif", "-alpha set -channel A -fx 'i/w' +channel -depth 8"), "bad-alpha.wdp"));
  // Cut anywhere: refused, whether in the header, the directory or a plane.
  for (const std::string* bytes : {&file, &alpha}) {
    for (size_t cut : {size_t{0}, size_t{7}, size_t{20}, size_t{90}, bytes->size() / 2, bytes->size() - 1}) {
      ExpectRefused("cut to " + std::to_string(cut), bytes->substr(0, cut), ioHDP);
    }
  }
  const auto patched = [&](uint16_t tag, int field, uint32_t value) {
    std::string bytes = file;
    folio::StoreLE32(reinterpret_cast<uint8_t*>(bytes.data()) + EntryOffset(file, tag) + field, value);
    return bytes;
  };
  // An image plane past the end, a pixel-format value outside the file, a
  // directory that points into itself as its EXIF directory, a directory
  // past the end.
  ExpectRefused("image past the end", patched(0xBCC1, 8, static_cast<uint32_t>(file.size())), ioHDP);
  ExpectRefused("pixel format outside", patched(0xBC01, 8, 0xFFFFFFF0u), ioHDP);
  {
    // The resolution entry becomes an EXIF pointer to the directory itself.
    std::string cycle = patched(0xBC82, 0, 0x8769);
    const size_t at = EntryOffset(cycle, 0x8769);
    folio::StoreLE16(reinterpret_cast<uint8_t*>(cycle.data()) + at + 2, kTiffLong);
    folio::StoreLE32(reinterpret_cast<uint8_t*>(cycle.data()) + at + 4, 1);
    folio::StoreLE32(reinterpret_cast<uint8_t*>(cycle.data()) + at + 8,
                     folio::LoadLE32(reinterpret_cast<const uint8_t*>(file.data()) + 4));
    ExpectRefused("directory cycle", cycle, ioHDP);
  }
  {
    std::string far = file;
    folio::StoreLE32(reinterpret_cast<uint8_t*>(far.data()) + 4, 0x7FFFFFF0u);
    ExpectRefused("directory past the end", far, ioHDP);
  }
  // Noise in the coded picture: a picture or the abort flag, never a crash.
  const size_t image = folio::LoadLE32(reinterpret_cast<const uint8_t*>(file.data()) + EntryOffset(file, 0xBCC0) + 8);
  for (size_t at = image; at < file.size(); at += 61) {
    std::string noisy = file;
    noisy[at] = static_cast<char>(noisy[at] ^ 0x5A);
    TImageIO io;
    TMemoryStream stream(noisy);
    EXPECT_NO_THROW(io.LoadFromStreamFormat(stream, ioHDP));
    if (!io.GetAborting()) {
      EXPECT_EQ(io.GetPxBitmap()->GetWidth(), kWidth);
    }
  }
  // A picture the memory cannot hold is refused before decoding.
  MustRun(kConvert + " -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " xc:gray50 " +
          Q(dir / "flat.ppm"));
  const std::string flat = ReadFileBytes(Encode(dir / "flat.ppm", "flat.wdp"));
  ASSERT_LT(flat.size(), size_t{kWidth} * kHeight);
  SetAllocationCapForTesting(static_cast<int64_t>(flat.size()));
  ExpectRefused("over the memory cap", flat, ioHDP);
  SetAllocationCapForTesting(-1);
}

}  // namespace
}  // namespace folio::imaging::test
