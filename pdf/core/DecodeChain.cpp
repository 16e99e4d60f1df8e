// Undoing the filters of a stream, first filter first.
//
// One chain serves two kinds of caller. The lenient one (GetDecodedStream)
// never fails: unknown filters pass the data on and damaged data give what
// could be decoded. The strict one (TryGetDecodedStream) fails instead, for
// callers that would otherwise store partial text in place of a stream.
//
// The chain is bounded as a whole, by what its caller can use. A caller that
// reads only the first bytes of the data (the rows of a cross-reference
// stream, the samples of an image) has the last decoding step stop there,
// and every step before it may give no more than the steps after it take to
// give their share; a caller that needs every byte bounds each step by
// DecodedSizeLimit(). A step that would pass its bound stops the chain, so
// one expanding step feeding another costs what the bounds allow, never the
// product of the steps' expansions.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "pdf/core/ASCII85.h"
#include "pdf/core/Flate.h"
#include "pdf/core/LZW.h"
#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

enum class TDecodeMode { Lenient, Strict };

// A whole-data caller's request: every step bounded by the cap only.
constexpr uint64_t kWholeData = UINT64_MAX;

// How the chain ended: with its data, failed (strictly), or stopped by a
// step that would pass its bound.
enum class TChainEnd { Decoded, Failed, OverBound };

enum class TFilterKind {
  Flate,
  LZW,
  ASCII85,
  ASCIIHex,
  Passed,   // the security handler deciphers; the filter Identity does nothing
  Unknown,  // image codecs and the rest: the data stay as they are
};

struct TFilterStep {
  std::string Name;
  const TPDFDictionary* Parms = nullptr;  // not owned
  TFilterKind Kind = TFilterKind::Unknown;
  uint64_t Bound = 0;  // the most output the step may give
};

TFilterKind KindOf(const std::string& Name) {
  if (Name == "FlateDecode" || Name == "Fl") return TFilterKind::Flate;
  if (Name == "ASCII85Decode" || Name == "A85") return TFilterKind::ASCII85;
  if (Name == "ASCIIHexDecode") return TFilterKind::ASCIIHex;
  if (Name == "LZWDecode") return TFilterKind::LZW;
  if (Name == "Crypt") return TFilterKind::Passed;
  return TFilterKind::Unknown;
}

bool Decodes(const TFilterStep& Step) { return Step.Kind != TFilterKind::Passed && Step.Kind != TFilterKind::Unknown; }

// An array item, with a reference followed once.
TPDFObject* Resolved(TPDFObject* item) {
  if (auto* ref = dynamic_cast<TPDFIndRef*>(item)) return ref->Obj();
  return item;
}

// The filters of a stream dictionary with their parameters. Items that are
// no names are skipped, or, strictly, make the list unusable (false), as
// does a Filter value that is neither a name nor an array.
bool BuildFilterSteps(const TPDFDictionary& dict, TDecodeMode mode, std::vector<TFilterStep>& steps) {
  steps.clear();
  TPDFObject* filter = dict.FindValueByKeyName("Filter", true);
  if (auto* name = dynamic_cast<TPDFName*>(filter)) {
    steps.push_back({name->Name()});
  } else if (auto* list = dynamic_cast<TPDFArray*>(filter)) {
    for (TPDFObject* item : list->Items) {
      if (auto* itemName = dynamic_cast<TPDFName*>(Resolved(item))) {
        steps.push_back({itemName->Name()});
      } else if (mode == TDecodeMode::Strict) {
        return false;
      }
    }
  } else if (filter && mode == TDecodeMode::Strict) {
    return false;
  }
  if (steps.empty()) return true;
  for (TFilterStep& step : steps) step.Kind = KindOf(step.Name);

  const char* parmsKey = dict.FindIndexByKeyName("DecodeParms") >= 0 ? "DecodeParms" : "DP";
  TPDFObject* parms = dict.FindValueByKeyName(parmsKey, true);
  if (auto* single = dynamic_cast<TPDFDictionary*>(parms)) {
    steps.front().Parms = single;
  } else if (auto* list = dynamic_cast<TPDFArray*>(parms)) {
    const size_t count = std::min(steps.size(), list->Items.size());
    for (size_t i = 0; i < count; ++i) steps[i].Parms = dynamic_cast<TPDFDictionary*>(Resolved(list->Items[i]));
  }
  return true;
}

// Absent entries, and entries that are no number, keep the defaults.
TPDFFlateParms PredictorParms(const TPDFDictionary& parms) {
  TPDFFlateParms result;
  result.Colors = parms.IntValue("Colors", 1);
  result.BitsPerComponent = parms.IntValue("BitsPerComponent", 8);
  result.Columns = parms.IntValue("Columns", 1);
  result.Predictor = parms.IntValue("Predictor", 1);
  return result;
}

