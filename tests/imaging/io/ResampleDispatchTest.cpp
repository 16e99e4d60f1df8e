// The dispatcher and the processing component: every filter on every pixel
// format, alpha channels, size rules, notifications, failures and hostile
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/imageproc.h"
#include "imaging/io/resample.h"
#include "imaging/io/resamplefast.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/imaging/io/ResampleTestSupport.h"

namespace folio::imaging {
namespace {

using test::MakeImage;
using test::PixelBytes;
using test::TScopedValue;

// The bytes of one pixel of each format, the same all over the image.
std::vector<uint8_t> UniformPixel(TPxPixelFormat Format) {
  // Formats with several channels get a different value in each, so a swapped channel changes the
  // pixel. Values of more than one byte are written low byte first: the px16g pixel is 0x9C5A. A
  // format not listed yields an empty vector, which UniformImage must not be given, because it
  // indexes the result.
  switch (Format) {
    case px1g:
      return {1};
    case px8p:
      return {3};
    case px8g:
      return {77};
    case px16g:
      return {0x5A, 0x9C};
    case px24RGB:
      return {10, 120, 230};
    case px32f:
      return {0x00, 0x00, 0x80, 0x3E};  // 0.25f
    case pxCMYK:
      return {230, 200, 90, 250};
    case px48RGB:
      return {0x10, 0x20, 0x30, 0xA0, 0x50, 0xF0};
    case pxCIELab:
      return {180, 20, 236};
    case px32RGB:
      return {50, 100, 150, 0};
    default:
      return {};
  }
}

std::unique_ptr<TPxBitmap> UniformImage(TPxPixelFormat Format, int Width, int Height) {
  const std::vector<uint8_t> pixel = UniformPixel(Format);
  auto image = MakeImage(Width, Height, Format, [&](int, int, int b) { return pixel[static_cast<size_t>(b)]; });
  // The pixels hold index 3, so only this palette entry decides the colour of the picture.
  if (Format == px8p) image->SetPaletteColor(3, TRGB{200, 90, 40});
  return image;
}

// The format a filter leaves an image of Format in.
TPxPixelFormat ResultFormat(TPxPixelFormat Format, TResampleFilter Filter) {
  // The order of these tests carries the rule. rfNone converts nothing, so it comes first; the
  // projections come before the general cases because they turn even px24RGB into px1g. For
  // example, px16g stays px16g under rfBicubic but becomes px24RGB under rfTriangle.
  if (Filter == rfNone) return Format;
  if (IsProjection(Filter)) return Format == px8g ? px8g : px1g;
  if (Format == px8g || Format == px24RGB) return Format;
  if ((Filter == rfBilinear || Filter == rfBicubic) && (Format == px16g || Format == px48RGB)) return Format;
  return px24RGB;
}

struct TFormatCase {
  TPxPixelFormat Format;
  TResampleFilter Filter;
};
// gtest finds this by its name when it prints a parameter. Without it, a failing case would show
// the raw bytes of the struct.
void PrintTo(const TFormatCase& c, std::ostream* os) {
  *os << "format " << int{c.Format} << " filter " << int{c.Filter};
}

// Source width and height, followed by the destination's.
struct TSizeCase {
  int sw, sh, dw, dh;
};

class EveryFilterOnEveryFormat : public ::testing::TestWithParam<TFormatCase> {};

// A void function of its own, so that a failed ASSERT leaves only this size and the loop in the
// test goes on with the next one.
void CheckUniformColour(const TFormatCase& c, const TSizeCase& s);

// A uniform image stays uniform in its colour under every filter: nothing
// left unwritten, no channel mixed up, no garbage from a one-pixel source.
TEST_P(EveryFilterOnEveryFormat, KeepsAUniformColour) {
  // Shrinking, growing, and growing from a single pixel.
  for (const TSizeCase size : {TSizeCase{13, 9, 5, 4}, TSizeCase{3, 4, 11, 7}, TSizeCase{1, 1, 6, 5}}) {
    SCOPED_TRACE(testing::Message() << size.sw << "x" << size.sh << " -> " << size.dw << "x" << size.dh);
    CheckUniformColour(GetParam(), size);
  }
}

void CheckUniformColour(const TFormatCase& c, const TSizeCase& s) {
  auto image = UniformImage(c.Format, s.sw, s.sh);
  // Resampling changes the attached image in place, so a second, equal picture is kept to work out
  // the expected colour afterwards.
  auto original = UniformImage(c.Format, s.sw, s.sh);
  TImageProc processor;
  processor.SetAttachedPxBitmap(image.get());
  ASSERT_TRUE(processor.Resample(s.dw, s.dh, c.Filter));
  ASSERT_EQ(image->GetWidth(), s.dw);
  ASSERT_EQ(image->GetHeight(), s.dh);
  const TPxPixelFormat format = ResultFormat(c.Format, c.Filter);
  ASSERT_EQ(image->GetPixelFormat(), format);

  // The colour expected: the source pixel itself, or its 24-bit conversion.
  std::string pixel(reinterpret_cast<const char*>(UniformPixel(c.Format).data()), UniformPixel(c.Format).size());
  TPxBitmap converted(s.sw, s.sh, px24RGB);
  converted.CopyAndConvertFormat(*original);
  const TRGB colour = c.Format == px24RGB ? original->GetPixelRGB(0, 0) : converted.GetPixelRGB(0, 0);
  // A result converted to 24 bits is compared with the container's own conversion, in the byte
  // order b, g, r. A result that keeps its format must keep the source bytes exactly.
  if (format == px24RGB && c.Format != px24RGB) pixel = std::string{char(colour.b), char(colour.g), char(colour.r)};
  // White and black both require all three channels on the same side of 128, so a mixed colour is
  // neither. The px24RGB pixel (10, 120, 230) therefore projects to a white bit under rfProjectBW,
  // which asks for not black, and to a black bit under rfProjectWB, which asks for white.
  const bool white = colour.b > 128 && colour.g > 128 && colour.r > 128;
  const bool black = colour.b < 128 && colour.g < 128 && colour.r < 128;

  for (int y = 0; y < s.dh; ++y) {
    for (int x = 0; x < s.dw; ++x) {
      if (format == px1g) {
        // A one-bit source has to keep its bit under every filter that leaves it px1g.
        // ResultFormat gives px1g to other formats only for a projection, and those cases are
        // decided by the next two lines.
        bool expected = original->GetPixelFormat() == px1g ? original->GetPixelBit(0, 0) : true;
        if (c.Filter == rfProjectBW && c.Format != px1g) expected = !black;
        if (c.Filter == rfProjectWB && c.Format != px1g) expected = white;
        ASSERT_EQ(image->GetPixelBit(x, y), expected) << x << "," << y;
        continue;
      }
      // Works for whole bytes only: a one-bit pixel would give 1 / 8 = 0, which is why px1g is
      // dealt with above.
      const size_t bytes = static_cast<size_t>(image->GetBitCount() / 8);
      const std::string got(reinterpret_cast<const char*>(image->GetScanline(y) + x * bytes), bytes);
      ASSERT_EQ(folio::test::HexOf(got), folio::test::HexOf(pixel)) << x << "," << y;
    }
  }
  // Of the filters, only rfNone leaves an image in px8p. The index alone means nothing without its
  // colour, so the palette has to come through as well.
  if (format == px8p) {
    EXPECT_EQ(image->GetPaletteColor(3), (TRGB{200, 90, 40}));
  }
}

std::vector<TFormatCase> FormatCases() {
  std::vector<TFormatCase> cases;
  for (const TPxPixelFormat format : {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    // Casting a counter to the filter type needs the filters to be numbered from 0 without gaps.
    // Each format takes kResampleFilterCount cases in a row.
    for (int f = 0; f < kResampleFilterCount; ++f) {
      cases.push_back({format, static_cast<TResampleFilter>(f)});
    }
  }
  return cases;
}
// With no name generator given, gtest names the cases by their position. Case n is format n /
// kResampleFilterCount and filter n % kResampleFilterCount, in the order of FormatCases.
INSTANTIATE_TEST_SUITE_P(Table, EveryFilterOnEveryFormat, ::testing::ValuesIn(FormatCases()));

// A one-pixel source fills the whole destination, whatever the destination
// held before (here a sentinel byte).
TEST(DispatchOnePixel, FillsTheDestinationUnderEveryFilter) {
  for (const TPxPixelFormat format : {px24RGB, px8g, px1g, px48RGB}) {
    for (int f = 0; f < kResampleFilterCount; ++f) {
      const auto filter = static_cast<TResampleFilter>(f);
      auto source = UniformImage(format, 1, 1);
      TPxBitmap dest(7, 5, format);
      // The byte 0x5C occurs in none of the source pixels used here, so finding it in the result
      // means that the memory was not written.
      for (int y = 0; y < 5; ++y) std::memset(dest.GetScanline(y), 0x5C, static_cast<size_t>(dest.GetRowLen()));
      ResampleBitmap(*source, dest, filter, nullptr, nullptr);
      // Read after the call, because resampling may change the destination's format. A px1g image
      // gives 1 / 8 = 0, raised to 1 so that there is a byte to search.
      const size_t bytes = static_cast<size_t>(std::max(1, dest.GetBitCount() / 8));
      const std::string first = PixelBytes(dest).substr(0, bytes);
      EXPECT_EQ(first.find('\x5C'), std::string::npos) << int{format} << " " << f;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          if (dest.GetPixelFormat() == px1g) {
            // White stays white; the colour is neither black nor white.
            const bool expected = format == px1g || filter == rfProjectBW;
            EXPECT_EQ(dest.GetPixelBit(x, y), expected) << int{format} << " " << f;
          } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.GetScanline(y)) + x * bytes, bytes), first)
                << int{format} << " " << f;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Alpha channels

TEST(DispatchAlpha, IsResampledAlongsideAndKeepsFull) {
  for (const TResampleFilter filter : {rfFastLinear, rfNone, rfLanczos3, rfBicubic}) {
    for (const bool full : {false, true}) {
      auto image = MakeImage(12, 8, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x * 20 + y + b); });
      auto alpha =
          MakeImage(12, 8, px8g, [full](int x, int y, int) { return static_cast<uint8_t>(full ? 255 : x * 21 + y); });
      // 12 x 8 becomes 5 x 17, so one side shrinks and the other grows. The expected channel must
      // be computed before the alpha image is handed over below, as the pointer is empty after the
      // move.
      TPxBitmap expected(5, 17, px8g);
      if (filter == rfNone) {
        ResampleBitmap(*alpha, expected, rfNone, nullptr, nullptr);
      } else {
        ResampleFilteredGray(*alpha, expected, filter);
      }
      alpha->SetFull(full);
      image->SetAlphaChannel(std::move(alpha));
      TImageProc processor;
      processor.SetAttachedPxBitmap(image.get());
      ASSERT_TRUE(processor.Resample(5, 17, filter));
      ASSERT_TRUE(image->HasAlphaChannel());
      TPxBitmap& result = *image->GetAlphaChannel();
      EXPECT_EQ(result.GetWidth(), 5);
      EXPECT_EQ(result.GetHeight(), 17);
      // The mark has to survive in both states: losing it would change how the channel is treated,
      // and gaining it would make real alpha values count as opaque.
      EXPECT_EQ(result.GetFull(), full);
      EXPECT_EQ(PixelBytes(result), PixelBytes(expected)) << int{filter};
    }
  }
}

// ---------------------------------------------------------------------------
// The processing component

class ProcessorTest : public ::testing::Test {
protected:
  // Records every notification, so the tests can check both how many came and in which order. The
  // lambdas hold this, which is valid because the processor is a member and ends with the fixture.
  ProcessorTest() {
    fProcessor.SetAttachedPxBitmap(fImage.get());
    fProcessor.OnProgress = [this](void* Sender, int Percent) {
      EXPECT_EQ(Sender, &fProcessor);
      fReports.push_back(Percent);
    };
    fProcessor.OnFinishWork = [this](void*) { ++fFinished; };
  }
  // Lifts the allocation cap even when an ASSERT has left a test early; otherwise the cap would
  // carry over into the next test.
  ~ProcessorTest() override { SetAllocationCapForTesting(-1); }

