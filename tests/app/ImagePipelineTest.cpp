// How the image layer's files are planned for a run: whole, or page by page
// for a multi-page TIFF when splitting is on (counted as tiffinfo counts);
// what each frame will take, and the memory budget that lets frames in.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "app/ImagePipeline.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imagingstart.h"
#include "metafile/EmfWriter.h"
#include "pdf/core/TextStrings.h"
#include "platform/SystemInfo.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::metafile::TEmfWriter;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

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

  // A file that cannot be read leaves the bitmap empty and says why: the
  // system's reason for a missing one, the image layer's refusal for content.
  folio::imaging::TPxBitmap bitmap;
  std::string error;
  EXPECT_FALSE(source.LoadFrame(Wide(dir / "missing.jpg"), TFilePlan{}, 0, bitmap, error));
  EXPECT_EQ(error, std::strerror(ENOENT));
  WriteFileBytes(dir / "text.jpg", "no picture\n");
  EXPECT_FALSE(source.LoadFrame(Wide(dir / "text.jpg"), TFilePlan{}, 0, bitmap, error));
  EXPECT_EQ(error, "the file cannot be read as an image");
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_TRUE(source.LoadFrame(Wide(jpeg), TFilePlan{}, 0, bitmap, error));
  EXPECT_EQ(bitmap.GetWidth(), 40);
  EXPECT_EQ(bitmap.GetHeight(), 30);
}