// The bytes a decoder of Step gives before its predictor is undone, for
// Output bytes after it.
uint64_t BeforePredictor(const TFilterStep& Step, uint64_t Output) {
  const bool predicts = Step.Parms && (Step.Kind == TFilterKind::Flate || Step.Kind == TFilterKind::LZW);
  return predicts ? PredictedSize(PredictorParms(*Step.Parms), Output) : Output;
}

// No writer spends more than this many input bytes on one output byte:
// hexadecimal text two (three with a blank after each pair), ASCII85 five
// for four, Flate and LZW less than two even for data that do not compress.
constexpr uint64_t kInputPerOutputByte = 4;
// Room for what a step reads beyond that: headers, code tables, clear
// codes, line breaks and padding.
constexpr uint64_t kStepAllowance = uint64_t{64} << 10;

// The most input Step takes from data any writer makes to give Output
// bytes. Filters the chain leaves alone give their input unchanged.
uint64_t InputBound(const TFilterStep& Step, uint64_t Output) {
  if (!Decodes(Step)) return Output;
  uint64_t input;
  if (__builtin_mul_overflow(BeforePredictor(Step, Output), kInputPerOutputByte, &input) ||
      __builtin_add_overflow(input, kStepAllowance, &input))
    return UINT64_MAX;
  return input;
}

// Each step's bound, from the last one's back to the first: Last for the
// last step, what the steps after it take for every other, never more than
// the cap on decoded data.
void SetBounds(std::vector<TFilterStep>& steps, uint64_t last) {
  const uint64_t cap = DecodedSizeLimit();
  uint64_t bound = std::min(last, cap);
  for (size_t i = steps.size(); i-- > 0;) {
    steps[i].Bound = bound;
    bound = std::min(InputBound(steps[i], bound), cap);
  }
}

// Strictly, the zlib data must run to their end mark; no data at all is an
// empty stream, not a damaged one. The inflated data are bounded by the
// cap too: a predictor's type bytes do not stretch it.
TDecodeEnd FlateStep(const TFilterStep& step, std::string& data, TDecodeMode mode) {
  std::string inflated;
  const uint64_t limit = std::min(BeforePredictor(step, step.Bound), DecodedSizeLimit());
  TDecodeEnd end = FlateDecompressBounded(data, limit, inflated);
  if (mode == TDecodeMode::Strict && end != TDecodeEnd::deComplete && end != TDecodeEnd::deLimit) return end;
  // Leniently, any other zlib error gives empty data and the chain goes on.
  if (end == TDecodeEnd::deFailed) end = TDecodeEnd::deDamaged;
  if (step.Parms) {
    const TPDFFlateParms flateParms = PredictorParms(*step.Parms);
    if (flateParms.Predictor > 1) inflated = UndoPredictor(inflated, flateParms);
  }
  data = std::move(inflated);
  return end;
}

// ASCII85 text that holds nothing but white space and its marks.
bool IsEmptyASCII85(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (!IsPDFWhitespace(c)) kept.push_back(c);
  return kept.empty() || kept == "~>" || kept == "<~~>";
}

// Text without its end mark decodes to nothing, which strictly is a failure
// unless the text holds nothing either.
TDecodeEnd ASCII85Step(const TFilterStep& step, std::string& data, TDecodeMode mode) {
  std::string decoded;
  const TDecodeEnd end = ASCII85DecodeBounded(data, step.Bound, decoded);
  if (end == TDecodeEnd::deLimit) {
    data = std::move(decoded);
    return end;
  }
  if (mode == TDecodeMode::Strict && decoded.empty() && !IsEmptyASCII85(data)) return TDecodeEnd::deFailed;
  data = std::move(decoded);
  return TDecodeEnd::deComplete;
}

// The predictors of an LZW stream are undone as for Flate data, so that PNG
// predictors and samples other than bytes come out right too. Strictly,
// codes that yield nothing at all are damaged data.
TDecodeEnd LZWStep(const TFilterStep& step, std::string& data, TDecodeMode mode) {
  TPDFLZWDecompressor decompressor;
  decompressor.SetFillOrder(TPDFLZWFillOrder::foTop);
  decompressor.SetInitialCodeSize(9);
  decompressor.SetEarlyChange(step.Parms ? step.Parms->IntValue("EarlyChange", 1) == 1 : true);
  std::string decoded;
  const uint64_t limit = std::min(BeforePredictor(step, step.Bound), DecodedSizeLimit());
  const TDecodeEnd end = decompressor.DecompressBounded(data, limit, decoded);
  if (end != TDecodeEnd::deLimit && mode == TDecodeMode::Strict && decoded.empty() && !data.empty())
    return TDecodeEnd::deFailed;
  if (step.Parms) decoded = UndoPredictor(decoded, PredictorParms(*step.Parms));
  data = std::move(decoded);
  return end;
}