  // Declared before the processor, which keeps a plain pointer to it. Members are destroyed in
  // reverse order, so the processor goes first, while its image still exists.
  std::unique_ptr<TPxBitmap> fImage =
      MakeImage(400, 200, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x + y * 3 + b); });
  TImageProc fProcessor;
  std::vector<int> fReports;
  int fFinished = 0;
};

TEST_F(ProcessorTest, TargetSizesFollowTheRules) {
  struct TCase {
    int Width, Height, ExpectedWidth, ExpectedHeight;
  };
  // The image is 400 x 200. -1 follows the other side in proportion: 100 gives 200, and 7 gives
  // 3.5, cut to 3. The results fit a width settled before the height: for (-1, 0) the width comes
  // from 0 and is raised to 1, while for (0, -1) it is first 400, which gives 200. The -300 case
  // gives 300 both as its magnitude and by proportion.
  for (const TCase c : {TCase{-1, 100, 200, 100}, TCase{-300, 150, 300, 150}, TCase{-1, 0, 1, 200},
                        TCase{0, -1, 400, 200}, TCase{7, -1, 7, 3}, TCase{-1, 1, 2, 1}}) {
    TPxBitmap target;
    EXPECT_TRUE(fProcessor.ResampleTo(target, c.Width, c.Height, rfFastLinear));
    EXPECT_EQ(target.GetWidth(), c.ExpectedWidth) << c.Width << "," << c.Height;
    EXPECT_EQ(target.GetHeight(), c.ExpectedHeight) << c.Width << "," << c.Height;
  }
  TPxBitmap untouched(5, 5, px8g);
  untouched.SetPixelByte(2, 2, 42);
  // Drops the reports of the loop above, so that an empty list really speaks for the next call.
  fReports.clear();
  fProcessor.ResampleTo(untouched, -2, -3, rfFastLinear);
  EXPECT_EQ(untouched.GetWidth(), 5);
  EXPECT_EQ(untouched.GetPixelByte(2, 2), 42);
  EXPECT_TRUE(fReports.empty());
}

