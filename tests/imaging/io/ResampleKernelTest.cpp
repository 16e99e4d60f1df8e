// The kernel-filter resampler: contributor lists, bands, threads, chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/resamplekernel.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/imaging/io/ResampleTestSupport.h"

namespace folio::imaging {
namespace {

using test::MakeImage;
using test::PixelBytes;

// Turns a list into pairs that GoogleTest can compare and print. Order and repeats are kept, since
// at a reflecting border the same pixel appears more than once.
std::vector<std::pair<int, int>> ListOf(const TCListList& Lists, int Index) {
  std::vector<std::pair<int, int>> out;
  for (const TContributor& c : Lists[Index]) out.emplace_back(c.pixel, c.weight);
  return out;
}

TEST(Contributors, EnlargingTwoToThreeSplitsTheMiddle) {
  // First and last pixels map onto each other, so the destination centres are 0, 0.5 and 1.
  // Weights count in 256ths: the middle centre is half a pixel from both sources, and 0.5 * 256 =
  // 128.
  const TCListList lists = BuildContributors(2, 3, rfTriangle);
  ASSERT_EQ(lists.Count(), 3);
  EXPECT_EQ(ListOf(lists, 0), (std::vector<std::pair<int, int>>{{0, 256}}));
  EXPECT_EQ(ListOf(lists, 1), (std::vector<std::pair<int, int>>{{0, 128}, {1, 128}}));
  EXPECT_EQ(ListOf(lists, 2), (std::vector<std::pair<int, int>>{{1, 256}}));
}

TEST(Contributors, ReducingNineToThreeStretchesTheKernel) {
  // The centres are 0, 4 and 8, a step of (9 - 1) / (3 - 1) = 4. The triangle is stretched to
  // reach 4 pixels and lowered by the same factor, so its peak is 256 / 4 = 64 and it falls by 16
  // per pixel.
  const TCListList lists = BuildContributors(9, 3, rfTriangle);
  EXPECT_EQ(ListOf(lists, 1),
            (std::vector<std::pair<int, int>>{{1, 16}, {2, 32}, {3, 48}, {4, 64}, {5, 48}, {6, 32}, {7, 16}}));
  EXPECT_EQ(lists.WeightSum(1), 256);
  // The left border reflects: index -1 reads pixel 1.
  EXPECT_EQ(ListOf(lists, 0),
            (std::vector<std::pair<int, int>>{{3, 16}, {2, 32}, {1, 48}, {0, 64}, {1, 48}, {2, 32}, {3, 16}}));
  // The right border reflects too, S reading S - 1.
  EXPECT_EQ(ListOf(lists, 2),
            (std::vector<std::pair<int, int>>{{5, 16}, {6, 32}, {7, 48}, {8, 64}, {8, 48}, {7, 32}, {6, 16}}));
}

TEST(Contributors, LanczosAndMitchellHaveNegativeLobes) {
  for (const TResampleFilter filter : {rfLanczos3, rfMitchell}) {
    // Enlarging puts centres between source pixels, where the negative parts of these kernels are
    // sampled. Such weights let a sum leave 0..255, which is why the results need clamping.
    const TCListList lists = BuildContributors(10, 25, filter);
    bool negative = false;
    for (int i = 0; i < lists.Count(); ++i) {
      for (const TContributor& c : lists[i]) negative |= c.weight < 0;
    }
    EXPECT_TRUE(negative) << int{filter};
  }
}

TEST(Contributors, KernelsAtKnownPoints) {
  EXPECT_DOUBLE_EQ(TriangleFilter(-0.25), 0.75);
  EXPECT_DOUBLE_EQ(HermiteFilter(0.5), 0.5);
  EXPECT_DOUBLE_EQ(BellFilter(1.0), 0.125);
  EXPECT_DOUBLE_EQ(BSplineFilter(0), 2.0 / 3);
  EXPECT_DOUBLE_EQ(BSplineFilter(1.5), 0.125 / 6);
  EXPECT_DOUBLE_EQ(MitchellFilter(0), 16.0 / 18);
  EXPECT_DOUBLE_EQ(MitchellFilter(2), 0);
  // Zero needs a case of its own: the sine quotient would be 0 / 0 there, and its limit is 1.
  EXPECT_DOUBLE_EQ(Lanczos3Filter(0), 1);
  EXPECT_NEAR(Lanczos3Filter(1.5), -0.1350949, 1e-7);
  // The interval is open at -0.5 and closed at 0.5. A centre exactly halfway between two pixels
  // thus takes one of them, not both or neither.
  EXPECT_DOUBLE_EQ(NearestFilter(0.5), 1);
  EXPECT_DOUBLE_EQ(NearestFilter(-0.5), 0);
  EXPECT_DOUBLE_EQ(LinearFilter(-0.25), 0.75);
  EXPECT_DOUBLE_EQ(SincFunction(0), 1);
}

TEST(Contributors, AnExtremeReductionAveragesInsteadOfGoingBlack) {
  // Every weight of 1 / 2000 of the kernel rounds to 0.
  auto white = MakeImage(2000, 1, px24RGB, [](int, int, int) { return uint8_t{255}; });
  TPxBitmap dest(1, 1, px24RGB);
  // A weight is at most about 256 / 2000 = 0.13, so the list sums to 0 and offers nothing to
  // divide by. Using the weights as they stand would turn white into black.
  ResampleKernel24(*white, dest, rfTriangle, nullptr, nullptr, 1);
  EXPECT_EQ(PixelBytes(dest), std::string(3, '\xFF'));
}

TEST(Bands, FollowTheRowSplitOfTheWorkers) {
  const auto bands = HorizontalBands(10, 4);
  std::vector<std::pair<int, int>> split;
  for (const auto& band : bands) split.emplace_back(band.startY, band.rowCount);
  // 10 div 4 gives 2 rows per band, and the last band also takes the remainder, 4 rows in all.
  EXPECT_EQ(split, (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}, {4, 2}, {6, 4}}));
  const auto few = HorizontalBands(3, 8);
  ASSERT_EQ(few.size(), 8u);
  // 3 div 8 is 0, so the last of the eight bands gets all the rows and the others must cope with
  // none.
  for (size_t k = 0; k + 1 < few.size(); ++k) EXPECT_EQ(few[k].rowCount, 0);
  EXPECT_EQ(few.back().startY, 0);
  EXPECT_EQ(few.back().rowCount, 3);
}

