// How the image layer's files are planned for a run: whole, or page by page
// for a multi-page TIFF when splitting is on (counted as tiffinfo counts).
#include <gtest/gtest.h>

#include "app/ImagePipeline.h"
#include "imaging/io/fileformats.h"
#include "pdf/core/TextStrings.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

namespace {

using folio::test::Wide;

int TiffinfoPages(const std::filesystem::path& Path) {
  const std::string info = RunCommand("tiffinfo " + ShellQuote(Path.string()) + " 2>/dev/null").Output;
  int pages = 0;
  for (size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
       at = info.find("TIFF Directory at offset", at + 1))
    ++pages;
  return pages;
}

}  // namespace

TEST(ImagePipeline, FilesArePlannedWholeOrPageByPage) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("tiffinfo");
  TTempDir dir;
  const auto jpeg = dir / "a.jpg";
  const auto single = dir / "one.tif";
  const auto multi = dir / "three.tif";
  ASSERT_EQ(RunCommand(Cat("convert -size 40x30 xc:red ", ShellQuote(jpeg.string()))).ExitCode, 0);
  ASSERT_EQ(RunCommand(Cat("convert -size 40x30 xc:red ", ShellQuote(single.string()))).ExitCode, 0);
  ASSERT_EQ(RunCommand(Cat("convert -size 40x30 xc:red xc:lime xc:blue ", ShellQuote(multi.string()))).ExitCode, 0);
  ASSERT_EQ(TiffinfoPages(multi), 3);
  ASSERT_EQ(TiffinfoPages(single), 1);

  TImageLayerSource source;
  struct TCase {
    std::filesystem::path Path;
    bool Split;
    int Type;
    TFrameEntry Entry;
    int Frames;
  };
  const TCase cases[] = {
      {jpeg, true, folio::imaging::ioJPEG, TFrameEntry::Whole, 1},
      {single, true, folio::imaging::ioTIFF, TFrameEntry::Whole, 1},
      {multi, true, folio::imaging::ioTIFF, TFrameEntry::TiffPages, 3},
      {multi, false, folio::imaging::ioTIFF, TFrameEntry::Whole, 1},
      {dir / "missing.tif", true, 0, TFrameEntry::Whole, 1},
  };
  for (const TCase& c : cases) {
    const TFilePlan plan = source.Plan(Wide(c.Path), c.Split);
    EXPECT_EQ(plan.FileType, c.Type) << c.Path;
    EXPECT_EQ(plan.Entry, c.Entry) << c.Path;
    EXPECT_EQ(plan.Frames, c.Frames) << c.Path;
  }

  // A file that cannot be read leaves the bitmap empty and says why.
  folio::imaging::TPxBitmap bitmap;
  std::string error;
  EXPECT_FALSE(source.LoadFrame(Wide(dir / "missing.jpg"), TFilePlan{}, 0, bitmap, error));
  EXPECT_EQ(error, "the file cannot be read as an image");
  EXPECT_TRUE(source.LoadFrame(Wide(jpeg), TFilePlan{}, 0, bitmap, error));
  EXPECT_EQ(bitmap.GetWidth(), 40);
  EXPECT_EQ(bitmap.GetHeight(), 30);
}

// GIF frames are split when the file is an animation (it starts with the
// looping extension) of more than one frame, as gifsicle --info counts them.
TEST(ImagePipeline, AnimatedGifsArePlannedFrameByFrame) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("gifsicle");
  TTempDir dir;
  const auto animated = dir / "animated.gif";
  const auto still = dir / "still.gif";
  const auto oneFrame = dir / "one.gif";
  ASSERT_EQ(
      RunCommand(Cat("convert -size 8x6 xc:red xc:lime xc:blue ", ShellQuote(still.string()),
                     " && gifsicle --loopcount=0 ", ShellQuote(still.string()), " -o ", ShellQuote(animated.string()),
                     " && convert -size 8x6 xc:red ", ShellQuote(oneFrame.string()), " && gifsicle -b --loopcount=0 ",
                     ShellQuote(oneFrame.string())))
          .ExitCode,
      0);
  ASSERT_NE(RunCommand("gifsicle --info " + ShellQuote(animated.string())).Output.find("3 images"), std::string::npos);
  ASSERT_NE(RunCommand("gifsicle --info " + ShellQuote(oneFrame.string())).Output.find("loop forever"),
            std::string::npos);

  TImageLayerSource source;
  struct TCase {
    std::filesystem::path Path;
    bool Split;
    TFrameEntry Entry;
    int Frames;
  };
  const TCase cases[] = {
      {animated, true, TFrameEntry::GifFrames, 3},
      {animated, false, TFrameEntry::Whole, 1},
      {still, true, TFrameEntry::Whole, 1},     // several frames without the looping extension
      {oneFrame, true, TFrameEntry::Whole, 1},  // an animation of one frame is one image
  };
  for (const TCase& c : cases) {
    const TFilePlan plan = source.Plan(Wide(c.Path), c.Split);
    EXPECT_EQ(plan.FileType, folio::imaging::ioGIF) << c.Path;
    EXPECT_EQ(plan.Entry, c.Entry) << c.Path;
    EXPECT_EQ(plan.Frames, c.Frames) << c.Path;
  }
  // Each frame loads as the animation shows it.
  const TFilePlan plan = source.Plan(Wide(animated), true);
  folio::imaging::TPxBitmap bitmap;
  std::string error;
  ASSERT_TRUE(source.LoadFrame(Wide(animated), plan, 2, bitmap, error)) << error;
  EXPECT_EQ(bitmap.PixelAsRGB(3, 3), (folio::imaging::TRGB{255, 0, 0}));  // blue, stored blue first
  ASSERT_TRUE(source.LoadFrame(Wide(oneFrame), source.Plan(Wide(oneFrame), true), 0, bitmap, error)) << error;
  EXPECT_EQ(bitmap.PixelAsRGB(3, 3), (folio::imaging::TRGB{0, 0, 255}));
}
