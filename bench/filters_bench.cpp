// Throughput of the stream filters over 1 MiB of page-content-like text:
// Flate at the default level both ways, the PNG Paeth predictor, LZW and
// ASCII85 decoding, a stream's whole chain of LZW, Flate and a PNG
// predictor; and the first 4 KiB of a chain of two Flate steps whose
// data run on for a mebibyte that does not compress after them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "pdf/core/ASCII85.h"
#include "pdf/core/Flate.h"
#include "pdf/core/LZW.h"
#include "pdf/core/Structure.h"
#include "tests/pdf/core/LZWEncoder.h"

namespace {

using namespace folio::pdf;

constexpr size_t kSize = 1 << 20;

// Operators and numbers as a content stream holds them.
std::string ContentText() {
  std::mt19937 rng(1);
  std::string out;
  while (out.size() < kSize) {
    out += std::to_string(rng() % 612) + " " + std::to_string(rng() % 792) + (rng() % 2 ? " m\n" : " l\n");
    if (rng() % 5 == 0) out += "BT /F1 12 Tf (Text " + std::to_string(rng() % 1000) + ") Tj ET\n";
  }
  out.resize(kSize);
  return out;
}

void Finish(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize)); }

void BM_FlateCompress(benchmark::State& state) {
  const std::string text = ContentText();
  for (auto _ : state) benchmark::DoNotOptimize(FlateCompressString(text));
  Finish(state);
}

void BM_FlateDecompress(benchmark::State& state) {
  const std::string packed = FlateCompressString(ContentText());
  for (auto _ : state) benchmark::DoNotOptimize(FlateDecompressString(packed));
  Finish(state);
}

void BM_PaethRows(benchmark::State& state) {
  // 1 MiB of RGB rows of 1024 pixels, every row Paeth-filtered.
  std::string rows = ContentText();
  const size_t stride = 3 * 1024 + 1;
  for (size_t i = 0; i < rows.size(); i += stride) rows[i] = 4;
  TPDFFlateParms parms;
  parms.Predictor = 15;
  parms.Colors = 3;
  parms.Columns = 1024;
  for (auto _ : state) benchmark::DoNotOptimize(UndoPredictor(rows, parms));
  Finish(state);
}

void BM_LZWDecode(benchmark::State& state) {
  const std::string encoded = folio::test::LZWEncode(ContentText());
  TPDFLZWDecompressor decoder;
  decoder.SetEarlyChange(true);
  for (auto _ : state) benchmark::DoNotOptimize(decoder.Decompress(encoded));
  Finish(state);
}

void BM_ASCII85Decode(benchmark::State& state) {
  // Groups of five digits standing for 1 MiB of bytes.
  std::string text;
  for (size_t i = 0; i < kSize / 4; ++i) text += "9jqo^";
  text += "~>";
  for (auto _ : state) benchmark::DoNotOptimize(ASCII85DecodeString(text));
  Finish(state);
}

void BM_ChainWhole(benchmark::State& state) {
  // Rows of 1024 bytes under PNG Up, compressed, then LZW-coded.
  const std::string text = ContentText();
  std::string rows;
  for (size_t at = 0; at < text.size(); at += 1024) rows += '\x02' + text.substr(at, 1024);
  TPDFStructure structure;
  TPDFStream* stream = structure.NewStreamWithDict(
      folio::test::LZWEncode(FlateCompressString(rows)),
      dynamic_cast<TPDFDictionary*>(structure.Decode(
          "<< /Filter [ /LZWDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 1024 >> ] >>")));
  for (auto _ : state) benchmark::DoNotOptimize(stream->GetDecodedStream());
  Finish(state);
}

void BM_ChainPrefixBeforeLongData(benchmark::State& state) {
  std::mt19937 rng(2);
  std::string data = ContentText().substr(0, 4096);
  while (data.size() < kSize + 4096) data += static_cast<char>(rng() & 0xFF);
  TPDFStructure structure;
  TPDFStream* stream = structure.NewStreamWithDict(
      FlateCompressString(FlateCompressString(data)),
      dynamic_cast<TPDFDictionary*>(structure.Decode("<< /Filter [ /FlateDecode /FlateDecode ] >>")));
  std::string prefix;
  for (auto _ : state) benchmark::DoNotOptimize(stream->GetDecodedPrefix(4096, prefix));
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

}  // namespace

BENCHMARK(BM_FlateCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaethRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASCII85Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainPrefixBeforeLongData)->Unit(benchmark::kMicrosecond);
