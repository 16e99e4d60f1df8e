// Throughput of pixel-format conversion on 3000 x 2000 images, in pixels per
// second: CMYK to BGR through the system CMYK profile and by arithmetic,
// 8-bit gray to BGR, and BGR to a 256-colour palette.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "imaging/io/colorconv.h"
#include "imaging/io/pixelutils.h"

namespace {

using folio::imaging::TPxBitmap;
using folio::imaging::TPxPixelFormat;

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A memory-held image whose bytes vary smoothly, like a photograph.
std::unique_ptr<TPxBitmap> MakeSource(TPxPixelFormat format) {
  auto bitmap = std::make_unique<TPxBitmap>();
  // The size limit and the location are both set before Allocate, which is what creates the pixel
  // rows, so the benchmark works on memory rather than on a file.
  bitmap->SetMinFileSize(INT64_MAX);
  bitmap->SetLocation(folio::imaging::pxMemory);
  if (!bitmap->Allocate(kWidth, kHeight, format)) return nullptr;
  // Bytes of one row, without any padding: a 24-bit format gives 3000 * 24 / 8 = 9000.
  const int bytes = kWidth * folio::imaging::kPxBitsPerPixel[format] / 8;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < bytes; ++x) {
      // Here x counts bytes, not pixels. The product of sine and cosine stays within -1 and 1, so
      // the value runs from 0.5 to 254.5 and the cast cannot overflow a byte. The x % 4 and x % 3
      // terms shift the phase of neighbouring bytes, so that the channels of a pixel differ.
      row[x] =
          static_cast<uint8_t>(127.5 + 127 * std::sin(x * 0.0021 + (x % 4) * 1.3) * std::cos(y * 0.0017 + (x % 3)));
    }
  }
  return bitmap;
}

// Set up like the source but left unfilled, since the conversion writes its pixels; null when the
// allocation fails.
std::unique_ptr<TPxBitmap> MakeTarget(TPxPixelFormat format) {
  auto bitmap = std::make_unique<TPxBitmap>();
  bitmap->SetMinFileSize(INT64_MAX);
  bitmap->SetLocation(folio::imaging::pxMemory);
  if (!bitmap->Allocate(kWidth, kHeight, format)) return nullptr;
  return bitmap;
}

// Both images are made before the loop, so neither the allocation nor the sine pattern counts in
// the time. A failed allocation is reported as an error of the benchmark.
void RunConversion(benchmark::State& state, TPxPixelFormat from, TPxPixelFormat to) {
  auto source = MakeSource(from);
  auto target = MakeTarget(to);
  if (!source || !target) return state.SkipWithError("allocation failed");
  for (auto _ : state) {
    target->CopyAndConvertFormat(*source);
    benchmark::DoNotOptimize(target->GetScanline(0));
  }
  // One pass counts as 3000 * 2000 = 6,000,000 items, which makes the reported items per second
  // pixels per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

void BM_CmykToBgrProfile(benchmark::State& state) {
  folio::imaging::SetCmykProfilePath(folio::imaging::kSystemCmykProfilePath);
  // Without the profile the benchmark is skipped, so that no other way of converting is timed
  // under this name.
  if (!folio::imaging::LoadBuiltInCmykProfile()) return state.SkipWithError("system CMYK profile not available");
  RunConversion(state, folio::imaging::pxCMYK, folio::imaging::px24RGB);
}

// The profile path outlives the benchmark, so it is put back afterwards for whatever runs next.
// RunConversion returns here even when it skips.
void BM_CmykToBgrArithmetic(benchmark::State& state) {
  folio::imaging::SetCmykProfilePath("");
  RunConversion(state, folio::imaging::pxCMYK, folio::imaging::px24RGB);
  folio::imaging::SetCmykProfilePath(folio::imaging::kSystemCmykProfilePath);
}

void BM_Gray8ToBgr(benchmark::State& state) { RunConversion(state, folio::imaging::px8g, folio::imaging::px24RGB); }

void BM_BgrToPalette(benchmark::State& state) { RunConversion(state, folio::imaging::px24RGB, folio::imaging::px8p); }

BENCHMARK(BM_CmykToBgrProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmykToBgrArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gray8ToBgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BgrToPalette)->Unit(benchmark::kMillisecond);

}  // namespace