TDecodeEnd RunStep(const TFilterStep& step, std::string& data, TDecodeMode mode) {
  switch (step.Kind) {
    case TFilterKind::Flate:
      return FlateStep(step, data, mode);
    case TFilterKind::ASCII85:
      return ASCII85Step(step, data, mode);
    case TFilterKind::ASCIIHex: {
      std::string decoded;
      const TDecodeEnd end = ASCIIHexDecodeBounded(data, step.Bound, decoded);
      data = std::move(decoded);
      return end;
    }
    case TFilterKind::LZW:
      return LZWStep(step, data, mode);
    case TFilterKind::Passed:
      return TDecodeEnd::deComplete;
    case TFilterKind::Unknown:
      // Any other filter leaves the data as they are (images keep their
      // JPEG, JPEG 2000, fax or JBIG2 bytes); strictly, they are not text.
      return mode == TDecodeMode::Lenient ? TDecodeEnd::deComplete : TDecodeEnd::deFailed;
  }
  return TDecodeEnd::deFailed;
}

// Undoes the filters of Dict on Data in place. Needed is how much of the
// result the caller reads (kWholeData: all of it).
TChainEnd DecodeChain(const TPDFDictionary& dict, std::string& data, TDecodeMode mode, uint64_t needed) {
  std::vector<TFilterStep> steps;
  if (!BuildFilterSteps(dict, mode, steps)) return TChainEnd::Failed;
  const bool prefix = needed != kWholeData;
  SetBounds(steps, needed);
  // The decoding step after which the data only pass on: where a caller
  // that reads a prefix lets the decoding stop.
  size_t lastDecoding = steps.size();
  for (size_t i = 0; i < steps.size(); ++i)
    if (Decodes(steps[i])) lastDecoding = i;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TDecodeEnd end = RunStep(steps[i], data, mode);
    if (end == TDecodeEnd::deLimit) {
      // Whole rows of a predictor may give a little more than was asked.
      const bool cutForCaller = prefix && i == lastDecoding && data.size() >= needed;
      if (!cutForCaller) return TChainEnd::OverBound;
    } else if (mode == TDecodeMode::Strict && end != TDecodeEnd::deComplete) {
      return TChainEnd::Failed;
    }
  }
  if (prefix && data.size() > needed) data.resize(static_cast<size_t>(needed));
  return TChainEnd::Decoded;
}

// Runs the chain on a copy of Stream's data; Decoded is empty unless the
// chain gave its data.
TChainEnd DecodeStreamData(TPDFStream& stream, const TPDFDictionary* dict, TDecodeMode mode, uint64_t needed,
                           std::string& Decoded) {
  Decoded.clear();
  TChainEnd end = TChainEnd::Decoded;
  try {
    std::string data(stream.Data());
    if (dict) {
      end = DecodeChain(*dict, data, mode, needed);
    } else if (needed != kWholeData && data.size() > needed) {
      data.resize(static_cast<size_t>(needed));
    }
    if (end == TChainEnd::Decoded) Decoded = std::move(data);
  } catch (const std::bad_alloc&) {
    Decoded = std::string();
    end = TChainEnd::OverBound;
  }
  return end;
}

}  // namespace

std::string TPDFStream::GetDecodedStream() {
  std::string decoded;
  DecodeStreamData(*this, FDictionary, TDecodeMode::Lenient, kWholeData, decoded);
  return decoded;
}

bool TPDFStream::TryGetDecodedStream(std::string& Decoded) {
  return DecodeStreamData(*this, FDictionary, TDecodeMode::Strict, kWholeData, Decoded) == TChainEnd::Decoded;
}

bool TPDFStream::GetDecodedPrefix(uint64_t Needed, std::string& Decoded) {
  return DecodeStreamData(*this, FDictionary, TDecodeMode::Lenient, Needed, Decoded) == TChainEnd::Decoded;
}

bool TPDFStream::TryGetDecodedPrefix(uint64_t Needed, std::string& Decoded) {
  return DecodeStreamData(*this, FDictionary, TDecodeMode::Strict, Needed, Decoded) == TChainEnd::Decoded;
}

std::u16string TPDFStream::GetDecodedTextStream() { return PDFTextStringToWide(GetDecodedStream()); }

}  // namespace folio::pdf
