// Sixteen-bit RGB pictures keep red as red: every way a px48RGB pixel (or a
// 16-bit RGB file read to 24 bits) reaches eight-bit colour, checked against
// ImageMagick's decode of the same file.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/imageproc.h"
#include "imaging/io/pixelutils.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

// Four 8 x 8 blocks: red, green, blue and a colour whose three words (and
// high bytes 200, 100, 40) all differ.
constexpr int kSide = 16;
constexpr int kBlock = 8;
const std::string kBlocks =
    "\\( -size 8x8 xc:'#FFFF00000000' xc:'#0000FFFF0000' +append \\) "
    "\\( -size 8x8 xc:'#00000000FFFF' xc:'#C8A064502850' +append \\) -append -depth 16";

// The centre pixel of each block.
constexpr int kMid = kBlock / 2;
constexpr std::array<std::array<int, 2>, 4> kCentres = {
    {{kMid, kMid}, {kBlock + kMid, kMid}, {kMid, kBlock + kMid}, {kBlock + kMid, kBlock + kMid}}};

struct TFileCase {
  const char* Name;
  const char* Target;  // ImageMagick's output, with its coder and settings
  bool Native;         // read with the native pixel format
  TPxPixelFormat Format;
};

const TFileCase kFiles[] = {
    {"TIFF little-endian, native", "-endian LSB -compress none TIFF:rgb-lsb.tif", true, px48RGB},
    {"TIFF big-endian, native", "-endian MSB -compress none TIFF:rgb-msb.tif", true, px48RGB},
    {"TIFF deflate, native", "-endian LSB -compress zip TIFF:rgb-zip.tif", true, px48RGB},
    {"PPM maxval 65535, native", "PPM:rgb.ppm", true, px48RGB},
    {"TIFF little-endian, 24-bit", "-endian LSB -compress none TIFF:rgb-lsb24.tif", false, px24RGB},
    {"TIFF big-endian, 24-bit", "-endian MSB -compress none TIFF:rgb-msb24.tif", false, px24RGB},
    {"PSD 16-bit, native", "PSD:rgb-native.psd", true, px48RGB},
    {"PSD 16-bit, 24-bit", "PSD:rgb.psd", false, px24RGB},
    {"PNG 16-bit", "PNG48:rgb.png", false, px24RGB},
    {"PNG 16-bit, native asked", "PNG48:rgb-native.png", true, px24RGB},
};

std::filesystem::path OutputOf(const folio::test::TTempDir& Dir, const char* Target) {
  const std::string target(Target);
  return Dir / target.substr(target.rfind(':') + 1);
}

// The 16-bit samples of a file as ImageMagick reads them.
TNetpbmImage MagickWords(const std::filesystem::path& File) {
  const folio::test::TRunResult result = folio::test::RunCommand(kConvert + " " + Q(File) + " -depth 16 pam:-");
  EXPECT_EQ(result.ExitCode, 0) << File;
  return ParseNetpbmImage(result.Output);
}

std::array<unsigned, 3> WordsAt(const TNetpbmImage& Image, int X, int Y) {
  const size_t at = (static_cast<size_t>(Y) * Image.Width + X) * 3;
  if (Image.Raw.size() < at + 3 || Image.Depth != 3) return {};
  return {Image.Raw[at], Image.Raw[at + 1], Image.Raw[at + 2]};
}

std::array<unsigned, 3> Rgb(const TRGB& C) { return {C.r, C.g, C.b}; }

std::array<unsigned, 3> HighBytes(const std::array<unsigned, 3>& Words) {
  return {Words[0] >> 8, Words[1] >> 8, Words[2] >> 8};
}

// The eight-bit colour of a block centre by one path from a loaded bitmap.
struct TPath {
  const char* Name;
  std::function<TRGB(TPxBitmap& Bitmap, int X, int Y)> Colour;
};

TRGB ConvertedTo24(TPxBitmap& Bitmap, int X, int Y) {
  const std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopyOf(Bitmap);
  copy->SetPixelFormat(px24RGB);
  EXPECT_EQ(copy->GetPixelFormat(), px24RGB);
  return copy->GetPixelRGB(X, Y);
}

TRGB Rendered(TPxBitmap& Bitmap, int X, int Y) {
  TPxBitmap dest(kSide, kSide, px24RGB);
  Bitmap.RenderToTPxBitmapEx(dest, 0, 0, kSide, kSide, 0, 0, kSide, kSide, 255, rfNone, pxlNormal);
  return dest.GetPixelRGB(X, Y);
}

