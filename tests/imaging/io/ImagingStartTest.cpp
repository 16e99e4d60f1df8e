/*
 * Checks the counted start-up and shut-down of the imaging layer: the first user fills the format
 * table, codec hooks and process-wide defaults, and the last release empties the table and drops
 * the plugin list. The tests that need a stopped layer open a TShutDownScope first, because the
 * test process itself already holds at least one user. They then start and stop the layer by hand,
 * and the scope gives the process its users back. The state is global, so a test that changes an
 * override has to undo it before its scope ends. The last test runs a separate program, since a
 * clean end can only be seen from outside a process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <optional>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/tempfile.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

// Releases every user so that the layer is shut down, and restores the
// users the test process had when the scope ends.
class TShutDownScope {
public:
  // The count is stored before the first release, since each release lowers it. Exactly that many
  // releases bring it to zero.
  TShutDownScope() : fUsers(StaticInitializeCount()) {
    for (int i = 0; i < fUsers; ++i) StaticFinalize();
  }
  // Runs also when an ASSERT leaves the test early, so users the body still holds are released
  // first. Restarting from zero sets the process-wide values to their defaults again, which keeps
  // one test's settings from reaching the next.
  ~TShutDownScope() {
    while (StaticInitializeCount() > 0) StaticFinalize();
    for (int i = 0; i < fUsers; ++i) StaticInitialize();
  }
  // A copy would give the users back a second time when it is destroyed.
  TShutDownScope(const TShutDownScope&) = delete;
  TShutDownScope& operator=(const TShutDownScope&) = delete;

private:
  int fUsers;
};

TEST(ImagingStart, TheLayerIsStartedBeforeMain) {
  EXPECT_GE(StaticInitializeCount(), 1);
  EXPECT_EQ(FileFormatTable().size(), IsWicAvailable() ? 26u : 25u);
  // Fatal, because the next line dereferences the list. While the layer runs without plugins the
  // list is there and empty; after shut-down it is null.
  ASSERT_NE(IOPlugins(), nullptr);
  EXPECT_TRUE(IOPlugins()->empty());
}

TEST(ImagingStart, UsersAreCountedAndTheLastReleaseShutsDown) {
  TShutDownScope scope;
  EXPECT_EQ(StaticInitializeCount(), 0);
  EXPECT_TRUE(FileFormatTable().empty());
  EXPECT_EQ(IOPlugins(), nullptr);
  // A release without a start changes nothing.
  StaticFinalize();
  EXPECT_EQ(StaticInitializeCount(), 0);
  EXPECT_TRUE(FileFormatTable().empty());

  StaticInitialize();
  StaticInitialize();
  // The second start only adds a user, so two releases are needed before the table is emptied.
  EXPECT_EQ(StaticInitializeCount(), 2);
  EXPECT_FALSE(FileFormatTable().empty());
  StaticFinalize();
  EXPECT_EQ(StaticInitializeCount(), 1);
  EXPECT_FALSE(FileFormatTable().empty());  // one user is left
  StaticFinalize();
  EXPECT_EQ(StaticInitializeCount(), 0);
  EXPECT_TRUE(FileFormatTable().empty());
  // A lookup in the emptied table gives null.
  EXPECT_EQ(FormatInfoByType(ioJPEG), nullptr);
}

TEST(ImagingStart, StartUpSetsEveryProcessWideValue) {
  TShutDownScope scope;
  // Values a previous run of the program might have left anywhere.
  SetGrayWeights(1, 2, 3, 4);
  // Each value set here differs from the one expected after the start, so a setting that start-up
  // leaves alone shows as a failure.
  DefaultDpiX = 72;
  DefaultDpiY = 96;
  MinFileSizeOverride = 1234;
  AllowFragments = false;
  AllowFileFallback = false;
  MetafileSizeCap = 1;
  VectorObjectsTiffTag = 1;
  DefaultUseRelativePosition = true;
  UseCmykProfile = false;
  ApplyInputProfiles = true;
  ConvertPixelRowHook = nullptr;
  TemporaryFolder = "/somewhere/";
  CosineRamp.fill(7);
  DefaultTIFFLZWDecompFunc = nullptr;
  DefaultGIFLZWDecompFunc = nullptr;
  FreeCcittTrees();

  StaticInitialize();
  EXPECT_EQ(DefaultTIFFLZWDecompFunc, &DecodeTiffLzw);
  EXPECT_EQ(DefaultGIFLZWDecompFunc, &DecodeGifLzw);
  // No LZW encoder: the GIF row reads and does not write.
  EXPECT_EQ(DefaultTIFFLZWCompFunc, nullptr);
  EXPECT_EQ(DefaultGIFLZWCompFunc, nullptr);
  ASSERT_NE(FormatInfoByType(ioGIF), nullptr);
  EXPECT_NE(FormatInfoByType(ioGIF)->ReadFunction, nullptr);
  EXPECT_EQ(FormatInfoByType(ioGIF)->WriteFunction, nullptr);
  // The trees were freed above, so this holds only if the start built them again.
  EXPECT_TRUE(CcittTreesComplete());
  // The weights are percentages: 21 + 71 + 8 + 0 = 100.
  EXPECT_EQ(GrayWeights.R, 21);
  EXPECT_EQ(GrayWeights.G, 71);
  EXPECT_EQ(GrayWeights.B, 8);
  EXPECT_EQ(GrayWeights.Fourth, 0);
  EXPECT_EQ(DefaultDpiX, 300);
  EXPECT_EQ(DefaultDpiY, 300);
  EXPECT_EQ(MinFileSizeOverride, -1);
  EXPECT_TRUE(AllowFragments);
  EXPECT_TRUE(AllowFileFallback);
  EXPECT_EQ(MetafileSizeCap, 8000);
  EXPECT_EQ(VectorObjectsTiffTag, 40101);
  EXPECT_FALSE(DefaultUseRelativePosition);
  EXPECT_TRUE(UseCmykProfile);
  EXPECT_FALSE(ApplyInputProfiles);
  EXPECT_EQ(ConvertPixelRowHook, &ConvertPixelRow);
  EXPECT_TRUE(TemporaryFolder.empty());
  // The cosine ramp rises from 0 to 128 with its middle at 64.
  EXPECT_EQ(CosineRamp[0], 0);
  EXPECT_EQ(CosineRamp[255], 128);
  EXPECT_EQ(CosineRamp[128], 64);
  for (int i = 0; i < 256; ++i) {
    // For i = 128 the cosine is about -0.006, which gives 64.39 and rounds to 64; i = 0 gives 64 -
    // 64 and i = 255 gives 64 + 64.
    EXPECT_EQ(CosineRamp[static_cast<size_t>(i)], std::lround(64 - 64 * std::cos(M_PI * i / 255))) << i;
  }
  // The table's rows in their order.
  const int expectedTypes[] = {1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11,
                               12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 26, 27};
  // The table may hold a 26th row, which the list leaves out, so only a lower bound is asked. It
  // must be fatal, as the loop indexes the table by the list's 25 entries.
  ASSERT_GE(FileFormatTable().size(), std::size(expectedTypes));
  for (size_t i = 0; i < std::size(expectedTypes); ++i) {
    EXPECT_EQ(FileFormatTable()[i]->FileType, expectedTypes[i]) << "row " << i + 1;
    EXPECT_TRUE(FileFormatTable()[i]->InternalFormat);
  }
  StaticFinalize();
}

TEST(ImagingStart, WithoutTheHdPhotoCodecTheTableHas25Rows) {
  TShutDownScope scope;
  // Set while the layer is stopped, because the table is built by the start. For the same reason
  // the layer is stopped again before the second setting.
  SetWicAvailableOverride(false);
  StaticInitialize();
  EXPECT_EQ(FileFormatTable().size(), 25u);
  StaticFinalize();
  SetWicAvailableOverride(true);
  StaticInitialize();
  EXPECT_EQ(FileFormatTable().size(), 26u);
  EXPECT_EQ(FileFormatTable().back()->FullName, "Microsoft HD Photo");
  StaticFinalize();
  // Cleared before the scope ends, since its destructor may start the layer again and would
  // otherwise build the table under the override.
  SetWicAvailableOverride(std::nullopt);
}

TEST(ImagingStart, ShutDownRemovesFormatLibraryRows) {
  TShutDownScope scope;
  StaticInitialize();
  auto row = std::make_unique<TPxFileFormatInfo>();
  row->FileType = 100;
  row->Extensions = "XYZ";
  // The built-in rows carry true here; this is what sets the added row apart from them.
  row->InternalFormat = false;
  // The table takes over the row, and the local pointer is empty afterwards.
  AddFileFormat(std::move(row));
  IOPlugins()->push_back(TPxIOPlugin{nullptr, 100, nullptr});
  // Called directly while the layer still runs, so what is checked below is the work of this call
  // and not of StaticFinalize. The list therefore ends up empty rather than null.
  FreeIOPlugins();
  EXPECT_EQ(FormatInfoByType(100), nullptr);
  EXPECT_TRUE(IOPlugins()->empty());
  StaticFinalize();
}

// A program that converted a CMYK JPEG ends cleanly: the shut-down that runs
// at its exit releases the shared colour profiles and the format table while
// they are still alive (a fault here crashes, or a sanitizer reports it).
TEST(ImagingStart, AProgramEndsCleanlyAfterItsShutDown) {
  REQUIRE_TOOL("/usr/bin/convert");
  const folio::test::TTempDir dir;
  const std::string input = (dir / "cmyk.jpg").string();
  const std::string output = (dir / "out.jpg").string();
  const folio::test::TRunResult made = folio::test::RunCommand(
      "/usr/bin/convert -size 40x30 gradient:red-blue -colorspace CMYK " + folio::test::ShellQuote(input), true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  // Run as a process of its own: its destructors run at its exit, and a crash there shows in the
  // exit code without ending the tests.
  const folio::test::TRunResult run =
      folio::test::RunCommand(folio::test::ShellQuote(FOLIO_EXIT_ORDER_PROGRAM) + " " + folio::test::ShellQuote(input) +
                                  " " + folio::test::ShellQuote(output),
                              true);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(run.Output, "saved\n");
  const folio::test::TRunResult identified =
      folio::test::RunCommand("/usr/bin/identify -format '%[colorspace] %wx%h' " + folio::test::ShellQuote(output));
  // The CMYK input came out as sRGB in its old size, so the colour conversion really ran before
  // the exit under test.
  EXPECT_EQ(identified.Output, "sRGB 40x30");
}

}  // namespace
}  // namespace folio::imaging
