// A picture is let into a run by what loading it holds, as its reader's
// header read says: under a budget that holds what its load really holds
// (the allowance's own count, the gate's) it is placed, and under one
// slightly smaller it is left out with its size, before anything decodes
// it. Sound pictures of the readers whose paths hold more or less than a
// share of the budget per pixel: a PNG, an interlaced PNG with alpha, an HD
// Photo of float samples, a camera raw.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImagePipeline.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxmetafile.h"
#include "metafile/EmfWriter.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::Wide;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// The image layer, counting the pictures it decodes.
class TDecodeCountingSource : public TImageLayerSource {
public:
  bool LoadFrame(const std::u16string& Path, const TFilePlan& Plan, int Index, folio::imaging::TPxBitmap& Bitmap,
                 std::string& Error) override {
    ++Decodes;
    return TImageLayerSource::LoadFrame(Path, Plan, Index, Bitmap, Error);
  }
  std::atomic<int> Decodes{0};
};

struct TAdmissionCase {
  const char* Name;
  const char* File;
  // Makes the picture at the path, in the folder.
  std::function<void(const TTempDir&, const std::filesystem::path&)> Make;
};
void PrintTo(const TAdmissionCase& c, std::ostream* os) { *os << c.Name; }

void MustRun(const std::string& Command) { ASSERT_EQ(RunCommand(Command).ExitCode, 0) << Command; }

// A metafile of 1500 x 1200 pixels at 96 per inch: a rectangle over most of it.
void MakeShapesEmf(const std::filesystem::path& Path) {
  using namespace folio::metafile;
  TEmfWriter out;
  out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x00FF8040, 0});
  out.Record(EMR_SELECTOBJECT, {1});
  out.Record(EMR_RECTANGLE, {100, 100, 1400, 1100});
  const std::vector<uint8_t> emf = out.Finish({0, 0, 1499, 1199}, {0, 0, 39688, 31750}, 4);
  folio::test::WriteFileBytes(Path, std::string(emf.begin(), emf.end()));
}

class PictureAdmission : public ::testing::TestWithParam<TAdmissionCase> {};

TEST_P(PictureAdmission, APictureThatFitsIsPlacedAndOneThatDoesNotIsLeftOutUndecoded) {
  for (const char* tool : {"convert", "JxrEncApp", "python3"}) REQUIRE_TOOL(tool);
  const TAdmissionCase& c = GetParam();
  TTempDir dir;
  const std::filesystem::path file = dir / c.File;
  c.Make(dir, file);
  ASSERT_TRUE(std::filesystem::exists(file));

  // What loading it holds at the most, counted by the allowance it is read
  // under.
  TImageLayerSource layer;
  const TFilePlan plan = layer.Plan(Wide(file), false);
  const auto unbounded = std::make_shared<folio::imaging::TLoadAllowance>(-1, -1);
  {
    const folio::imaging::TLoadAllowanceScope scope(unbounded);
    folio::imaging::TPxBitmap bitmap;
    std::string error;
    ASSERT_TRUE(layer.LoadFrame(Wide(file), plan, 0, bitmap, error)) << error;
  }
  const int64_t holds = unbounded->Peak();
  ASSERT_GT(holds, 4 * kMiB);

  // Cells of 192 x 192 pixels: the fitted picture and its JPEG take well
  // under a mebibyte beside the load.
  ConversionSettings s;
  s.PageUnit = uiInch;
  s.PageWidth = 2;
  s.PageHeight = 2;
  s.ImagePaths = {Wide(file)};
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "a budget that holds it" : "a budget a mebibyte short");
    const int64_t budget = fits ? holds + kMiB : holds - kMiB;
    TDecodeCountingSource source;
    TImagePreparer preparer(source, s, 1, budget);
    const TPreparedFile prepared = preparer.Take(0);
    EXPECT_TRUE(prepared.Problems.empty());
    if (fits) {
      EXPECT_EQ(prepared.Jpegs.size(), 1u);
      EXPECT_TRUE(prepared.Oversized.empty());
    } else {
      EXPECT_TRUE(prepared.Jpegs.empty());
      ASSERT_EQ(prepared.Oversized.size(), 1u);
      EXPECT_GT(prepared.Oversized[0].LoadBytes, budget);
      EXPECT_EQ(source.Decodes, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SoundPictures, PictureAdmission,
    ::testing::Values(
        TAdmissionCase{"a PNG of 24-bit colour", "photo.png",
                       [](const TTempDir&, const std::filesystem::path& P) {
                         MustRun(Cat("convert -size 2000x1500 gradient:red-blue PNG24:", ShellQuote(P.string())));
                       }},
        TAdmissionCase{"an interlaced PNG with alpha", "interlaced.png",
                       [](const TTempDir&, const std::filesystem::path& P) {
                         MustRun(
                             Cat("convert -size 1500x1200 pattern:hexagons -alpha set -channel A -evaluate set 50% "
                                 "+channel -interlace PNG PNG32:",
                                 ShellQuote(P.string())));
                       }},
        TAdmissionCase{"an HD Photo of 128-bit float samples", "float.wdp",
                       [](const TTempDir& Dir, const std::filesystem::path& P) {
                         const std::string tiff = (Dir / "float.tif").string();
                         // ImageMagick warns of a tag it writes and answers 1.
                         RunCommand(
                             Cat("convert -size 1000x800 gradient:red-blue -define quantum:format=floating-point "
                                 "-depth 32 -compress none ",
                                 ShellQuote(tiff), " 2>/dev/null"));
                         MustRun(Cat("JxrEncApp -i ", ShellQuote(tiff), " -o ", ShellQuote(P.string()),
                                     " -c 15 >/dev/null"));
                       }},
        TAdmissionCase{"a camera raw", "camera.nef",
                       [](const TTempDir&, const std::filesystem::path& P) {
                         const std::filesystem::path script =
                             folio::test::SourceDir() / "tests/imaging/codecs/make_dng.py";
                         const std::string command =
                             Cat("python3 ", ShellQuote(script.string()), " ", ShellQuote(P.string()), " 1200 900");
                         ASSERT_EQ(folio::test::RunCachedCommand(command, {script}, {P}).ExitCode, 0);
                       }},
        TAdmissionCase{"a metafile of shapes", "shapes.emf",
                       [](const TTempDir&, const std::filesystem::path& P) { MakeShapesEmf(P); }}));

TEST(PictureAdmission, AMetafileIsWeighedWithItsDrawingBeforeAnyIsDrawn) {
  TTempDir dir;
  const std::u16string file = Wide(dir / "shapes.emf");
  MakeShapesEmf(dir / "shapes.emf");
  TImageLayerSource layer;
  const TFilePlan plan = layer.Plan(file, false);
  // As in a run whose first picture it is: no metafile drawn yet.
  folio::imaging::SetMetafilePlayer(nullptr, nullptr);
  const std::optional<TFrameCost> cost = layer.FrameCost(file, plan, 0);
  ASSERT_TRUE(cost.has_value());
  const auto unbounded = std::make_shared<folio::imaging::TLoadAllowance>(-1, -1);
  {
    const folio::imaging::TLoadAllowanceScope scope(unbounded);
    folio::imaging::TPxBitmap bitmap;
    std::string error;
    ASSERT_TRUE(layer.LoadFrame(file, plan, 0, bitmap, error)) << error;
  }
  EXPECT_GE(cost->LoadBytes, unbounded->Peak());
}

}  // namespace
