#pragma once
// The kernel-filter resampler (rfTriangle .. rfLinear): separable and
// two-pass. Per axis, every destination index gets a list of contributors
// (source index, integer weight = kernel value * 256) built once; the
// horizontal pass filters source rows into work rows of destination width,
// split over one worker thread per processor core for 24-bit images, and the
// vertical pass filters work rows into the destination on the calling
// thread.
//
// Work memory: when the height grows, a work buffer of destination width by
// source height (smaller than the destination); when it shrinks, the source
// rows go through in chunks of bounded size and each destination row sums
// the chunks' contributions as they pass. The results are the same either
// way, and the same for any number of threads.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "imaging/io/resample.h"

namespace folio::imaging {

// The kernels: x is the signed distance in source pixels.
double SincFunction(double x);
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double BSplineFilter(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);
double NearestFilter(double x);
double LinearFilter(double x);

struct TResampleFilterEntry {
  double (*Filter)(double);
  double Width;  // radius R in source pixels
};
// Kernel and radius of the kernel filters, indexed by filter - rfTriangle.
extern const TResampleFilterEntry ResampleFilters[8];

struct TContributor {
  int32_t pixel;   // source index
  int32_t weight;  // kernel value * 256, rounded
};

// The contributor lists of one axis: for every destination index the source
// indexes with a non-zero weight, in order, with the sum of their weights.
class TCListList {
public:
  int Count() const { return static_cast<int>(fWeightSums.size()); }
  std::span<const TContributor> operator[](int Index) const {
    const auto at = static_cast<size_t>(Index);
    return {fItems.data() + fStarts[at], fItems.data() + fStarts[at + 1]};
  }
  int64_t WeightSum(int Index) const { return fWeightSums[static_cast<size_t>(Index)]; }
  // 1 / WeightSum as a double (0 for a zero sum).
  double Reciprocal(int Index) const {
    const int64_t sum = WeightSum(Index);
    return sum != 0 ? 1.0 / static_cast<double>(sum) : 0;
  }
  // Whether list Index names consecutive source pixels, in order.
  bool IsConsecutive(int Index) const { return fConsecutive[static_cast<size_t>(Index)]; }
  // The largest sum of weight magnitudes of any list.
  int64_t MaxAbsWeightSum() const { return fMaxAbsWeightSum; }

private:
  friend TCListList BuildContributors(int SourceLength, int DestLength, TResampleFilter Filter);
  std::vector<TContributor> fItems;
  std::vector<size_t> fStarts;
  std::vector<int64_t> fWeightSums;
  std::vector<bool> fConsecutive;
  int64_t fMaxAbsWeightSum = 0;
};

// Lists for DestLength indexes over SourceLength pixels (both positive) with
// a kernel filter. The scale s is N / S when either length is 1, else
// (N - 1) / (S - 1), so the end pixels line up; a shrinking axis stretches
// the kernel by 1 / s and scales it by s. Indexes outside the source reflect
// at the borders (-1 reads 1, S reads S - 1). When every weight of an index
// rounds to 0 (a reduction by several hundred times), the index averages the
// pixels under the kernel's positive part instead. std::bad_alloc when the
// lists would not fit the memory.
TCListList BuildContributors(int SourceLength, int DestLength, TResampleFilter Filter);

// First row and row count of the band of each of ThreadCount workers over
// Rows rows: Rows div ThreadCount rows each, the last one taking the rest.
struct TResampleBand {
  int startY;
  int rowCount;
};
std::vector<TResampleBand> HorizontalBands(int Rows, int ThreadCount);

// Worker threads of one pass. Add starts a thread for Work (or runs it on the
// calling thread when no thread can be started); Join waits for every thread
// in the order added and raises the first exception a worker raised.
class TPxThreadPool {
public:
  TPxThreadPool() = default;
  ~TPxThreadPool();
  TPxThreadPool(const TPxThreadPool&) = delete;
  TPxThreadPool& operator=(const TPxThreadPool&) = delete;
  void Add(std::function<void()> Work);
  void Join();

private:
  void WaitAll() noexcept;
  std::vector<std::thread> fThreads;
  std::vector<std::shared_ptr<std::exception_ptr>> fErrors;  // one per thread, written by it
};

// Threads for the horizontal pass over Src: one when its rows live in a
// temporary file (a read there changes the container's working row), else
// the processor core count, counted once per process.
int ResampleThreadCount(const TPxBitmap& Src);

// Three-byte pixels (px24RGB) into three-byte pixels, with ThreadCount
// workers for the horizontal pass. Progress as whole percentages of the
// rows of both passes, only when the value changes, on the calling thread.
void ResampleKernel24(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter, void* Sender,
                      const TPxProgressEvent& OnProgress, int ThreadCount);
// One byte per pixel into one byte per pixel; single thread, no progress.
void ResampleKernelGray(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter);
// px1g (a set bit is 255) into a 24-bit gray image; single thread.
void ResampleKernelBW(TPxBitmap& Src, TPxBitmap& Dst, TResampleFilter Filter);

}  // namespace folio::imaging