TEST_F(ProcessorTest, BothSizesNegativeKeepTheImage) {
  const std::string before = PixelBytes(*fImage);
  // Counts as success and still reports the end of work once, unlike a request for the current
  // size, which reports nothing.
  EXPECT_TRUE(fProcessor.Resample(-2, -3, rfFastLinear));
  EXPECT_EQ(PixelBytes(*fImage), before);
  EXPECT_EQ(fFinished, 1);
}

TEST_F(ProcessorTest, TheCurrentSizeChangesNothingAndSaysNothing) {
  const std::string before = PixelBytes(*fImage);
  EXPECT_TRUE(fProcessor.Resample(400, 200, rfLanczos3));
  EXPECT_EQ(PixelBytes(*fImage), before);
  EXPECT_TRUE(fReports.empty());
  EXPECT_EQ(fFinished, 0);
  // Into another container it is a copy, with the end of work reported.
  TPxBitmap target;
  EXPECT_TRUE(fProcessor.ResampleTo(target, 400, 200, rfLanczos3));
  EXPECT_EQ(PixelBytes(target), before);
  EXPECT_EQ(fReports, std::vector<int>{100});
  EXPECT_EQ(fFinished, 1);
}

TEST_F(ProcessorTest, ResampleReportsTheEndOfWorkTwice) {
  EXPECT_TRUE(fProcessor.Resample(100, 50, rfFastLinear));
  EXPECT_EQ(fImage->GetWidth(), 100);
  EXPECT_EQ(fFinished, 2);
  ASSERT_GE(fReports.size(), 2u);
  EXPECT_EQ(fReports[fReports.size() - 1], 100);
  EXPECT_EQ(fReports[fReports.size() - 2], 100);
  // The filter's own reports come before, below 100.
  EXPECT_LT(fReports[fReports.size() - 3], 100);
}

