// Throughput of the PDF syntax parser and writer over about 20 MB of
// typical object texts: page dictionaries with nested resources, page-tree
// Kids arrays, width arrays of numbers, text strings like those of content
// streams, and font descriptors.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/Structure.h"

namespace {

using namespace folio::pdf;

// Appends every part to text.
template <typename... TParts>
void Append(std::string& text, const TParts&... parts) {
  (text.append(parts), ...);
}

// Holds the object texts and their total size. The fixed seed repeats the same corpus on each run
// of a given build, so that runs can be compared.
class TCorpus {
public:
  TCorpus() {
    std::mt19937 random(42);
    // Both bounds are included.
    const auto number = [&](int low, int high) {
      return std::to_string(std::uniform_int_distribution<int>(low, high)(random));
    };
    // The fraction is not padded: 595 and 28 give "595.28", 595 and 7 give "595.7".
    const auto real = [&] {
      std::string value = number(0, 6000);
      Append(value, ".", number(0, 9999));
      return value;
    };
    size_t bytes = 0;
    // The six kinds of text take turns until the total reaches 20 MiB (20,971,520 bytes); the last
    // text may carry it a little past that.
    for (int i = 0; bytes < kTargetBytes; ++i) {
      std::string text;
      switch (i % 6) {
        case 0:  // a page with nested resources
          Append(text, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 ", real(), " ", real(), " ] /Contents ",
                 number(10, 99999), " 0 R /Resources << /Font << /F1 ", number(10, 99999), " 0 R /TarnwickF0a1b2c3d ",
                 number(10, 99999), " 0 R >> /XObject << /TarnwickIm01234567 ", number(10, 99999),
                 " 0 R >> /ExtGState << /GS1 << /Type /ExtGState /CA 0.5 /ca 0.5 >> >> /ProcSet [ /PDF /Text "
                 "/ImageB /ImageC /ImageI ] >> /Annots [ ",
                 number(10, 99999), " 0 R ] /Rotate 0 >>");
          break;
        case 1: {  // a Kids array
          text = "[ ";
          // The count is drawn through the same text helper and turned back into a number.
          const int count = std::stoi(number(10, 200));
          for (int k = 0; k < count; ++k) Append(text, number(3, 999999), " 0 R ");
          text += "]";
          break;
        }
        case 2:  // a widths array
          text = "[";
          for (int k = 0; k < 224; ++k) Append(text, " ", number(0, 1000));
          text += " ]";
          break;
        case 3: {  // content-like text strings, literal and hexadecimal
          text = "[ (";
          const int words = std::stoi(number(5, 60));
          // Words 3, 10, 17 and so on hold escaped parentheses, so the parser meets backslashes
          // inside a literal string.
          for (int k = 0; k < words; ++k) text += k % 7 == 3 ? "\\(note\\) " : "Lorem ipsum ";
          // The doubled backslashes put the escapes themselves into the text, not a raw carriage
          // return and line feed.
          text += "\\r\\n) -250 <";
          // Forty times 16 digits make 640 hexadecimal digits, or 320 bytes of string.
          for (int k = 0; k < 40; ++k) text += "0041004200430044";
          Append(text, "> ", real(), " ]");
          break;
        }
        case 4:  // a font descriptor
          // The name carries # escapes (#2B is a plus sign, #20 a space) and the Info string an
          // octal escape, so both decodings are exercised.
          Append(text,
                 "<< /Type /FontDescriptor /FontName /ABCDEF#2BLiberation#20Sans /Flags 32 /FontBBox [ -203 -303 "
                 "1050 910 ] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 ",
                 number(10, 99999), " 0 R /Info (Produced by Folioforge \\251 2024) >>");
          break;
        default:  // a stream dictionary with filters and parameters
          // Newlines separate the entries here, where the other kinds use spaces.
          Append(text, "<<\n/Length ", number(10, 999999),
                 "\n/Filter [ /FlateDecode ]\n/DecodeParms [ << /Predictor 12 /Columns 5 >> ]\n/LC /vTWK\n>>\n");
          break;
      }
      // The size must be taken before the move below, which leaves text with unspecified content.
      bytes += text.size();
      Texts.push_back(std::move(text));
    }
    Bytes = static_cast<int64_t>(bytes);
  }

  static constexpr size_t kTargetBytes = 20u << 20;
  std::vector<std::string> Texts;
  int64_t Bytes = 0;
};

// Built at the first call and shared by the benchmarks. Each of them calls it ahead of its timed
// loop, so building is not measured.
const TCorpus& Corpus() {
  static const TCorpus corpus;
  return corpus;
}

void BM_Parse(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  int32_t registered = 0;
  for (auto _ : state) {
    // A fresh structure for each pass keeps objects from piling up across iterations; its
    // construction and destruction count in the measured time.
    TPDFStructure structure;
    for (const std::string& text : corpus.Texts) benchmark::DoNotOptimize(structure.Decode(text));
    // Overwritten on each pass, so the counter reports the objects of one pass, not their sum.
    registered = structure.ObjectCount();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * corpus.Bytes);
  state.counters["texts"] = static_cast<double>(corpus.Texts.size());
  state.counters["objects"] = registered;
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  TPDFStructure structure;
  std::vector<TPDFObject*> objects;
  objects.reserve(corpus.Texts.size());
  // Parsing happens before the timed loop. The pointers are not freed here, and the structure
  // stays alive for as long as they are used.
  for (const std::string& text : corpus.Texts) objects.push_back(structure.Decode(text));
  int64_t written = 0;
  for (auto _ : state) {
    // Reset on each pass, so that it ends as the bytes of one pass; multiplied by the iterations
    // it gives the total.
    written = 0;
    for (const TPDFObject* obj : objects) {
      // Each object gets a string of its own, so its allocation is part of the time, unlike in
      // BM_WriteAppend.
      const std::string text = obj->Output();
      written += static_cast<int64_t>(text.size());
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * written);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// Writing into one reserved buffer, as a document save of many objects does.
void BM_WriteAppend(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  TPDFStructure structure;
  std::vector<TPDFObject*> objects;
  for (const std::string& text : corpus.Texts) objects.push_back(structure.Decode(text));
  std::string out;
  for (auto _ : state) {
    // The first pass grows the buffer; clear() normally keeps its capacity, so later passes append
    // without allocating anew.
    out.clear();
    for (const TPDFObject* obj : objects) obj->OutputTo(out);
    benchmark::DoNotOptimize(out.data());
  }
  // out still holds the last pass here, so its size is the bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteAppend)->Unit(benchmark::kMillisecond);

}  // namespace