TEST(Bands, AFileHeldSourceGetsOneWorker) {
  // Declared before the bitmap, so it is destroyed after it, when the bitmap no longer needs its
  // file in this folder.
  folio::test::TTempDir dir;
  test::TScopedValue<std::string> folder(TemporaryFolder, dir.Path().string() + "/");
  TPxBitmap inMemory(40, 30, px24RGB);
  // The count may depend on the machine, so only the lower limit is checked.
  EXPECT_GE(ResampleThreadCount(inMemory), 1);
  TPxBitmap onFile;
  // Must be set before Allocate. The image needs at least 40 x 30 x 3 = 3600 bytes, well above
  // 100, so it goes to a file; the location check below confirms that before the thread count is
  // judged.
  onFile.SetMinFileSize(100);
  ASSERT_TRUE(onFile.Allocate(40, 30, px24RGB));
  ASSERT_EQ(onFile.GetLocation(), pxFile);
  EXPECT_EQ(ResampleThreadCount(onFile), 1);
}

// ---------------------------------------------------------------------------
// Threads and chunks never change a byte.

const auto kPattern = [](int x, int y, int b) {
  // The byte index enters the sum so that swapped channels show, and the product term keeps rows
  // from being mere shifts of one another.
  return static_cast<uint8_t>((x * 29 + y * 53 + b * 101 + x * y / 3) & 0xFF);
};

