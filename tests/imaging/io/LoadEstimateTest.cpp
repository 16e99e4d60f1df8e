// Each reader's header read says what loading the picture holds, so that a
// run lets pictures in by it: for every format and the variants whose paths
// differ, the estimate is at least what the load's allowance held at its
// peak, and no more than a little over it; and for the readers that weigh
// what their libraries and bookkeeping hold too, at least what the whole
// process's heap held for the header read and the load.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/LibraryHeap.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

struct TEstimateCase {
  const char* File;  // made by the script below
  int Frame = 0;     // of an animation
  // How far over the peak the estimate may be, as a share of the peak (and
  // 4 KiB, a few rows of these small pictures).
  double Over = 1.0 / 16;
  // The frame is loaded after the one before it, which left its
  // animation's canvas for it.
  bool AfterFrameBefore = false;
};

// The pictures, 97 x 61 (odd sizes: rows are padded), from a photo-like
// source and its gray and alpha versions; an animation on a larger screen,
// where a byte a pixel shows beside the slack.
std::string FixtureScript(const std::filesystem::path& Script) {
  return Cat(
      "set -e\n"
      "convert -size 97x61 -seed 5 plasma:fractal -depth 8 photo.ppm\n"
      "convert photo.ppm -colorspace gray gray.pgm\n"
      "convert photo.ppm -alpha set -channel A -fx 'i/w' +channel photo.pam\n"
      "convert photo.ppm PNG24:rgb.png\n"
      // An icon: what its read holds beside libpng's is most of its weight.
      "convert photo.pam -resize 8x8! PNG32:icon.png\n"
      "convert photo.pam -interlace PNG PNG32:rgba-interlaced.png\n"
      "pnmquant 2 photo.ppm 2>/dev/null | pnmtopng -interlace > palette1-interlaced.png\n"
      "convert gray.pgm -depth 16 PNG48:gray16.png 2>/dev/null || convert gray.pgm -depth 16 gray16.png\n"
      "cjpeg -outfile baseline.jpg photo.ppm\n"
      "cjpeg -progressive -outfile progressive.jpg photo.ppm\n"
      "cjpeg -grayscale -outfile gray.jpg photo.ppm\n"
      "cjpeg -sample 2x2 -restart 1 -outfile restart420.jpg photo.ppm\n"
      "convert photo.ppm -resize 400x30! wide.ppm && cjpeg -sample 1x1 -outfile wide-444.jpg wide.ppm\n"
      // Camera-like JPEGs: their EXIF block holds a thumbnail larger than
      // these pictures, which their loads do not decode.
      "convert photo.ppm -resize 160x120! thumb.ppm && cjpeg -outfile thumb.jpg thumb.ppm\n"
      "cp baseline.jpg camera.jpg && convert photo.ppm -colorspace cmyk cmyk-camera.jpg\n"
      "exiftool -q -overwrite_original -Make=Folio -Model=Bench -Orientation#=6 '-ThumbnailImage<=thumb.jpg' "
      "camera.jpg cmyk-camera.jpg\n"
      "convert photo.ppm -compress lzw -define tiff:rows-per-strip=7 strips.tif\n"
      "convert photo.ppm -compress zip -define tiff:tile-geometry=32x32 tiles.tif\n"
      "convert photo.pam -compress lzw rgba.tif\n"
      "convert photo.ppm -compress jpeg -define tiff:rows-per-strip=16 jpeg.tif\n"
      "convert photo.ppm -depth 16 -compress none -define tiff:rows-per-strip=61 one-strip16.tif\n"
      "convert photo.ppm -compress zip -interlace plane planes.tif\n"
      "convert gray.pgm -monochrome -compress group4 g4.tif\n"
      "convert gray.pgm -resize 1600x1000! -monochrome -compress group4 g4-page.tif\n"
      // A page whose description is far larger than its pixels.
      "head -c 200000 /dev/zero | tr '\\0' d > description.txt && cp strips.tif described.tif && "
      "tiffset -sf 270 description.txt described.tif\n"
      "convert photo.ppm -transparent black -fuzz 30% -colors 200 transparent.gif\n"
      "convert photo.ppm -colors 256 -interlace GIF interlaced.gif && gifsicle interlaced.gif -o recoded.gif\n"
      "convert gray.pgm -monochrome bw.gif\n"
      // GIFs whose read holds little beside its base, and an animation
      // whose first frame names a transparent colour none of its pixels has
      // (gifsicle adds the colour to the table).
      "convert photo.ppm -resize 1x1! tiny.gif && convert photo.ppm -resize 16x16! -colors 16 small.gif\n"
      "convert -delay 10 \\( photo.ppm -resize 300x200! \\) \\( photo.ppm -resize 150x100! \\) -loop 0 -colors 100 "
      "opaque.gif && gifsicle -t 127 opaque.gif -o unmasked.gif\n"
      // A small icon.
      "convert photo.pam -resize 16x16! -define icon:auto-resize=16 small.ico\n"
      "convert -delay 10 \\( photo.ppm -resize 300x200! \\) \\( photo.ppm -resize 150x100! \\) \\( photo.ppm -resize "
      "100x60! \\) -loop 0 -colors 64 animated.gif\n"
      "convert photo.ppm BMP3:rgb.bmp\n"
      "convert photo.ppm -colors 200 -compress rle BMP3:rle8.bmp\n"
      "convert photo.pam BMP:rgba.bmp\n"
      "convert photo.pam -compress rle rgba.tga\n"
      "convert photo.ppm rgb.pcx\n"
      "convert photo.ppm -depth 16 rgb16.ppm\n"
      "convert gray.pgm -monochrome bilevel.pbm\n"
      "convert photo.pam -define icon:auto-resize=48 bmp.ico\n"
      "convert photo.ppm -resize 256x256! -define icon:auto-resize=256 png.ico\n"
      "convert photo.ppm flat.psd\n"
      "convert photo.ppm \\( photo.pam -resize 50% \\) -depth 8 layers.psd\n"
      "convert photo.ppm -depth 16 rgb16.psd\n"
      "gdcmimg -i gray.pgm -o gray.dcm\n"
      "opj_compress -i photo.ppm -o photo.jp2 -r 20 >/dev/null\n"
      "opj_compress -i gray.pgm -o tiles.j2k -t 32,32 -b 8,8 >/dev/null\n"
      "convert photo.ppm -compress none rgb.tif && JxrEncApp -i rgb.tif -o rgb.wdp -q 0.9 >/dev/null\n"
      "convert photo.ppm -define quantum:format=floating-point -depth 32 -compress none float.tif 2>/dev/null || "
      "true\n"
      "JxrEncApp -i float.tif -o float.wdp -c 15 >/dev/null\n"
      "python3 ",
      ShellQuote(Script.string()), " camera.nef 98 62\n");
}

