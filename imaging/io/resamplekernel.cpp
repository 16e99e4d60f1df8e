// The kernel-filter resampler: kernels, contributor lists, worker threads
// and the two passes.
#include "imaging/io/resamplekernel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <memory>
#include <system_error>

#include "imaging/io/bitops.h"
#include "imaging/io/dibbitmap.h"
#include "imaging/io/resamplecommon.h"
#include "platform/SystemInfo.h"

namespace folio::imaging {
namespace {

// The kernels' constants in extended precision.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kTwoThirds = 2.0L / 3;
constexpr long double kOneSixth = 1.0L / 6;
constexpr long double kSixteenThirds = 16.0L / 3;
constexpr long double kMinusSevenThirds = -7.0L / 3;
constexpr long double kThirtyTwoThirds = 32.0L / 3;

// Weights are kernel values times 256.
constexpr long double kWeightOne = 256;

// Source rows pass through the work buffer in chunks of about this size
// when the height shrinks.
constexpr int64_t kChunkBytes = int64_t{16} << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Kernels

double SincFunction(double x) {
  // The limit at 0, where the quotient below would be 0 / 0.
  if (x == 0) return 1;
  const long double t = kPi * x;
  return static_cast<double>(std::sin(t) / t);
}

double TriangleFilter(double x) {
  const long double a = std::fabs(x);
  return a < 1 ? static_cast<double>(1 - a) : 0;
}

// 2a^3 - 3a^2 + 1 falls smoothly from 1 at the centre through 0.5 at a = 0.5 to 0 at a = 1, with a
// flat slope at both ends.
double HermiteFilter(double x) {
  const long double a = std::fabs(x);
  return a < 1 ? static_cast<double>((2 * a - 3) * a * a + 1) : 0;
}

double BellFilter(double x) {
  const long double a = std::fabs(x);
  // Both parabolas give 0.5 at a = 0.5, so the kernel has no jump there.
  if (a < 0.5L) return static_cast<double>(0.75L - a * a);
  if (a < 1.5L) return static_cast<double>(0.5L * (a - 1.5L) * (a - 1.5L));
  return 0;
}

// The centre value is 2/3 and the neighbours at distance 1 get 1/6, so this kernel smooths even
// when the length does not change. The rounded weights 43, 171, 43 add up to 257, one reason why
// the real sum of each list is kept as its divisor.
double BSplineFilter(double x) {
  const long double a = std::fabs(x);
  if (a < 1) return static_cast<double>(a * a * a / 2 - a * a + kTwoThirds);
  if (a < 2) {
    const long double t = 2 - a;
    return static_cast<double>(t * t * t * kOneSixth);
  }
  return 0;
}

// The product has negative lobes beyond distance 1, so weights can be negative and sums can leave
// 0 .. 255. WeightedByte limits them.
double Lanczos3Filter(double x) {
  const double a = std::fabs(x);
  if (a >= 3) return 0;
  return static_cast<double>(static_cast<long double>(SincFunction(a)) * SincFunction(a / 3));
}

// The Mitchell-Netravali cubic with both parameters at 1/3. It is 8/9 at the centre, and both
// pieces give 1/18 at a = 1.
double MitchellFilter(double x) {
  const long double a = std::fabs(x);
  if (a < 1) return static_cast<double>((7 * a * a * a - 12 * a * a + kSixteenThirds) / 6);
  if (a < 2) return static_cast<double>((kMinusSevenThirds * a * a * a + 12 * a * a - 20 * a + kThirtyTwoThirds) / 6);
  return 0;
}

double NearestFilter(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

double LinearFilter(double x) {
  if (x < -1) return 0;
  if (x < 0) return 1 + x;
  if (x < 1) return 1 - x;
  return 0;
}

// BuildContributors indexes this table with Filter - rfTriangle, so the order must follow the
// enumeration. The number is the half-width searched around a centre; one smaller than the
// kernel's reach would cut off contributors.
const TResampleFilterEntry ResampleFilters[8] = {
    {TriangleFilter, 1}, {HermiteFilter, 1},  {BellFilter, 1.5},  {BSplineFilter, 2},
    {Lanczos3Filter, 3}, {MitchellFilter, 2}, {NearestFilter, 1}, {LinearFilter, 1},
};

// ---------------------------------------------------------------------------
// Contributor lists

namespace {

// Round to nearest, ties to even, limited to the 32-bit range.
int32_t RoundWeight(long double Value) {
  const long double rounded = std::nearbyint(Value);
  return static_cast<int32_t>(std::clamp<long double>(rounded, INT32_MIN, INT32_MAX));
}

// An index outside 0 .. Length - 1 reflected at the borders, then clamped.
int32_t MirrorIndex(int64_t Index, int64_t Length) {
  int64_t mirrored = Index;
  if (Index < 0) {
    // The two ends reflect differently. With a length of 10, index -1 becomes 1, while 10 becomes
    // 9 and 11 becomes 8.
    mirrored = -Index;
  } else if (Index >= Length) {
    mirrored = 2 * Length - 1 - Index;
  }
  // Needed when the kernel reaches further than the source is long. With a length of 1, index 3
  // reflects to -2 and ends at 0.
  return static_cast<int32_t>(std::clamp<int64_t>(mirrored, 0, Length - 1));
}

// Floor and ceiling as 64-bit integers, far beyond any image size.
int64_t FloorIndex(long double X) {
  // Limited before the cast, because converting a floating value outside the integer's range is
  // undefined.
  return static_cast<int64_t>(std::clamp<long double>(std::floor(X), -1e15L, 1e15L));
}
int64_t CeilIndex(long double X) { return static_cast<int64_t>(std::clamp<long double>(std::ceil(X), -1e15L, 1e15L)); }

}  // namespace

// Finds, for each destination position, the source pixels under the kernel and their integer
// weights. Five pixels into three with the triangle give scale 0.5 and centres 0, 2 and 4. The
// kernel is stretched to a half-width of 2, and the middle list is pixels 1, 2, 3 with weights 64,
// 128, 64.
TCListList BuildContributors(int SourceLength, int DestLength, TResampleFilter Filter) {
  TCListList lists;
  if (SourceLength <= 0 || DestLength <= 0 || !IsKernelFilter(Filter)) return lists;
  const TResampleFilterEntry& entry = ResampleFilters[Filter - rfTriangle];
  // Using length - 1 puts the first and last pixels of both rows on each other. A length of 1
  // would make one of the terms 0, so the plain ratio is used there.
  const double scale = SourceLength == 1 || DestLength == 1 ? DoubleQuotient(DestLength, SourceLength)
                                                            : DoubleQuotient(DestLength - 1, SourceLength - 1);
  const bool shrinking = scale < 1;
  const double width = shrinking ? DoubleQuotient(entry.Width, scale) : entry.Width;
  const double fscale = shrinking ? DoubleQuotient(1, scale) : 1;

  // Room of every list: trunc(2 * width + 1) contributors at most.
  const long double room = std::trunc(2.0L * width + 1) + 1;
  const long double bytes = room * DestLength * sizeof(TContributor) + DestLength * 32.0L;
  // The check comes before the lists start to grow, so an oversized request fails at once.
  if (bytes > static_cast<long double>(AllocationCap())) ThrowOutOfMemory();

  lists.fStarts.reserve(static_cast<size_t>(DestLength) + 1);
  lists.fWeightSums.reserve(static_cast<size_t>(DestLength));
  // The items of all lists lie in one array. List i runs from fStarts[i] up to but not including
  // fStarts[i + 1], hence the leading 0 and one entry more than there are destinations.
  lists.fStarts.push_back(0);
  const auto kernelAt = [&](long double Distance) {
    return entry.Filter(static_cast<double>(shrinking ? Distance / fscale : Distance));
  };
  for (int i = 0; i < DestLength; ++i) {
    const double center = DoubleQuotient(i, scale);
    const int64_t left = FloorIndex(static_cast<long double>(center) - width);
    const int64_t right = CeilIndex(static_cast<long double>(center) + width);
    int64_t weightSum = 0;
    int64_t absSum = 0;
    for (int64_t j = left; j <= right; ++j) {
      const long double k = kernelAt(static_cast<long double>(center) - static_cast<long double>(j));
      // Dividing by fscale keeps the sum near 256 although the stretched kernel covers more
      // pixels. At an fscale of 512 the triangle's peak is 0.5, which rounds to 0, and the
      // fallback below takes over.
      const int32_t weight = RoundWeight(shrinking ? k * kWeightOne / fscale : k * kWeightOne);
      if (weight == 0) continue;
      // Reflection can name a pixel twice. Both entries stay in the list and their weights simply
      // add up when the row is filtered.
      lists.fItems.push_back(TContributor{MirrorIndex(j, SourceLength), weight});
      weightSum += weight;
      absSum += std::abs(static_cast<int64_t>(weight));
    }
    if (lists.fItems.size() == lists.fStarts.back()) {
      // Every weight rounded to 0: a plain mean over the kernel's positive
      // part rather than a black pixel.
      for (int64_t j = left; j <= right; ++j) {
        if (kernelAt(static_cast<long double>(center) - static_cast<long double>(j)) <= 0) continue;
        // With weights of 1 the sum equals the number of entries, so WeightedByte returns their
        // mean.
        lists.fItems.push_back(TContributor{MirrorIndex(j, SourceLength), 1});
        ++weightSum;
        ++absSum;
      }
    }
    const size_t first = lists.fStarts.back();
    bool consecutive = true;
    // Reflected lists fail this test: the first list of the example with five pixels into three is
    // 1, 0, 1. A list of one item passes.
    for (size_t k = first + 1; k < lists.fItems.size() && consecutive; ++k) {
      consecutive = lists.fItems[k].pixel == lists.fItems[k - 1].pixel + 1;
    }
    lists.fStarts.push_back(lists.fItems.size());
    lists.fWeightSums.push_back(weightSum);
    lists.fConsecutive.push_back(consecutive);
    // Sums the magnitudes, not the signed weights, because a partial sum with negative weights can
    // be larger than the final one. FilterRow and RunKernelJob choose their integer width by this
    // value.
    lists.fMaxAbsWeightSum = std::max(lists.fMaxAbsWeightSum, absSum);
  }
  return lists;
}

// ---------------------------------------------------------------------------
// Threads

std::vector<TResampleBand> HorizontalBands(int Rows, int ThreadCount) {
  const int threads = std::max(1, ThreadCount);
  const int rows = std::max(0, Rows);
  const int band = rows / threads;
  std::vector<TResampleBand> bands;
  bands.reserve(static_cast<size_t>(threads));
  for (int k = 0; k < threads - 1; ++k) bands.push_back(TResampleBand{k * band, band});
  // The last band takes the remainder: 10 rows for 4 threads give 2, 2, 2, 4. With fewer rows than
  // threads the earlier bands are empty and the last holds all rows.
  bands.push_back(TResampleBand{(threads - 1) * band, rows - (threads - 1) * band});
  return bands;
}

// Destroying a std::thread that is still joinable ends the program. Waiting here also lets the
// workers finish before the data they refer to goes away when an exception unwinds the caller.
TPxThreadPool::~TPxThreadPool() { WaitAll(); }

void TPxThreadPool::Add(std::function<void()> Work) {
  // The slot is shared by the thread and the pool. An exception must not leave the thread's
  // function, so it is parked here until Join reads it.
  auto error = std::make_shared<std::exception_ptr>();
  try {
    fThreads.emplace_back([Work, error] {
      try {
        Work();
      } catch (...) {
        *error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work is done here instead.
    Work();
    return;
  }
  fErrors.push_back(error);
}

void TPxThreadPool::WaitAll() noexcept {
  for (auto& thread : fThreads) {
    // The test allows a second call, as when the destructor follows Join.
    if (thread.joinable()) thread.join();
  }
}

// Waits for all threads before reading the slots, which makes those reads free of races. The error
// rethrown is the first in the order of Add, not in time; later ones are dropped. The pool is
// empty afterwards and can be used again.
void TPxThreadPool::Join() {
  WaitAll();
  fThreads.clear();
  std::exception_ptr first;
  for (const auto& error : fErrors) {
    if (*error && !first) first = *error;
  }
  fErrors.clear();
  if (first) std::rethrow_exception(first);
}

int ResampleThreadCount(const TPxBitmap& Src) {
  static const int cores = std::max(1, folio::ProcessorCoreCount());
  // ResampleKernel24 applies the same limit for pxFile itself, whatever count it is given.
  return Src.GetLocation() == pxFile ? 1 : cores;
}

// ---------------------------------------------------------------------------
// The passes

namespace {

// Sum / WeightSum truncated toward zero, or Sum / 256 when the weights sum
// to 0, clamped to a byte (a negative sum gives 0). For the usual positive
// weight sum the quotient comes from the reciprocal: (Sum + 0.5) / WeightSum
// lies at least 0.5 / WeightSum away from any integer, far more than the
// product's rounding error below 256, so the truncation is exact.
inline uint8_t WeightedByte(int64_t Sum, int64_t WeightSum, double Reciprocal) {
  if (WeightSum > 0) {
    if (Sum <= 0) return 0;
    // With weights adding up to 257 and all samples 100, the sum is 25700 and the quotient about
    // 100.002, which truncates to 100. Without the 0.5 a product just under 100 would become 99.
    const double quotient = (static_cast<double>(Sum) + 0.5) * Reciprocal;
    // Compared before the cast, since a double beyond the byte range must not be converted.
    return quotient >= 255 ? uint8_t{255} : static_cast<uint8_t>(quotient);
  }
  const int64_t value = WeightSum != 0 ? Sum / WeightSum : Sum / 256;
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// Source row Row as samples of C bytes per pixel; Scratch has room for a
// row of samples when the source needs unpacking.
using TRowReader = std::function<const uint8_t*(int Row, uint8_t* Scratch)>;

// What both passes share. Worker threads read it at the same time, so it stays constant while they
// run, and Reader must write to nothing but the Scratch it is handed. Dst and Progress are
// references and must outlive the job.
struct TKernelJob {
  TRowReader Reader;
  int SourceWidth;
  int SourceHeight;
  TPxBitmap& Dst;
  TCListList Horizontal;
  TCListList Vertical;
  int ThreadCount;
  TResampleProgress& Progress;
};

// Most lists cover consecutive source pixels (all but those reflected at a
// border); those are walked with a pointer instead of by index.
template <int C, typename TSum>
void FilterRow(const uint8_t* Source, uint8_t* Out, const TCListList& Lists) {
  const int count = Lists.Count();
  for (int i = 0; i < count; ++i) {
    const std::span<const TContributor> list = Lists[i];
    // An empty list leaves the sums at 0, and its weight sum of 0 then gives a byte of 0.
    TSum sums[C] = {};
    if (!list.empty() && Lists.IsConsecutive(i)) {
      const uint8_t* p = Source + static_cast<size_t>(list.front().pixel) * C;
      for (const TContributor& contributor : list) {
        const auto weight = static_cast<TSum>(contributor.weight);
        for (int b = 0; b < C; ++b) sums[b] += weight * p[b];
        p += C;
      }
    } else {
      for (const TContributor& contributor : list) {
        const uint8_t* p = Source + static_cast<size_t>(contributor.pixel) * C;
        const auto weight = static_cast<TSum>(contributor.weight);
        for (int b = 0; b < C; ++b) sums[b] += weight * p[b];
      }
    }
    const int64_t weightSum = Lists.WeightSum(i);
    const double reciprocal = Lists.Reciprocal(i);
    for (int b = 0; b < C; ++b) {
      Out[static_cast<size_t>(i) * C + static_cast<size_t>(b)] = WeightedByte(sums[b], weightSum, reciprocal);
    }
  }
}

template <int C>
void FilterRow(const uint8_t* Source, uint8_t* Out, const TCListList& Lists) {
  // 32-bit sums whenever no list can overflow them.
  if (Lists.MaxAbsWeightSum() <= INT32_MAX / 255) {
    FilterRow<C, int32_t>(Source, Out, Lists);
  } else {
    FilterRow<C, int64_t>(Source, Out, Lists);
  }
}

// The worker of one band: filters its source rows into their work rows.
struct TResampleHorizThread {
  // Both references stay valid because HorizontalChunk waits for its workers before it returns or
  // unwinds.
  const TKernelJob& sharedFields;
  TPxWorkBitmap& work;
  int firstRow;  // source row of work row 0
  TResampleBand band;

  // RowDone, when given, hears the band's row index after every row.
  template <int C>
  void Execute(const std::function<void(int)>* RowDone) const {
    // Each worker has its own scratch row, so Reader can unpack rows on several threads at once.
    std::vector<uint8_t> scratch(static_cast<size_t>(sharedFields.SourceWidth) * C);
    for (int t = 0; t < band.rowCount; ++t) {
      const int y = band.startY + t;
      const uint8_t* source = sharedFields.Reader(firstRow + y, scratch.data());
      // Bands do not overlap, so no two workers write the same work row and no lock is needed.
      FilterRow<C>(source, work.GetRowAddress(y), sharedFields.Horizontal);
      if (RowDone) (*RowDone)(t);
    }
  }
};

// Horizontal pass over Count source rows from First into work rows 0 ..
// Count - 1. Band 0 runs on the calling thread and reports progress.
template <int C>
void HorizontalChunk(const TKernelJob& Job, TPxWorkBitmap& Work, int First, int Count,
                     const std::function<void(int)>& RowDone) {
  const auto bands = HorizontalBands(Count, Job.ThreadCount);
  TPxThreadPool pool;
  for (size_t k = 1; k < bands.size(); ++k) {
    if (bands[k].rowCount == 0) continue;
    const TResampleHorizThread worker{Job, Work, First, bands[k]};
    // The worker is captured by value because the local one ends with this turn of the loop.
    pool.Add([worker] { worker.Execute<C>(nullptr); });
  }
  const TResampleHorizThread own{Job, Work, First, bands[0]};
  own.Execute<C>(&RowDone);
  // The vertical pass reads the work rows next, so they must all be finished here. A worker's
  // exception also surfaces at this point.
  pool.Join();
}

// Accumulators of the destination rows in progress, reused as rows finish.
template <typename TSum>
class TRowSums {
public:
  explicit TRowSums(size_t Length) : fLength(Length) {}
  TSum* Acquire() {
    if (fFree.empty()) {
      // make_unique zeroes a new array, so just the reused ones have to be cleared below.
      fBuffers.push_back(std::make_unique<TSum[]>(fLength));
      return fBuffers.back().get();
    }
    TSum* sums = fFree.back();
    fFree.pop_back();
    std::fill_n(sums, fLength, TSum{0});
    return sums;
  }
  void Release(TSum* Sums) { fFree.push_back(Sums); }

private:
  size_t fLength;
  // fBuffers owns the arrays, while fFree merely points to those not in use.
  std::vector<std::unique_ptr<TSum[]>> fBuffers;
  std::vector<TSum*> fFree;
};

// Runs the two passes chunk by chunk. HorizontalChunk fills the work rows with finished bytes,
// then their contributions are added to the sums of the destination rows they touch. A destination
// row is written once its last source row has gone through, so its sums may live across several
// chunks.
template <int C, int OutC, typename TSum>
void RunKernel(const TKernelJob& Job) {
  const int sh = Job.SourceHeight;
  const int dw = Job.Dst.GetWidth();
  const int dh = Job.Dst.GetHeight();
  const auto rowBytes = static_cast<size_t>(dw) * C;
  // A growing height keeps all work rows (fewer than the destination's
  // rows); a shrinking one takes the source in chunks.
  int chunkRows = sh;
  if (dh < sh) {
    // For 2000 three-byte pixels a row has 6000 bytes, so a chunk holds 2796 rows. The lower limit
    // gives each thread at least one row, even if that exceeds the chunk size. Taking the minimum
    // with sh keeps the clamp's limits in order.
    const int64_t fitting = std::max<int64_t>(1, kChunkBytes / static_cast<int64_t>(rowBytes));
    chunkRows = static_cast<int>(std::clamp<int64_t>(fitting, std::min(Job.ThreadCount, sh), sh));
  }
  TPxWorkBitmap work;
  if (!work.AllocateBits(static_cast<int>(rowBytes), chunkRows, 8)) ThrowOutOfMemory();

  // A row without contributors keeps INT_MAX and -1, so the chunk loop passes over it and the last
  // loop handles it. Minimum and maximum are searched because reflected lists are not in ascending
  // order.
  std::vector<int> firstRow(static_cast<size_t>(dh), INT_MAX);
  std::vector<int> lastRow(static_cast<size_t>(dh), -1);
  for (int j = 0; j < dh; ++j) {
    for (const TContributor& contributor : Job.Vertical[j]) {
      firstRow[static_cast<size_t>(j)] = std::min(firstRow[static_cast<size_t>(j)], contributor.pixel);
      lastRow[static_cast<size_t>(j)] = std::max(lastRow[static_cast<size_t>(j)], contributor.pixel);
    }
  }
  std::vector<TSum*> open(static_cast<size_t>(dh), nullptr);
  std::vector<bool> done(static_cast<size_t>(dh), false);
  TRowSums<TSum> sums(rowBytes);
  // The 0.5 keeps the value just under 100 even after all sh + dh steps.
  const double factor = 100.0 / (static_cast<double>(sh) + dh + 0.5);
  int destDone = 0;
  const auto report = [&](int64_t Steps) { Job.Progress.ReportSteps(Steps, factor); };
  const auto finish = [&](int j, const TSum* Sums) {
    uint8_t* out = Job.Dst.GetScanline(j);
    const int64_t weightSum = Job.Vertical.WeightSum(j);
    const double reciprocal = Job.Vertical.Reciprocal(j);
    if constexpr (C == OutC) {
      for (size_t k = 0; k < rowBytes; ++k) out[k] = WeightedByte(Sums ? Sums[k] : 0, weightSum, reciprocal);
    } else {
      // Here a work row has one byte per pixel, so i counts pixels and each result is spread over
      // the OutC bytes of the destination pixel.
      for (size_t i = 0; i < rowBytes; ++i) {
        SetGrayPixel(out + i * OutC, WeightedByte(Sums ? Sums[i] : 0, weightSum, reciprocal));
      }
    }
    done[static_cast<size_t>(j)] = true;
    ++destDone;
  };

  for (int first = 0; first < sh; first += chunkRows) {
    const int count = std::min(chunkRows, sh - first);
    const int end = first + count;
    const int destBefore = destDone;
    const std::function<void(int)> rowDone = [&](int t) {
      // An estimate that takes the other bands to be as far along as band 0. With 4 threads, t = 2
      // counts as 9 rows, limited to the rows of the chunk. destBefore adds the destination rows
      // already written.
      report(first + std::min<int64_t>(static_cast<int64_t>(Job.ThreadCount) * t + 1, count) + destBefore);
    };
    HorizontalChunk<C>(Job, work, first, count, rowDone);
    for (int j = 0; j < dh; ++j) {
      const auto at = static_cast<size_t>(j);
      if (done[at] || firstRow[at] >= end || lastRow[at] < first) continue;
      // The sums are taken when the first contributing chunk arrives, so memory is held for the
      // rows in progress and not for the whole image.
      TSum* rowSums = open[at] ? open[at] : (open[at] = sums.Acquire());
      for (const TContributor& contributor : Job.Vertical[j]) {
        // Contributors of other chunks are added when their own rows are in the work buffer.
        if (contributor.pixel < first || contributor.pixel >= end) continue;
        const uint8_t* row = work.GetRowAddress(contributor.pixel - first);
        const auto weight = static_cast<TSum>(contributor.weight);
        for (size_t k = 0; k < rowBytes; ++k) rowSums[k] += weight * static_cast<TSum>(row[k]);
      }
      // No later chunk can contribute, so the row is written and its buffer goes back for reuse.
      // Clearing the open entry drops the pointer to a buffer that another row may now take.
      if (lastRow[at] < end) {
        finish(j, rowSums);
        sums.Release(rowSums);
        open[at] = nullptr;
        report(static_cast<int64_t>(end) + destDone);
      }
    }
  }
  // Rows without contributors.
  for (int j = 0; j < dh; ++j) {
    if (done[static_cast<size_t>(j)]) continue;
    // With no sums and a weight sum of 0 these rows are written as 0 instead of keeping what Dst
    // held before.
    finish(j, nullptr);
    report(static_cast<int64_t>(sh) + destDone);
  }
}

template <int C, int OutC>
void RunKernelJob(const TKernelJob& Job) {
  // 32-bit sums whenever no row can overflow them.
  if (Job.Vertical.MaxAbsWeightSum() <= INT32_MAX / 255) {
    RunKernel<C, OutC, int32_t>(Job);
  } else {
    RunKernel<C, OutC, int64_t>(Job);
  }
}

bool Resamplable(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter) {
  return IsKernelFilter(Filter) && !Src.IsEmpty() && !Dst.IsEmpty();
}

}  // namespace

void ResampleKernel24(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                      const TPxProgressEvent& OnProgress, int ThreadCount) {
  if (!Resamplable(Src, Dst, Filter) || Src.GetBitCount() != 24 || Dst.GetBitCount() != 24) return;
  const TResampleAccess access(Src, Dst);
  TResampleProgress progress(Sender, OnProgress, true);
  // The rows already have three bytes per pixel, so Reader returns the scan line itself and leaves
  // the scratch row alone.
  const TKernelJob job{[&Src](int Row, uint8_t*) -> const uint8_t* { return Src.GetScanline(Row); },
                       Src.GetWidth(),
                       Src.GetHeight(),
                       Dst,
                       BuildContributors(Src.GetWidth(), Dst.GetWidth(), Filter),
                       BuildContributors(Src.GetHeight(), Dst.GetHeight(), Filter),
                       Src.GetLocation() == pxFile ? 1 : std::max(1, ThreadCount),
                       progress};
  RunKernelJob<3, 3>(job);
}

void ResampleKernelGray(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter) {
  if (!Resamplable(Src, Dst, Filter) || Src.GetBitCount() != 8 || Dst.GetBitCount() != 8) return;
  const TResampleAccess access(Src, Dst);
  TResampleProgress progress(nullptr, nullptr, true);
  const TKernelJob job{[&Src](int Row, uint8_t*) -> const uint8_t* { return Src.GetScanline(Row); },
                       Src.GetWidth(),
                       Src.GetHeight(),
                       Dst,
                       BuildContributors(Src.GetWidth(), Dst.GetWidth(), Filter),
                       BuildContributors(Src.GetHeight(), Dst.GetHeight(), Filter),
                       1,
                       progress};
  RunKernelJob<1, 1>(job);
}

void ResampleKernelBW(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter) {
  if (!Resamplable(Src, Dst, Filter) || Src.GetPixelFormat() != px1g || Dst.GetBitCount() != 24) return;
  const TResampleAccess access(Src, Dst);
  TResampleProgress progress(nullptr, nullptr, true);
  const int width = Src.GetWidth();
  const TKernelJob job{[&Src, width](int Row, uint8_t* Scratch) -> const uint8_t* {
                         const uint8_t* bits = Src.GetScanline(Row);
                         // Each bit becomes a byte of its own, so that the one-channel filter can
                         // work on the row.
                         for (int x = 0; x < width; ++x) Scratch[x] = static_cast<uint8_t>(BitSample(bits, x));
                         return Scratch;
                       },
                       width,
                       Src.GetHeight(),
                       Dst,
                       BuildContributors(width, Dst.GetWidth(), Filter),
                       BuildContributors(Src.GetHeight(), Dst.GetHeight(), Filter),
                       1,
                       progress};
  // One channel is filtered, and the result is widened to three equal bytes as the destination row
  // is written.
  RunKernelJob<1, 3>(job);
}

}  // namespace folio::imaging