TEST_F(ProcessorTest, TheResultEqualsTheRoutineWrittenIntoANewContainer) {
  TPxBitmap expected(123, 77, px24RGB);
  // Computed before the call below, which replaces the pixels of fImage.
  ResampleFastLinear(*fImage, expected);
  EXPECT_TRUE(fProcessor.Resample(123, 77, rfFastLinear));
  EXPECT_EQ(PixelBytes(*fImage), PixelBytes(expected));
}

TEST_F(ProcessorTest, FileHeldImagesGiveTheSameResult) {
  folio::test::TTempDir dir;
  // Declared after the directory, so the old folder setting returns before the directory object is
  // destroyed.
  TScopedValue<std::string> folder(TemporaryFolder, dir.Path().string() + "/");
  for (const TResampleFilter filter : {rfFastLinear, rfLanczos3, rfBicubic, rfNone, rfProjectWB}) {
    auto inMemory = TPxBitmap::CreateCopyOf(*fImage);
    TPxBitmap onFile;
    // Set before Assign, so that the limit already holds when the pixels arrive: 400 * 200 * 3 =
    // 240000 bytes are well over 1000. The smallest result, one bit per pixel at 150 x 260, also
    // takes more than 1000 bytes, so the image should still be on file afterwards.
    onFile.SetMinFileSize(1000);
    onFile.Assign(*fImage);
    ASSERT_EQ(onFile.GetLocation(), pxFile);
    TImageProc memoryProcessor;
    memoryProcessor.SetAttachedPxBitmap(inMemory.get());
    TImageProc fileProcessor;
    fileProcessor.SetAttachedPxBitmap(&onFile);
    ASSERT_TRUE(memoryProcessor.Resample(150, 260, filter));
    ASSERT_TRUE(fileProcessor.Resample(150, 260, filter));
    EXPECT_EQ(onFile.GetLocation(), pxFile);
    EXPECT_EQ(PixelBytes(onFile), PixelBytes(*inMemory)) << int{filter};
  }
}

