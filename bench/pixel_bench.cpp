// Throughput of the pixel container: row access (GetScanline over every row,
// reading and writing) and whole-image copies, for memory-held and
// temporary-file-held images of 6000 x 4000 pixels at 24 bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/io/pixelutils.h"

namespace {

using folio::imaging::TPxBitmap;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The values travel through Arg() and Args() and come back from state.range() as int64_t, which is
// why the enum has that underlying type.
enum TStorage : int64_t { kMemory = 0, kFile = 1 };

const char* StorageName(int64_t storage) { return storage == kMemory ? "memory" : "file"; }

// Both storage settings are made before Allocate, so they are in force when the pixels get their
// place. A failed allocation gives null, which each benchmark must test before it touches the
// image.
std::unique_ptr<TPxBitmap> MakeImage(int64_t storage) {
  auto bitmap = std::make_unique<TPxBitmap>();
  bitmap->SetMinFileSize(storage == kMemory ? INT64_MAX : 0);
  bitmap->SetLocation(storage == kMemory ? folio::imaging::pxMemory : folio::imaging::pxFile);
  if (!bitmap->Allocate(kWidth, kHeight, folio::imaging::px24RGB)) return nullptr;
  // Filling every row here keeps the first touch of the storage out of the timed loops. The fill
  // byte repeats after 256 rows: row 255 gets 255, row 256 gets 0 again.
  for (int y = 0; y < kHeight; ++y)
    std::memset(bitmap->GetScanline(y), y & 0xFF, static_cast<size_t>(bitmap->GetRowLen()));
  return bitmap;
}

// The cast comes before the multiplication, so the product is formed in 64 bits: rows of 18000
// bytes times 4000 rows give 72,000,000.
int64_t ImageBytes(TPxBitmap& bitmap) { return static_cast<int64_t>(bitmap.GetRowLen()) * bitmap.GetHeight(); }

void BM_RowRead(benchmark::State& state) {
  auto bitmap = MakeImage(state.range(0));
  if (!bitmap) return state.SkipWithError("allocation failed");
  // Set only after MakeImage, which has to write its fill pattern first.
  bitmap->Access = folio::imaging::pxdRead;
  // Whole words only: 18000 bytes make 2250 words with nothing left over, while a row length not
  // divisible by 8 would leave its tail unread.
  const auto words = static_cast<size_t>(bitmap->GetRowLen()) / sizeof(uint64_t);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = bitmap->GetScanline(y);
      for (size_t i = 0; i < words; ++i) {
        uint64_t word;
        // memcpy reads the word without any demand on the alignment of the row.
        std::memcpy(&word, row + i * sizeof word, sizeof word);
        sum += word;
      }
    }
    // Without a use of the sum the compiler could drop the whole read loop.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * ImageBytes(*bitmap));
  state.SetLabel(StorageName(state.range(0)));
}

void BM_RowWrite(benchmark::State& state) {
  auto bitmap = MakeImage(state.range(0));
  if (!bitmap) return state.SkipWithError("allocation failed");
  bitmap->Access = folio::imaging::pxdWrite;
  const auto bytes = static_cast<size_t>(bitmap->GetRowLen());
  int value = 0;
  for (auto _ : state) {
    // The value runs on across iterations, so a row does not get the same byte twice running: 4000
    // rows move it by 160 modulo 256.
    for (int y = 0; y < kHeight; ++y) std::memset(bitmap->GetScanline(y), ++value & 0xFF, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * ImageBytes(*bitmap));
  state.SetLabel(StorageName(state.range(0)));
}

// Read, change and write back every row (the default access).
void BM_RowReadWrite(benchmark::State& state) {
  auto bitmap = MakeImage(state.range(0));
  if (!bitmap) return state.SkipWithError("allocation failed");
  const auto bytes = static_cast<size_t>(bitmap->GetRowLen());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      // The sum is an int; the cast wraps 255 + 1 back to 0.
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * ImageBytes(*bitmap));
  state.SetLabel(StorageName(state.range(0)));
}

// Assign from a source in one storage into a target in another.
void BM_Copy(benchmark::State& state) {
  auto source = MakeImage(state.range(0));
  auto target = MakeImage(state.range(1));
  if (!source || !target) return state.SkipWithError("allocation failed");
  for (auto _ : state) {
    target->Assign(*source);
    benchmark::ClobberMemory();
  }
  // Bytes count once per copy, by the source's size, although a copy both reads and writes them.
  state.SetBytesProcessed(state.iterations() * ImageBytes(*source));
  state.SetLabel(std::string(StorageName(state.range(0))) + " -> " + StorageName(state.range(1)));
}

BENCHMARK(BM_RowRead)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowWrite)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowReadWrite)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);
// The first argument is the source's storage, the second the target's.
BENCHMARK(BM_Copy)
    ->Args({kMemory, kMemory})
    ->Args({kMemory, kFile})
    ->Args({kFile, kMemory})
    ->Args({kFile, kFile})
    ->Unit(benchmark::kMillisecond);

}  // namespace