// One parameter set: the filter, then source width and height, then destination width and height.
struct TKernelCase {
  TResampleFilter Filter;
  int sw, sh, dw, dh;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case readably instead
// of dumping its bytes.
void PrintTo(const TKernelCase& c, std::ostream* os) {
  *os << "filter " << int{c.Filter} << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
}

class KernelThreads : public ::testing::TestWithParam<TKernelCase> {};

TEST_P(KernelThreads, ThreadedOutputEqualsSingleThreaded) {
  const auto& c = GetParam();
  auto source = MakeImage(c.sw, c.sh, px24RGB, kPattern);
  std::string single;
  // 1 has to come first, because its output is the reference for the rest. 64 exceeds the 47 and 9
  // source rows of two of the size cases, so there are more workers requested than rows to share.
  for (const int threads : {1, 3, 8, 64}) {
    TPxBitmap dest(c.dw, c.dh, px24RGB);
    ResampleKernel24(*source, dest, c.Filter, nullptr, nullptr, threads);
    if (threads == 1) {
      single = PixelBytes(dest);
    } else {
      EXPECT_EQ(PixelBytes(dest), single) << threads << " threads";
    }
  }
}

std::vector<TKernelCase> KernelCases() {
  std::vector<TKernelCase> cases;
  // Relies on consecutive enum values from rfTriangle to rfLinear. A filter numbered outside that
  // range is not covered here.
  for (int f = rfTriangle; f <= rfLinear; ++f) {
    const auto filter = static_cast<TResampleFilter>(f);
    cases.push_back({filter, 61, 47, 23, 19});  // both shrink
    cases.push_back({filter, 13, 9, 40, 31});   // both grow
    cases.push_back({filter, 11, 70, 37, 6});   // wider and lower
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Filters, KernelThreads, ::testing::ValuesIn(KernelCases()));

// The plain two passes over a full work buffer, from the same lists.
std::string ReferenceKernel(TPxBitmap& Src, int dw, int dh, TResampleFilter Filter) {
  const int sw = Src.GetWidth();
  const int sh = Src.GetHeight();
  const TCListList horizontal = BuildContributors(sw, dw, Filter);
  const TCListList vertical = BuildContributors(sh, dh, Filter);
  // Dividing by the actual weight sum keeps flat areas flat: if rounding leaves weights of 255,
  // white gives 255 * 255 / 255 = 255, while a fixed 256 would give 254. A sum of zero falls back
  // to 256 to avoid dividing by zero. The clamp must precede the cast, which would otherwise wrap.
  const auto byteOf = [](int64_t sum, int64_t weights) {
    return static_cast<uint8_t>(std::clamp<int64_t>(weights != 0 ? sum / weights : sum / 256, 0, 255));
  };
  const size_t rowBytes = static_cast<size_t>(dw) * 3;
  // Holds all source rows at the destination width, so the vertical pass can reach any
  // contributor.
  std::vector<uint8_t> work(rowBytes * static_cast<size_t>(sh));
  for (int y = 0; y < sh; ++y) {
    const uint8_t* row = Src.GetScanline(y);
    uint8_t* out = work.data() + rowBytes * static_cast<size_t>(y);
    for (int i = 0; i < dw; ++i) {
      for (int b = 0; b < 3; ++b) {
        int64_t sum = 0;
        for (const TContributor& c : horizontal[i]) sum += int64_t{c.weight} * row[c.pixel * 3 + b];
        out[i * 3 + b] = byteOf(sum, horizontal.WeightSum(i));
      }
    }
  }
  std::string result(rowBytes * static_cast<size_t>(dh), '\0');
  for (int j = 0; j < dh; ++j) {
    // Starts at zero for each destination row. Contributors are added a whole row at a time, which
    // gives the same sums as going pixel by pixel.
    std::vector<int64_t> sums(rowBytes);
    for (const TContributor& c : vertical[j]) {
      const uint8_t* row = work.data() + rowBytes * static_cast<size_t>(c.pixel);
      for (size_t k = 0; k < rowBytes; ++k) sums[k] += int64_t{c.weight} * row[k];
    }
    for (size_t k = 0; k < rowBytes; ++k) {
      result[rowBytes * static_cast<size_t>(j) + k] = static_cast<char>(byteOf(sums[k], vertical.WeightSum(j)));
    }
  }
  return result;
}

TEST(KernelChunks, SourcesPassingInChunksGiveThePlainTwoPassResult) {
  // 6,000-byte work rows over 3,000 source rows exceed one chunk of work rows.
  auto source = MakeImage(2000, 3000, px24RGB, kPattern);
  TPxBitmap dest(2000, 97, px24RGB);
  ResampleKernel24(*source, dest, rfTriangle, nullptr, nullptr, 4);
  EXPECT_EQ(PixelBytes(dest), ReferenceKernel(*source, 2000, 97, rfTriangle));
}

TEST(KernelChunks, ASmallTargetOfATallSourceNeedsNoFullWorkBuffer) {
  // A full work buffer would be 6000 x 1500 x 3 = 27 MB; the memory cap
  // lets a chunk of 16 MB through, not that.
  auto source = MakeImage(60, 1500, px24RGB, kPattern);
  TPxBitmap dest(6000, 10, px24RGB);
  // 24 MB lies between the 16 MB chunk and the 27 MB full buffer. The cap is set after source and
  // destination exist and reset before ReferenceKernel builds its full buffer, so it applies to
  // the resampling call alone.
  SetAllocationCapForTesting(24 << 20);
  ResampleKernel24(*source, dest, rfTriangle, nullptr, nullptr, 2);
  SetAllocationCapForTesting(-1);
  EXPECT_EQ(PixelBytes(dest), ReferenceKernel(*source, 6000, 10, rfTriangle));
}

TEST(KernelVariants, GrayAndOneBitMatchTheThreeByteFilter) {
  for (const TResampleFilter filter : {rfTriangle, rfLanczos3, rfNearest}) {
    // Blocks 3 wide and 2 high alternate between set and clear. The other two images are derived
    // from this one, so the three formats hold the same picture.
    auto bits = MakeImage(23, 17, px1g, [](int x, int y, int) { return static_cast<uint8_t>((x / 3 + y / 2) & 1); });
    auto gray = MakeImage(23, 17, px8g,
                          [&](int x, int y, int) { return static_cast<uint8_t>(bits->GetPixelBit(x, y) ? 255 : 0); });
    auto rgb = MakeImage(23, 17, px24RGB, [&](int x, int y, int) { return gray->GetPixelByte(x, y); });
    TPxBitmap fromBits(9, 30, px24RGB);
    TPxBitmap fromGray(9, 30, px8g);
    TPxBitmap fromRgb(9, 30, px24RGB);
    ResampleKernelBW(*bits, fromBits, filter);
    ResampleKernelGray(*gray, fromGray, filter);
    ResampleKernel24(*rgb, fromRgb, filter, nullptr, nullptr, 2);
    EXPECT_EQ(PixelBytes(fromBits), PixelBytes(fromRgb)) << int{filter};
    for (int y = 0; y < 30; ++y) {
      // The three bytes of the colour result come from equal inputs, so comparing green is enough.
      for (int x = 0; x < 9; ++x) ASSERT_EQ(fromGray.GetPixelByte(x, y), fromRgb.GetPixelRGB(x, y).g) << x << "," << y;
    }
  }
}

TEST(KernelVariants, OvershootIsClamped) {
  // A hard edge enlarged with Lanczos3 rings past 0 and 255.
  auto edge = MakeImage(8, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(x < 4 ? 10 : 245); });
  TPxBitmap dest(40, 1, px8g);
  ResampleKernelGray(*edge, dest, rfLanczos3);
  int low = 255;
  int high = 0;
  for (int x = 0; x < 40; ++x) {
    low = std::min<int>(low, dest.GetPixelByte(x, 0));
    high = std::max<int>(high, dest.GetPixelByte(x, 0));
  }
  EXPECT_LT(low, 10) << "undershoot kept";
  EXPECT_GT(high, 245) << "overshoot kept";
  auto hard = MakeImage(8, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(x < 4 ? 0 : 255); });
  ResampleKernelGray(*hard, dest, rfLanczos3);
  // Below zero is clamped to 0, not wrapped around to a bright value.
  for (int x = 0; x < 18; ++x) EXPECT_LT(dest.GetPixelByte(x, 0), 60) << x;
}