// A file is split into every frame it holds, however many: a TIFF of
// 100,001 pages (each failing here, which costs no decode) gives 100,001.
TEST(ImagePipeline, EveryFrameOfAFileIsTaken) {
  constexpr int kFrames = 100001;
  folio::test::TFakeImageSource source;
  ConversionSettings s;
  s.ImagePaths = {u"pages.tif"};
  folio::test::TFakeImageSource::TPicture pages;
  pages.Entry = TFrameEntry::TiffPages;
  pages.Frames = kFrames;
  pages.Fails = true;
  source.Add(s.ImagePaths[0], pages);
  TImagePreparer preparer(source, s, 1);
  const TPreparedFile file = preparer.Take(0);
  EXPECT_TRUE(file.Done);
  EXPECT_EQ(file.Plan.Frames, kFrames);
  EXPECT_EQ(file.Problems.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(source.Loads(), kFrames);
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

// A load asked to stop ends at its reader's next progress report, as
// failed: a TIFF page, a frame of an animation drawn on its screen, a PNG.
TEST(ImagePipeline, ALoadAskedToStopEndsAsFailed) {
  for (const char* tool : {"convert", "gifsicle"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const auto tiff = dir / "pages.tif", gif = dir / "frames.gif", png = dir / "a.png";
  ASSERT_EQ(RunCommand(Cat("convert -size 300x200 xc:red xc:lime ", ShellQuote(tiff.string()),
                           " && convert -size 300x200 xc:red xc:lime xc:blue gif:- | gifsicle --loopcount=0 -o ",
                           ShellQuote(gif.string()), " && convert -size 300x200 gradient:red-blue ",
                           ShellQuote(png.string())))
                .ExitCode,
            0);
  std::atomic<bool> stop = false;
  TImageLayerSource source(&stop);
  for (const auto& file : {tiff, gif, png}) {
    SCOPED_TRACE(file.filename().string());
    const TFilePlan plan = source.Plan(Wide(file), true);
    const int frame = plan.Frames - 1;
    folio::imaging::TPxBitmap bitmap;
    std::string error;
    stop = false;
    EXPECT_TRUE(source.LoadFrame(Wide(file), plan, frame, bitmap, error)) << error;
    stop = true;
    folio::imaging::TPxBitmap stopped;
    EXPECT_FALSE(source.LoadFrame(Wide(file), plan, frame, stopped, error));
    EXPECT_FALSE(error.empty());
  }
}

// What a frame will take is read from its header: the size identify gives
// (each page of a TIFF its own), a metafile at the size it is drawn at, and
// nothing for a file that tells nothing.
TEST(ImagePipeline, FrameCostsComeFromTheHeaders) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("identify");
  TTempDir dir;
  const auto jpeg = dir / "a.jpg";
  const auto tiff = dir / "pages.tif";
  const auto png = dir / "b.png";
  ASSERT_EQ(RunCommand(Cat("convert -size 640x480 xc:red ", ShellQuote(jpeg.string()))).ExitCode, 0);
  ASSERT_EQ(RunCommand(Cat("convert -size 40x30 xc:red -size 900x700 xc:lime ", ShellQuote(tiff.string()))).ExitCode,
            0);
  ASSERT_EQ(RunCommand(Cat("convert -size 333x222 xc:blue ", ShellQuote(png.string()))).ExitCode, 0);
  // An EMF whose frame is 3 by 4 metres, 96 pixels an inch: far over the cap.
  TEmfWriter emf;
  const std::vector<uint8_t> wall = emf.Finish({0, 0, 99, 99}, {0, 0, 300000, 400000}, 1);
  WriteFileBytes(dir / "wall.emf", std::string(wall.begin(), wall.end()));
  WriteFileBytes(dir / "text.jpg", "not a picture");

  TImageLayerSource source;
  struct TCase {
    std::filesystem::path Path;
    int Index;
    int64_t Width, Height;  // 0: no cost
  };
  const int cap = folio::imaging::MetafileSizeCap;
  const TCase cases[] = {
      {jpeg, 0, 640, 480},
      {tiff, 0, 40, 30},
      {tiff, 1, 900, 700},
      {png, 0, 333, 222},
      {dir / "wall.emf", 0, cap * 3 / 4, cap},
      {dir / "text.jpg", 0, 0, 0},
      {dir / "missing.jpg", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    const TFilePlan plan = source.Plan(Wide(c.Path), true);
    const std::optional<TFrameCost> cost = source.FrameCost(Wide(c.Path), plan, c.Index);
    if (c.Width == 0) {
      EXPECT_FALSE(cost) << c.Path;
      continue;
    }
    ASSERT_TRUE(cost) << c.Path << " " << c.Index;
    if (c.Path != dir / "wall.emf") {
      const std::string seen = RunCommand(Cat("identify -format '%w %h' ",
                                              ShellQuote(c.Path.string() + "[" + std::to_string(c.Index) + "]")))
                                   .Output;
      EXPECT_EQ(seen, Cat(std::to_string(c.Width), " ", std::to_string(c.Height)));
    }
    EXPECT_EQ(cost->Width, c.Width) << c.Path << " " << c.Index;
    EXPECT_EQ(cost->Height, c.Height) << c.Path << " " << c.Index;
    // At least the loaded picture of 3 bytes a pixel.
    EXPECT_GE(cost->LoadBytes, c.Width * c.Height * 3) << c.Path;
  }
}

namespace {

// Made-up pictures whose loads take a while and note how many pictures, and
// how many of their bytes, are loading at once.
class TOverlapSource : public folio::test::TFakeImageSource {
public:
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override {
    const std::optional<TFrameCost> cost = FrameCost(Path, Plan, Index);
    const int64_t bytes = cost ? cost->LoadBytes : 0;
    {
      std::lock_guard lock(FLock);
      ++FLoading;
      FBytes += bytes;
      MostAtOnce = std::max(MostAtOnce, FLoading);
      MostBytesAtOnce = std::max(MostBytesAtOnce, FBytes);
    }
    // Long enough for the other threads to start theirs when let in.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const bool loaded = TFakeImageSource::LoadFrame(Path, Plan, Index, Bitmap, Error);
    std::lock_guard lock(FLock);
    --FLoading;
    FBytes -= bytes;
    return loaded;
  }

  int MostAtOnce = 0;
  int64_t MostBytesAtOnce = 0;

private:
  std::mutex FLock;
  int FLoading = 0;
  int64_t FBytes = 0;
};

}  // namespace

// The default budget is a quarter of what the process may use, the machine's
// memory or its control group's cap where that is lower, and never below
// 384 MiB; here on a machine of 23 GiB, a small one and under caps, with the
// cgroup files laid out in a folder.
TEST(ImagePipeline, TheDefaultBudgetFollowsTheMachineAndItsControlGroup) {
  constexpr int64_t kMiB = 1 << 20, kGiB = int64_t{1} << 30;
  TTempDir cgroups;
  std::filesystem::create_directories(cgroups / "user/job");
  WriteFileBytes(cgroups / "memory.max", "max\n");
  WriteFileBytes(cgroups / "user/memory.max", "max\n");
  const struct {
    const char* Name;
    int64_t Machine;
    const char* GroupLimit;  // memory.max of the process's group
    int64_t Budget;
  } cases[] = {
      {"23 GiB, no cap", 23 * kGiB, "max", 23 * kGiB / 4},
      {"23 GiB, capped at 4 GiB", 23 * kGiB, "4294967296", kGiB},
      {"23 GiB, capped at 1 GiB", 23 * kGiB, "1073741824", 384 * kMiB},
      {"8 GiB, cap above it", 8 * kGiB, "17179869184", 2 * kGiB},
      {"1 GiB", kGiB, "max", 384 * kMiB},
      {"unknown", 0, "max", 384 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(cgroups / "user/job/memory.max", Cat(c.GroupLimit, "\n"));
    const int64_t usable = folio::PhysicalMemoryTotal(c.Machine, cgroups.Path().string(), "0::/user/job\n");
    EXPECT_EQ(MemoryBudgetFor(usable), c.Budget);
  }
  // This machine and this process, as a run without --memory-budget takes it.
  EXPECT_EQ(DefaultMemoryBudget(), std::max(folio::PhysicalMemoryTotal() / 4, 384 * kMiB));
}

// Frames are let in by what they take: never more at once than the budget
// holds, one of unknown size alone; and every frame still comes, in order.
TEST(ImagePipeline, TheMemoryBudgetBoundsTheFramesInWork) {
  constexpr int64_t kMiB = 1 << 20;
  struct TPictureSpec {
    int Width, Height;
    bool Unknown;
  };
  struct TCase {
    const char* Name;
    std::vector<TPictureSpec> Pictures;
    int64_t Budget;
    int MostAtOnce;
  };
  // A 1000 x 1000 picture takes 2.9 MiB to load and 5.4 MiB to fit into an
  // A4 cell and encode: two fit into 18 MiB, three do not; a 4000 x 3000 one
  // takes 38.4 MiB in all, and only with none of those in 40 MiB.
  const std::vector<TPictureSpec> eight(8, TPictureSpec{1000, 1000, false});
  std::vector<TPictureSpec> mixed = eight;
  mixed.insert(mixed.begin() + 3, TPictureSpec{4000, 3000, false});
  mixed.insert(mixed.begin() + 6, TPictureSpec{4000, 3000, false});
  const TCase cases[] = {
      {"two at a time", eight, 18 * kMiB, 2},
      {"one at a time", eight, 9 * kMiB, 1},
      {"large ones within the budget", mixed, 40 * kMiB, 4},
      {"unknown sizes alone", std::vector<TPictureSpec>(6, TPictureSpec{1000, 1000, true}), 64 * kMiB, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOverlapSource source;
    ConversionSettings s;
    s.PageUnit = uiInch;
    s.PageWidth = 8.27;
    s.PageHeight = 11.69;
    for (size_t i = 0; i < c.Pictures.size(); ++i) {
      const TPictureSpec& p = c.Pictures[i];
      s.ImagePaths.push_back(folio::pdf::UTF8ToWide(Cat("p", std::to_string(i), ".jpg")));
      source.Add(s.ImagePaths.back(), {p.Width, p.Height, TFrameEntry::Whole, 1, 0, false, p.Unknown});
    }
    {
      TImagePreparer preparer(source, s, 4, c.Budget);
      for (size_t i = 0; i < c.Pictures.size(); ++i) {
        const TPreparedFile file = preparer.Take(i);
        ASSERT_EQ(file.Jpegs.size(), 1u) << i;
        int width = 0, height = 0;
        ASSERT_TRUE(folio::test::JpegSize(file.Jpegs[0], width, height));
        // A4's cell is 793.92 pixels wide: the fitted size tells the pictures apart.
        EXPECT_EQ(width, c.Pictures[i].Width == 4000 ? 793 : std::min(c.Pictures[i].Width, 793)) << i;
      }
    }
    EXPECT_EQ(source.Loads(), static_cast<int>(c.Pictures.size()));
    EXPECT_LE(source.MostAtOnce, c.MostAtOnce);
    EXPECT_LE(source.MostBytesAtOnce, c.Budget);
  }
}

// A frame whose load holds more than its header said sets more of the
// budget aside as it goes: where the budget has no room for it, it waits
// until it is the oldest frame in work and no other holds more than there
// was room for, so that frames whose headers say too little are never held
// more than two at once (four threads would hold four); one that holds more
// than the whole budget is left out and named with its header's size and
// what it asked for. The same with one thread and with four.
TEST(ImagePipeline, FramesThatHoldMoreThanTheirHeadersSaidWaitForRoomOrAreLeftOut) {
  constexpr int64_t kMiB = 1 << 20;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(Cat(std::to_string(threads), " threads"));
    folio::test::TFakeImageSource source;
    ConversionSettings s;
    s.PageUnit = uiInch;
    s.PageWidth = 8.27;
    s.PageHeight = 11.69;
    // Headers of 300 x 300 (0.3 MiB, and 5.4 to fit and encode) over loads
    // that hold what 3000 x 3000 would (25.7 MiB); one of 500 x 500 over
    // what 5000 x 5000 would (71.5 MiB).
    for (int i = 0; i < 6; ++i) {
      s.ImagePaths.push_back(folio::pdf::UTF8ToWide(Cat("p", std::to_string(i), ".jpg")));
      folio::test::TFakeImageSource::TPicture picture{i == 3 ? 500 : 300, i == 3 ? 500 : 300};
      picture.HeldScale = 10;
      picture.HoldMilliseconds = 40;
      source.Add(s.ImagePaths.back(), picture);
    }
    TImagePreparer preparer(source, s, threads, 40 * kMiB);
    for (size_t i = 0; i < s.ImagePaths.size(); ++i) {
      SCOPED_TRACE(i);
      const TPreparedFile file = preparer.Take(i);
      EXPECT_TRUE(file.Problems.empty());
      if (i != 3) {
        EXPECT_EQ(file.Jpegs.size(), 1u);
        EXPECT_TRUE(file.Oversized.empty());
        continue;
      }
      EXPECT_TRUE(file.Jpegs.empty());
      ASSERT_EQ(file.Oversized.size(), 1u);
      EXPECT_EQ(file.Oversized[0].Width, 500);
      EXPECT_EQ(file.Oversized[0].Height, 500);
      EXPECT_EQ(file.Oversized[0].LoadBytes, 5000 * 5000 * 3);
    }
    EXPECT_EQ(source.Loads(), 6);
    EXPECT_LE(source.MostHolding(), 2);
  }
}

// A frame whose load does not fit the whole budget is never loaded as it
// is: one whose reader decodes at a fraction of its size (JPEG) is loaded at
// the largest reduction whose pixels still cover its cell (where that does
// not fit, the least that does), and placed as large as the whole picture
// would be; any other, or one that fits at no reduction, is left out with
// its size before anything is loaded. A frame of unknown size is loaded,
// but no further than the budget holds: it is left out with what it asked
// for. The same with one thread and with several.
TEST(ImagePipeline, AFrameLargerThanTheBudgetIsLoadedReducedOrLeftOut) {
  constexpr int64_t kMiB = 1 << 20;
  // 4000 x 4000 takes 45.8 MiB whole, 11.4 at 1/2, 2.9 at 1/4, 0.7 at 1/8;
  // fitted into the A4 cell (793 x 793) and encoded, 5.4 more; scaled to
  // 10% (400 x 400) instead, 1.4 more.
  struct TCase {
    const char* Name;
    bool Reducible, Unknown, AutoFit;
    int64_t Budget;
    int LoadedAt;     // 0: left out before it is loaded
    int PlacedWidth;  // 0: left out
  };
  const TCase cases[] = {
      {"fits whole", true, false, true, 52 * kMiB, 1, 793},
      {"a half fits: a quarter still covers the cell", true, false, true, 18 * kMiB, 4, 793},
      {"at a quarter", true, false, true, 10 * kMiB, 4, 793},
      {"a quarter does not fit: an eighth", true, false, true, 7 * kMiB, 8, 793},
      {"at no reduction", true, false, true, 5 * kMiB, 0, 0},
      {"no reduced decoding", false, false, true, 18 * kMiB, 0, 0},
      {"scaled by a percentage, an eighth covers it", true, false, false, 7 * kMiB, 8, 400},
      {"unknown size, within the budget", false, true, true, 52 * kMiB, 1, 793},
      {"unknown size, beyond the budget", false, true, true, 1 * kMiB, 1, 0},
  };
  for (const int threads : {1, 4}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(Cat(c.Name, ", ", std::to_string(threads), " threads"));
      folio::test::TFakeImageSource source;
      ConversionSettings s;
      s.PageUnit = uiInch;
      s.PageWidth = 8.27;
      s.PageHeight = 11.69;
      s.AutoFit = c.AutoFit;
      s.Scale = 10;
      s.ImagePaths = {u"small.jpg", u"large.jpg"};
      source.Add(u"small.jpg", {100, 80});
      folio::test::TFakeImageSource::TPicture large{4000, 4000};
      large.Reducible = c.Reducible;
      large.SizeUnknown = c.Unknown;
      source.Add(u"large.jpg", large);
      TImagePreparer preparer(source, s, threads, c.Budget);
      EXPECT_EQ(preparer.Take(0).Jpegs.size(), 1u);
      const TPreparedFile file = preparer.Take(1);
      EXPECT_EQ(source.LoadedAt(u"large.jpg"), c.LoadedAt);
      EXPECT_TRUE(file.Problems.empty());
      if (c.LoadedAt > 0 && c.PlacedWidth == 0) {
        // Said with what its load asked for; its header said nothing.
        EXPECT_TRUE(file.Jpegs.empty());
        ASSERT_EQ(file.Oversized.size(), 1u);
        EXPECT_EQ(file.Oversized[0].Width, 0);
        EXPECT_EQ(file.Oversized[0].LoadBytes, 4000 * 4000 * 3);
        EXPECT_EQ(file.Oversized[0].Work, 0);
        continue;
      }
      if (c.LoadedAt == 0) {
        EXPECT_TRUE(file.Jpegs.empty());
        ASSERT_EQ(file.Oversized.size(), 1u);
        EXPECT_EQ(file.Oversized[0].Width, 4000);
        EXPECT_EQ(file.Oversized[0].Height, 4000);
        // With the fitted picture and its JPEG.
        EXPECT_EQ(file.Oversized[0].LoadBytes, 4000 * 4000 * 3 + 793 * 793 * 9);
        continue;
      }
      EXPECT_TRUE(file.Oversized.empty());
      ASSERT_EQ(file.Jpegs.size(), 1u);
      int width = 0, height = 0;
      ASSERT_TRUE(folio::test::JpegSize(file.Jpegs[0], width, height));
      EXPECT_EQ(width, c.PlacedWidth);
      EXPECT_EQ(height, c.PlacedWidth);
    }
  }
}

namespace {

// The image layer, noting how each file was loaded and the size it gave.
class TLoadNotingSource : public TImageLayerSource {
public:
  struct TLoad {
    int Reduction;
    int Width, Height;
  };
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override {
    const bool loaded = TImageLayerSource::LoadFrame(Path, Plan, Index, Bitmap, Error);
    Note(Path, 1, Bitmap);
    return loaded;
  }
  bool LoadFrameReduced(const std::u16string& Path, const TFilePlan& Plan, int Index, int Reduction,
                        folio::imaging::TPxBitmap& Bitmap, std::string& Error) override {
    const bool loaded = TImageLayerSource::LoadFrameReduced(Path, Plan, Index, Reduction, Bitmap, Error);
    Note(Path, Reduction, Bitmap);
    return loaded;
  }
  std::vector<std::pair<std::u16string, TLoad>> Loads;

private:
  void Note(const std::u16string& Path, int Reduction, folio::imaging::TPxBitmap& Bitmap) {
    std::lock_guard lock(FLock);
    Loads.push_back({Path, {Reduction, Bitmap.GetWidth(), Bitmap.GetHeight()}});
  }
  std::mutex FLock;
};

// Pictures that claim more than they hold, beside a sound photo of 640 x 480:
// a JPEG whose frame header says 8000 x 8000 (its data those of the photo),
// the same progressive (whose decoder keeps every coefficient of the claim,
// at any scale), and a PNG of 8000 x 8000 8-bit grey zeros (62 KB; each
// pixel decodes to 3 bytes).
struct TClaimFiles {
  TClaimFiles() {
    for (const char* tool : {"convert", "pgmmake", "pnmtopng"})
      EXPECT_TRUE(folio::test::HaveTool(tool)) << "the tool " << tool << " is not installed; run scripts/setup.sh";
    EXPECT_EQ(
        RunCommand(Cat("convert -size 640x480 plasma:fractal -quality 90 ", ShellQuote(Sound.string()), " && convert ",
                       ShellQuote(Sound.string()), " -interlace JPEG ", ShellQuote((Dir / "progressive.jpg").string()),
                       " && pgmmake 0 8000 8000 | pnmtopng -force > ", ShellQuote(Zeros.string())))
            .ExitCode,
        0);
    const std::string sound = folio::test::ReadFileBytes(Sound);
    WriteFileBytes(Claim, folio::test::WithJpegFrameSize(sound, 8000, 8000));
    WriteFileBytes(ProgressiveClaim,
                   folio::test::WithJpegFrameSize(folio::test::ReadFileBytes(Dir / "progressive.jpg"), 8000, 8000));
    int width = 0, height = 0;
    EXPECT_TRUE(folio::test::JpegSize(folio::test::ReadFileBytes(ProgressiveClaim), width, height));
    EXPECT_EQ(width, 8000);
  }
  TTempDir Dir;
  std::filesystem::path Sound = Dir / "sound.jpg";
  std::filesystem::path Claim = Dir / "claim.jpg";
  std::filesystem::path ProgressiveClaim = Dir / "claim-progressive.jpg";
  std::filesystem::path Zeros = Dir / "zeros.png";
};

}  // namespace

// Under a budget of 12 MiB: the JPEG claiming 8000 x 8000 is decoded at an
// eighth (1000 x 1000, as the library makes it; a quarter would hold 12 MB
// alone) and placed as large as the whole picture would be, with the
// reader's warning for the data it lacks; the progressive one and the PNG
// are left out with their sizes before anything decodes them; the sound
// photo is placed as without a budget, byte for byte.
TEST(ImagePipeline, TheImageLayersClaimsAreWeighedBeforeAnyDecode) {
  constexpr int64_t kMiB = 1 << 20;
  TClaimFiles files;
  ConversionSettings s;
  s.PageUnit = uiInch;
  s.PageWidth = 8.27;
  s.PageHeight = 11.69;
  s.ImagePaths = {Wide(files.Claim), Wide(files.ProgressiveClaim), Wide(files.Zeros), Wide(files.Sound)};
  std::string soundWithout;
  {
    TImageLayerSource layer;
    TImagePreparer unbounded(layer, s, 1, kNoMemoryBudget);
    const TPreparedFile file = unbounded.Take(3);
    ASSERT_EQ(file.Jpegs.size(), 1u);
    soundWithout = file.Jpegs[0];
  }
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(Cat(std::to_string(threads), " threads"));
    TLoadNotingSource source;
    TImagePreparer preparer(source, s, threads, 12 * kMiB);
    const TPreparedFile claim = preparer.Take(0);
    ASSERT_EQ(claim.Jpegs.size(), 1u);
    int width = 0, height = 0;
    ASSERT_TRUE(folio::test::JpegSize(claim.Jpegs[0], width, height));
    EXPECT_EQ(width, 793);
    EXPECT_EQ(height, 793);
    ASSERT_EQ(claim.Warnings.size(), 1u);
    EXPECT_NE(claim.Warnings[0].find("premature end of data"), std::string::npos) << claim.Warnings[0];
    for (const size_t left : {size_t{1}, size_t{2}}) {
      const TPreparedFile file = preparer.Take(left);
      EXPECT_TRUE(file.Jpegs.empty());
      EXPECT_TRUE(file.Problems.empty());
      ASSERT_EQ(file.Oversized.size(), 1u);
      EXPECT_EQ(file.Oversized[0].Width, 8000);
      EXPECT_EQ(file.Oversized[0].Height, 8000);
      EXPECT_GT(file.Oversized[0].LoadBytes, 8000 * 8000 * 3);
    }
    const TPreparedFile sound = preparer.Take(3);
    ASSERT_EQ(sound.Jpegs.size(), 1u);
    EXPECT_TRUE(sound.Jpegs[0] == soundWithout);
    // What was decoded, and at what size: nothing of the two left out.
    std::map<std::u16string, TLoadNotingSource::TLoad> loads(source.Loads.begin(), source.Loads.end());
    EXPECT_EQ(source.Loads.size(), 2u);
    ASSERT_EQ(loads.count(Wide(files.Claim)), 1u);
    EXPECT_EQ(loads[Wide(files.Claim)].Reduction, 8);
    EXPECT_EQ(loads[Wide(files.Claim)].Width, 1000);
    EXPECT_EQ(loads[Wide(files.Claim)].Height, 1000);
    ASSERT_EQ(loads.count(Wide(files.Sound)), 1u);
    EXPECT_EQ(loads[Wide(files.Sound)].Reduction, 1);
  }
}

// The list's pictures are planned from their headers: a JPEG is decoded at
// the reduction that still covers the thumbnail, never whole when it is
// large; any other picture whole when its load stays within the limit, else
// not at all; a file whose header tells nothing, not at all.
TEST(ImagePipeline, PreviewsDecodeNoLargePictureWhole) {
  constexpr int64_t kMiB = 1 << 20;
  TClaimFiles files;
  const auto png = files.Dir / "small.png";
  ASSERT_EQ(RunCommand(Cat("convert -size 333x222 xc:blue ", ShellQuote(png.string()))).ExitCode, 0);
  WriteFileBytes(files.Dir / "text.jpg", "not a picture");
  struct TCase {
    std::filesystem::path Path;
    int64_t Width, Height;
    int Reduction;
    int DecodedWidth, DecodedHeight;
  };
  const TCase cases[] = {
      {files.Claim, 8000, 8000, 8, 1000, 1000},  // 96 x 96 of 8000 x 8000
      {files.Sound, 640, 480, 4, 160, 120},      // 96 x 72: an eighth (80 x 60) is too small
      {files.ProgressiveClaim, 8000, 8000, 0, 0, 0}, {files.Zeros, 8000, 8000, 0, 0, 0}, {png, 333, 222, 1, 333, 222},
      {files.Dir / "text.jpg", -1, -1, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.filename().string());
    const TPreview preview = PlanPreview(Wide(c.Path), 96, 64 * kMiB);
    EXPECT_EQ(preview.Width, c.Width);
    EXPECT_EQ(preview.Height, c.Height);
    EXPECT_EQ(preview.Reduction, c.Reduction);
    folio::imaging::TPxBitmap bitmap;
    EXPECT_EQ(LoadPreview(Wide(c.Path), preview, bitmap), c.Reduction > 0);
    EXPECT_EQ(bitmap.GetWidth(), c.DecodedWidth);
    EXPECT_EQ(bitmap.GetHeight(), c.DecodedHeight);
  }
  // The list's own limit, whatever the machine: 10000 x 10000 decoded whole
  // holds 300 MB; an eighth of the JPEG claiming 65500 x 65500, 201 MB.
  const auto large = files.Dir / "large.png";
  ASSERT_EQ(RunCommand(Cat("pgmmake 0 10000 10000 | pnmtopng -force > ", ShellQuote(large.string()))).ExitCode, 0);
  const TPreview largePreview = PlanPreview(Wide(large), 96);
  EXPECT_EQ(largePreview.Width, 10000);
  EXPECT_EQ(largePreview.Reduction, 0);
  const auto jpeg = files.Dir / "largest.jpg";
  WriteFileBytes(jpeg, folio::test::WithJpegFrameSize(folio::test::ReadFileBytes(files.Sound), 65500, 65500));
  EXPECT_EQ(PlanPreview(Wide(jpeg), 96).Reduction, 8);
  EXPECT_EQ(PlanPreview(Wide(png), 96).Reduction, 1);
}