TEST_F(ProcessorTest, FormatsAreAdmittedByPreference) {
  auto palette = UniformImage(px8p, 6, 4);
  TImageProc processor;
  processor.SetAttachedPxBitmap(palette.get());
  processor.SetAutoConvertFormat(false);
  // With conversion switched off, a format outside the list is refused and the image keeps its
  // own. An empty list admits any format.
  EXPECT_FALSE(processor.AdmitPixelFormat({px24RGB}));
  EXPECT_EQ(palette->GetPixelFormat(), px8p);
  EXPECT_TRUE(processor.AdmitPixelFormat({}));
  processor.SetAutoConvertFormat(true);
  // The image's present format sets the preference, not the order of the list: px8g comes first in
  // this list and in the next, and is passed over both times.
  EXPECT_TRUE(processor.AdmitPixelFormat({px8g, px24RGB}));
  EXPECT_EQ(palette->GetPixelFormat(), px24RGB) << "px24RGB comes first for px8p";
  EXPECT_EQ(palette->GetPixelRGB(5, 3), (TRGB{200, 90, 40}));
  EXPECT_TRUE(processor.AdmitPixelFormat({px8g, px8p}));
  EXPECT_EQ(palette->GetPixelFormat(), px8p) << "px8p comes before px8g for px24RGB";
  auto bits = UniformImage(px1g, 5, 5);
  processor.SetAttachedPxBitmap(bits.get());
  EXPECT_TRUE(processor.AdmitPixelFormat({px48RGB, pxCMYK}));
  EXPECT_EQ(bits->GetPixelFormat(), px48RGB) << "none of px1g's own: tried from px32RGB down";
  processor.SetAttachedPxBitmap(nullptr);
  EXPECT_FALSE(processor.MakeReady({}));
  EXPECT_TRUE(processor.Resample(10, 10, rfFastLinear)) << "nothing attached: nothing to do";
}

TEST_F(ProcessorTest, AnOwnedProcessorKeepsAnUndoSnapshot) {
  const int owner = 0;
  TImageProc owned(&owner);
  EXPECT_TRUE(owned.GetAutoUndo());
  EXPECT_FALSE(fProcessor.GetAutoUndo());
  owned.SetAttachedPxBitmap(fImage.get());
  const std::string before = PixelBytes(*fImage);
  // The height follows from the width: 10 * 200 / 400 = 5. The caption below records the sizes as
  // requested, so it shows -1 and not 5.
  ASSERT_TRUE(owned.Resample(10, -1, rfTriangle));
  EXPECT_EQ(fImage->GetHeight(), 5);
  ASSERT_EQ(owned.GetUndoCount(), 1);
  EXPECT_EQ(owned.GetUndoCaption(0), "Resample 10, -1");
  // Undoing uses up the snapshot, so the count falls back to 0.
  owned.Undo();
  EXPECT_EQ(PixelBytes(*fImage), before);
  EXPECT_EQ(owned.GetUndoCount(), 0);
}

// ---------------------------------------------------------------------------
// Failures and hostile sizes