TEST(KernelProgress, RisesOnTheCallingThreadAndStopsBelowOneHundred) {
  auto source = MakeImage(50, 40, px24RGB, kPattern);
  // The first size reduces both axes and the second enlarges them, in case the order of work
  // differs.
  for (const auto& size : {std::pair{20, 15}, std::pair{90, 70}}) {
    TPxBitmap dest(size.first, size.second, px24RGB);
    std::vector<int> reported;
    const auto caller = std::this_thread::get_id();
    ResampleKernel24(
        *source, dest, rfMitchell, nullptr,
        [&](void*, int Percent) {
          // The list is filled without a lock, so a call from a worker thread would also be a data
          // race.
          EXPECT_EQ(std::this_thread::get_id(), caller);
          reported.push_back(Percent);
        },
        4);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    // With 110 rows in the second case there are more rows than whole percentages, so some rows
    // must pass without a report.
    EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end()) << "only changes are reported";
    const int rows = 40 + size.second;
    // The half row in the divisor keeps the end below 100: 5500 / 55.5 = 99.1 and 11000 / 110.5 =
    // 99.5 both truncate to 99.
    EXPECT_EQ(reported.back(), static_cast<int>(rows * 100 / (rows + 0.5)));
  }
}

}  // namespace
}  // namespace folio::imaging