// Halved with the filter the page composition fits images with.
TRGB FitLinear(TPxBitmap& Bitmap, int X, int Y) {
  const std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopyOf(Bitmap);
  TPxBitmap fitted;
  const std::unique_ptr<TImageProc> proc = TImageProc::CreateFromBitmap(copy.get());
  EXPECT_TRUE(proc->ResampleTo(fitted, kSide / 2, kSide / 2, rfFastLinear));
  return fitted.PixelAsRGB(X / 2, Y / 2);
}

TRGB FitBilinear(TPxBitmap& Bitmap, int X, int Y) {
  const std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopyOf(Bitmap);
  TPxBitmap fitted;
  const std::unique_ptr<TImageProc> proc = TImageProc::CreateFromBitmap(copy.get());
  EXPECT_TRUE(proc->ResampleTo(fitted, kSide / 2, kSide / 2, rfBilinear));
  EXPECT_EQ(fitted.GetPixelFormat(), Bitmap.GetPixelFormat());
  return fitted.PixelAsRGB(X / 2, Y / 2);
}

const TPath kPaths[] = {
    {"PixelAsRGB", [](TPxBitmap& b, int x, int y) { return b.PixelAsRGB(x, y); }},
    {"conversion to px24RGB", ConvertedTo24},
    {"row rendering", Rendered},
    {"fast linear fit", FitLinear},
    {"bilinear fit", FitBilinear},
};

TEST(Rgb48Colours, EveryPathToEightBitsKeepsRedGreenAndBlueApart) {
  REQUIRE_TOOL(kConvert);
  const folio::test::TTempDir dir;
  std::string script = "cd " + Q(dir.Path());
  for (const TFileCase& file : kFiles) script += " && " + kConvert + " " + kBlocks + " " + file.Target;
  MustRun(script);
  for (const TFileCase& file : kFiles) {
    SCOPED_TRACE(file.Name);
    const std::filesystem::path path = OutputOf(dir, file.Target);
    const TNetpbmImage expected = MagickWords(path);
    ASSERT_EQ(expected.Width, kSide);
    ASSERT_EQ(expected.MaxVal, 65535u);
    const TLoad load = LoadFile(path, [&](TImageIO& io) { io.SetNativePixelFormat(file.Native); });
    ASSERT_FALSE(load.Aborting());
    TPxBitmap& bitmap = load.Bitmap();
    ASSERT_EQ(bitmap.GetPixelFormat(), file.Format);
    for (const auto& [x, y] : kCentres) {
      const std::array<unsigned, 3> words = WordsAt(expected, x, y);
      if (file.Format == px48RGB) {
        const TRGB48 stored = bitmap.GetPixelRGB48(x, y);
        EXPECT_EQ((std::array<unsigned, 3>{stored.r, stored.g, stored.b}), words)
            << "GetPixelRGB48 at " << x << "," << y;
      }
      for (const TPath& route : kPaths) {
        EXPECT_EQ(Rgb(route.Colour(bitmap, x, y)), HighBytes(words)) << route.Name << " at " << x << "," << y;
      }
    }
  }
}

// What leaves the program from a px48RGB picture: the JPEG of a PDF page.
TEST(Rgb48Colours, PageJpegKeepsRedGreenAndBlueApart) {
  REQUIRE_TOOL(kConvert);
  const folio::test::TTempDir dir;
  const std::filesystem::path source = dir / "rgb.tif";
  MustRun(kConvert + " " + kBlocks + " -compress none " + Q(source));
  const TNetpbmImage expected = MagickWords(source);
  const TLoad load = LoadFile(source, [](TImageIO& io) { io.SetNativePixelFormat(true); });
  ASSERT_FALSE(load.Aborting());
  ASSERT_EQ(load.Bitmap().GetPixelFormat(), px48RGB);

  // The JPEG as the page composition makes it: near the colours, each
  // channel within the loss of the encoding.
  const std::filesystem::path jpeg = dir / "page.jpg";
  {
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(load.Bitmap());
    io->Params().fJPEG_Quality = 95;
    TMemoryStream stream;
    io->SaveToStreamJpeg(stream);
    ASSERT_FALSE(io->GetAborting());
    folio::test::WriteFileBytes(jpeg, stream.TakeDataString());
  }
  const TSamples decoded = MagickSamples(jpeg);
  ASSERT_EQ(decoded.Width, kSide);
  for (const auto& [x, y] : kCentres) {
    const std::array<unsigned, 3> want = HighBytes(WordsAt(expected, x, y));
    const std::array<uint8_t, 4> got = decoded.Rgba(x, y);
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(static_cast<int>(got[c]) - static_cast<int>(want[c])), 12)
          << "JPEG channel " << c << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace folio::imaging::test
