// Undoing the filters of a stream, first filter first.
//
// One chain serves two kinds of caller. The lenient one (GetDecodedStream)
// never fails: unknown filters pass the data on and damaged data give what
// could be decoded. The strict one (TryGetDecodedStream) fails instead, for
// callers that would otherwise store partial text in place of a stream.
#include <algorithm>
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

struct TFilterStep {
  std::string Name;
  const TPDFDictionary* Parms = nullptr;  // not owned
};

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

// Strictly, the zlib data must run to their end mark; no data at all is an
// empty stream, not a damaged one.
bool FlateStep(std::string& data, const TPDFDictionary* parms, TDecodeMode mode) {
  std::string inflated;
  if (mode == TDecodeMode::Lenient) {
    inflated = FlateDecompressString(data);
  } else if (!data.empty() && !FlateDecompressWhole(data, inflated)) {
    return false;
  }
  if (parms) {
    const TPDFFlateParms flateParms = PredictorParms(*parms);
    if (flateParms.Predictor > 1) inflated = UndoPredictor(inflated, flateParms);
  }
  data = std::move(inflated);
  return true;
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
bool ASCII85Step(std::string& data, TDecodeMode mode) {
  std::string decoded = ASCII85DecodeString(data);
  if (mode == TDecodeMode::Strict && decoded.empty() && !IsEmptyASCII85(data)) return false;
  data = std::move(decoded);
  return true;
}

// The predictors of an LZW stream are undone as for Flate data, so that PNG
// predictors and samples other than bytes come out right too. Strictly,
// codes that yield nothing at all are damaged data.
bool LZWStep(std::string& data, const TPDFDictionary* parms, TDecodeMode mode) {
  TPDFLZWDecompressor decompressor;
  decompressor.SetFillOrder(TPDFLZWFillOrder::foTop);
  decompressor.SetInitialCodeSize(9);
  decompressor.SetEarlyChange(parms ? parms->IntValue("EarlyChange", 1) == 1 : true);
  std::string decoded = decompressor.Decompress(data);
  if (mode == TDecodeMode::Strict && decoded.empty() && !data.empty()) return false;
  if (parms) decoded = UndoPredictor(decoded, PredictorParms(*parms));
  data = std::move(decoded);
  return true;
}

// Undoes the filters of Dict on Data in place; false only in strict mode.
bool DecodeChain(const TPDFDictionary& dict, std::string& data, TDecodeMode mode) {
  std::vector<TFilterStep> steps;
  if (!BuildFilterSteps(dict, mode, steps)) return false;
  for (const TFilterStep& step : steps) {
    bool ok = true;
    if (step.Name == "FlateDecode" || step.Name == "Fl") {
      ok = FlateStep(data, step.Parms, mode);
    } else if (step.Name == "ASCII85Decode" || step.Name == "A85") {
      ok = ASCII85Step(data, mode);
    } else if (step.Name == "ASCIIHexDecode") {
      data = ASCIIHexDecodeString(data);
    } else if (step.Name == "LZWDecode") {
      ok = LZWStep(data, step.Parms, mode);
    } else if (step.Name == "Crypt") {
      // The security handler deciphers; the filter Identity does nothing.
    } else {
      // Any other filter leaves the data as they are (images keep their
      // JPEG, JPEG 2000, fax or JBIG2 bytes); strictly, they are not text.
      ok = mode == TDecodeMode::Lenient;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string TPDFStream::GetDecodedStream() {
  if (!FDictionary) return std::string(Data());
  try {
    std::string data(Data());
    DecodeChain(*FDictionary, data, TDecodeMode::Lenient);
    return data;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool TPDFStream::TryGetDecodedStream(std::string& Decoded) {
  Decoded.clear();
  if (!FDictionary) {
    Decoded = Data();
    return true;
  }
  try {
    std::string data(Data());
    if (!DecodeChain(*FDictionary, data, TDecodeMode::Strict)) return false;
    Decoded = std::move(data);
    return true;
  } catch (const std::bad_alloc&) {
    Decoded.clear();
    return false;
  }
}

std::u16string TPDFStream::GetDecodedTextStream() { return PDFTextStringToWide(GetDecodedStream()); }

}  // namespace folio::pdf