TEST_F(ProcessorTest, NoMemoryForTheResultLeavesTheImageWhole) {
  // Both fallbacks are switched off, so a refused block cannot be replaced by fragments or a file.
  // The result needs at least 2000 * 1000 * 3 = 6000000 bytes against a cap of 1048576.
  TScopedValue<bool> fragments(AllowFragments, false);
  TScopedValue<bool> fileFallback(AllowFileFallback, false);
  const std::string before = PixelBytes(*fImage);
  SetAllocationCapForTesting(1 << 20);
  EXPECT_FALSE(fProcessor.Resample(2000, 1000, rfFastLinear));
  EXPECT_EQ(fImage->GetWidth(), 400);
  EXPECT_EQ(PixelBytes(*fImage), before);
  EXPECT_EQ(fFinished, 2) << "the end of work is reported all the same";
  TPxBitmap target;
  EXPECT_FALSE(fProcessor.ResampleTo(target, 2000, 1000, rfLanczos3));
  EXPECT_TRUE(target.IsEmpty());
}

TEST_F(ProcessorTest, NoMemoryForTheWorkRowsLeavesTheImageWhole) {
  // The result (210 KB) fits, the chunk of kernel work rows (6 MB) does not.
  auto big = MakeImage(1500, 1500, px24RGB, [](int x, int y, int) { return static_cast<uint8_t>(x ^ y); });
  // The picture and its copy are made before the cap is set, since the picture alone takes 6750000
  // bytes.
  const std::string before = PixelBytes(*big);
  TImageProc processor;
  processor.SetAttachedPxBitmap(big.get());
  SetAllocationCapForTesting(2 << 20);
  EXPECT_FALSE(processor.Resample(1400, 50, rfTriangle));
  SetAllocationCapForTesting(-1);
  EXPECT_EQ(big->GetWidth(), 1500);
  EXPECT_EQ(PixelBytes(*big), before);
}

TEST_F(ProcessorTest, HostileSizesFailCleanly) {
  const std::string before = PixelBytes(*fImage);
  TPxBitmap target;
  EXPECT_FALSE(fProcessor.ResampleTo(target, INT_MAX, INT_MAX, rfFastLinear));
  // A proportional width would be only 5 * 400 / 200 = 10 and would succeed. The refusal shows
  // that a negative width other than -1 counts by its magnitude, which for INT_MIN does not fit an
  // int.
  EXPECT_FALSE(fProcessor.ResampleTo(target, INT_MIN, 5, rfLanczos3)) << "a row of 2^31 pixels is refused";
  EXPECT_FALSE(fProcessor.Resample(2000000000, 1, rfBicubic));
  {
    // Far beyond the memory (made small here, without the fallbacks).
    TScopedValue<bool> fragments(AllowFragments, false);
    TScopedValue<bool> fileFallback(AllowFileFallback, false);
    SetAllocationCapForTesting(64 << 20);
    // One pixel per row still needs at least 3 bytes for each of 100000000 rows, far over the cap
    // of 64 MB. The cap is lifted straight after and the block restores the fallbacks, so the
    // calls below run under normal settings.
    EXPECT_FALSE(fProcessor.Resample(1, 100000000, rfNone));
    SetAllocationCapForTesting(-1);
  }
  EXPECT_EQ(PixelBytes(*fImage), before);
  // -1 against a huge other side saturates instead of wrapping around.
  EXPECT_FALSE(fProcessor.ResampleTo(target, -1, INT_MAX, rfFastLinear));
  // Comes last to show that the processor still works after the refusals and that the image has
  // kept its size.
  EXPECT_TRUE(fProcessor.Resample(0, 0, rfFastLinear)) << "0 keeps each side";
  EXPECT_EQ(PixelBytes(*fImage), before);
}

TEST(HostileSizes, ATinySourceGrowsByLargeFactors) {
  for (const TResampleFilter filter : {rfFastLinear, rfLanczos3, rfBicubic, rfNone}) {
    auto tiny = UniformImage(px24RGB, 2, 1);
    TImageProc processor;
    processor.SetAttachedPxBitmap(tiny.get());
    // Both sides grow by a factor of 1500, so nearly every destination pixel lies between or
    // beyond the centres of the two source pixels. Both have the same colour, so any other value
    // comes from a wrong position or from weights that do not add up.
    ASSERT_TRUE(processor.Resample(3000, 1500, filter));
    std::string expected;
    // These are the bytes 10, 120 and 230 of the px24RGB pixel. The letter x is the 120, and it
    // also ends the escape before it, since it is no hexadecimal digit.
    for (int x = 0; x < 3000 * 1500; ++x) expected += "\x0Ax\xE6";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print strings of 13.5 million bytes on a
    // failure.
    EXPECT_TRUE(PixelBytes(*tiny) == expected) << int{filter};
  }
}

}  // namespace
}  // namespace folio::imaging