class LoadEstimate : public ::testing::TestWithParam<TEstimateCase> {
protected:
  static void RequireFixtureTools() {
    for (const char* tool : {"convert", "cjpeg", "pnmquant", "gdcmimg", "opj_compress", "JxrEncApp", "python3",
                             "exiftool", "gifsicle", "tiffset"})
      REQUIRE_TOOL(tool);
  }
  static void SetUpTestSuite() {
    Dir = std::make_unique<TTempDir>();
    const std::filesystem::path script = folio::test::SourceDir() / "tests/imaging/codecs/make_dng.py";
    folio::test::WriteFileBytes(*Dir / "make.sh", FixtureScript(script));
    const folio::test::TRunResult made = RunCommand(Cat("cd ", ShellQuote(Dir->Path().string()), " && sh make.sh"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  static void TearDownTestSuite() { Dir.reset(); }
  static std::unique_ptr<TTempDir> Dir;
};
std::unique_ptr<TTempDir> LoadEstimate::Dir;

TEST_P(LoadEstimate, TheHeaderSaysWhatTheLoadHolds) {
  RequireFixtureTools();
  const TEstimateCase& c = GetParam();
  const std::u16string file = (*Dir / c.File).u16string();
  const int type = DetectFileType(file, false);
  ASSERT_NE(type, ioUnknown);

  TPxBitmap bitmap;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
  io->Params().SetImageIndex(c.Frame);
  io->ParamsFromFileFormat(file, type);
  ASSERT_FALSE(io->GetAborting());
  const int64_t estimate = io->Params().fLoadBytes;
  const TPxPixelFormat format = io->Params().fLoadPixelFormat;

  if (c.AfterFrameBefore) {
    io->Params().SetImageIndex(c.Frame - 1);
    io->LoadFromFileFormat(file, type);
    ASSERT_FALSE(io->GetAborting());
  }
  const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
  {
    const TLoadAllowanceScope scope(allowance);
    io->Params().SetImageIndex(c.Frame);
    io->LoadFromFileFormat(file, type);
  }
  ASSERT_FALSE(io->GetAborting());
  EXPECT_EQ(bitmap.GetPixelFormat(), format);
  const int64_t peak = allowance->Peak();
  EXPECT_GE(estimate, peak);
  EXPECT_LE(estimate, peak + static_cast<int64_t>(static_cast<double>(peak) * c.Over) + 4096);
}

// The weight beside what the heap really holds: every block the process
// allocates while the header is read and the frame loaded, the readers'
// libraries, streams, tables and the image component included, counted at
// the size the allocator gives it.
class HeapWeight : public LoadEstimate {};

TEST_P(HeapWeight, IsNeverUnderWhatTheReadHolds) {
#ifdef FOLIO_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator is the program's own: no table of imports to count it through";
#endif
  RequireFixtureTools();
  const TEstimateCase& c = GetParam();
  const std::u16string file = (*Dir / c.File).u16string();
  const int type = DetectFileType(file, false);
  ASSERT_NE(type, ioUnknown);
  int64_t estimate = 0;
  int64_t held = 0;
  // The CMYK transforms and the machine's memory, read from its files by
  // the process's first read and first bitmap, are no picture's.
  LoadBuiltInCmykProfile();
  PhysicalMemoryCap();
  { const TPxBitmap first; }
  {
    const folio::test::TLibraryHeapWatch watch;
    ASSERT_TRUE(watch.Watching()) << watch.Problem();
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
    io->Params().SetImageIndex(c.Frame);
    io->ParamsFromFileFormat(file, type);
    ASSERT_FALSE(io->GetAborting());
    estimate = io->Params().fLoadBytes;
    io->LoadFromFileFormat(file, type);
    ASSERT_FALSE(io->GetAborting());
    held = watch.Peak();
  }
  EXPECT_GE(estimate, held);
  EXPECT_LE(estimate, held + held / 5) << estimate << " weighed, " << held << " held";
}

void PrintTo(const TEstimateCase& c, std::ostream* os) { *os << c.File << "@" << c.Frame; }

INSTANTIATE_TEST_SUITE_P(
    Readers, HeapWeight,
    ::testing::Values(TEstimateCase{"transparent.gif"}, TEstimateCase{"interlaced.gif"}, TEstimateCase{"recoded.gif"},
                      TEstimateCase{"bw.gif"}, TEstimateCase{"tiny.gif"}, TEstimateCase{"small.gif"},
                      TEstimateCase{"animated.gif", 0}, TEstimateCase{"animated.gif", 1},
                      TEstimateCase{"unmasked.gif", 0}, TEstimateCase{"rgb.bmp"}, TEstimateCase{"rle8.bmp"},
                      TEstimateCase{"small.ico"}, TEstimateCase{"gray.dcm"}, TEstimateCase{"baseline.jpg"},
                      TEstimateCase{"progressive.jpg"}, TEstimateCase{"gray.jpg"}, TEstimateCase{"restart420.jpg"},
                      TEstimateCase{"wide-444.jpg"}, TEstimateCase{"camera.jpg"}, TEstimateCase{"cmyk-camera.jpg"},
                      TEstimateCase{"rgb.png"}, TEstimateCase{"rgba-interlaced.png"},
                      TEstimateCase{"palette1-interlaced.png"}, TEstimateCase{"gray16.png"}, TEstimateCase{"icon.png"},
                      TEstimateCase{"strips.tif"}, TEstimateCase{"tiles.tif"}, TEstimateCase{"rgba.tif"},
                      TEstimateCase{"jpeg.tif"}, TEstimateCase{"planes.tif"}, TEstimateCase{"g4-page.tif"},
                      TEstimateCase{"described.tif"}, TEstimateCase{"rgba.tga"}, TEstimateCase{"rgb.pcx"},
                      TEstimateCase{"rgb16.ppm"}, TEstimateCase{"bilevel.pbm"}, TEstimateCase{"bmp.ico"},
                      TEstimateCase{"flat.psd"}, TEstimateCase{"layers.psd"}, TEstimateCase{"photo.jp2"},
                      TEstimateCase{"tiles.j2k"}));

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadEstimate,
    ::testing::Values(
        TEstimateCase{"rgb.png"}, TEstimateCase{"rgba-interlaced.png"}, TEstimateCase{"palette1-interlaced.png"},
        TEstimateCase{"gray16.png"}, TEstimateCase{"baseline.jpg"}, TEstimateCase{"progressive.jpg"},
        TEstimateCase{"camera.jpg"}, TEstimateCase{"cmyk-camera.jpg"}, TEstimateCase{"strips.tif"},
        TEstimateCase{"tiles.tif"}, TEstimateCase{"rgba.tif"}, TEstimateCase{"jpeg.tif"},
        TEstimateCase{"one-strip16.tif"}, TEstimateCase{"planes.tif"}, TEstimateCase{"g4.tif"},
        TEstimateCase{"transparent.gif"}, TEstimateCase{"animated.gif", 0}, TEstimateCase{"animated.gif", 1},
        TEstimateCase{"animated.gif", 2, 1.0 / 16, true}, TEstimateCase{"rgb.bmp"}, TEstimateCase{"rle8.bmp"},
        TEstimateCase{"rgba.bmp"}, TEstimateCase{"rgba.tga"}, TEstimateCase{"rgb.pcx"}, TEstimateCase{"rgb16.ppm"},
        TEstimateCase{"bilevel.pbm"}, TEstimateCase{"bmp.ico"}, TEstimateCase{"png.ico"}, TEstimateCase{"flat.psd"},
        TEstimateCase{"layers.psd"}, TEstimateCase{"rgb16.psd"}, TEstimateCase{"gray.dcm"}, TEstimateCase{"photo.jp2"},
        TEstimateCase{"tiles.j2k"}, TEstimateCase{"rgb.wdp"}, TEstimateCase{"float.wdp"}, TEstimateCase{"camera.nef"}));

}  // namespace
}  // namespace folio::imaging
