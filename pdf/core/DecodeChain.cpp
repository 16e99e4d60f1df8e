// Undoing the filters of a stream, first filter first, as the reader asks.
#include "pdf/core/DecodeChain.h"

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
};

TFilterKind KindOf(const std::string& Name) {
  if (Name == "FlateDecode" || Name == "Fl") return TFilterKind::Flate;
  if (Name == "ASCII85Decode" || Name == "A85") return TFilterKind::ASCII85;
  if (Name == "ASCIIHexDecode") return TFilterKind::ASCIIHex;
  if (Name == "LZWDecode") return TFilterKind::LZW;
  if (Name == "Crypt") return TFilterKind::Passed;
  return TFilterKind::Unknown;
}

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
      } else if (mode == TDecodeMode::dmStrict) {
        return false;
      }
    }
  } else if (filter && mode == TDecodeMode::dmStrict) {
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

}  // namespace

// ----------------------------------------------------------- TDecodeChain

TDecodeChain::TDecodeChain(std::string_view Data, const TPDFDictionary* Dict, TDecodeMode Mode) : FMode(Mode) {
  FSources.push_back(std::make_unique<TMemorySource>(Data));
  FMustGive.push_back(false);
  std::vector<TFilterStep> steps;
  if (Dict && !BuildFilterSteps(*Dict, Mode, steps)) {
    FUnusable = true;
    return;
  }
  const auto add = [this](std::unique_ptr<TByteSource> Source, bool MustGive) {
    Source->SetLimit(DecodedSizeLimit());
    FSources.push_back(std::move(Source));
    FMustGive.push_back(MustGive);
  };
  for (const TFilterStep& step : steps) {
    TByteSource& input = *FSources.back();
    switch (step.Kind) {
      case TFilterKind::Flate:
        add(std::make_unique<TFlateSource>(input), false);
        break;
      case TFilterKind::LZW: {
        const bool earlyChange = step.Parms ? step.Parms->IntValue("EarlyChange", 1) == 1 : true;
        // Strictly, codes that yield nothing at all are damaged data.
        add(std::make_unique<TLZWSource>(input, TPDFLZWFillOrder::foTop, earlyChange, 9), true);
        break;
      }
      case TFilterKind::ASCII85:
        add(std::make_unique<TASCII85Source>(input), false);
        break;
      case TFilterKind::ASCIIHex:
        add(std::make_unique<TASCIIHexSource>(input), false);
        break;
      case TFilterKind::Passed:
        continue;
      case TFilterKind::Unknown:
        // Any other filter leaves the data as they are (images keep their
        // JPEG, JPEG 2000, fax or JBIG2 bytes); strictly, they are not text.
        if (Mode == TDecodeMode::dmStrict) {
          FUnusable = true;
          return;
        }
        FLeftUndecoded = true;
        continue;
    }
    // The predictors of an LZW stream are undone as for Flate data, so that
    // PNG predictors and samples other than bytes come out right too.
    const bool predicts = step.Kind == TFilterKind::Flate || step.Kind == TFilterKind::LZW;
    if (predicts && step.Parms) {
      const TPDFFlateParms parms = PredictorParms(*step.Parms);
      if (PredictsRows(parms)) add(std::make_unique<TPredictorSource>(*FSources.back(), parms), false);
    }
  }
}

TDecodeChain::~TDecodeChain() = default;

TChainEnd TDecodeChain::Read(uint64_t Needed, std::string& Into) {
  if (!FUnusable) ReadPrefix(Output(), Needed, Into);
  return Status();
}

bool TDecodeChain::GaveNothing(size_t Index) const {
  const TByteSource& step = *FSources[Index];
  return FMustGive[Index] && step.Ended() && step.Given() == 0 && step.Taken() > 0;
}

bool TDecodeChain::Damaged() const {
  for (size_t i = 1; i < FSources.size(); ++i) {
    const TByteSource& step = *FSources[i];
    if (!step.Ended()) continue;
    if (step.End() == TDecodeEnd::deDamaged || step.End() == TDecodeEnd::deFailed || GaveNothing(i)) return true;
  }
  return false;
}

TChainEnd TDecodeChain::Status() const {
  if (FUnusable) return TChainEnd::ceFailed;
  for (const auto& step : FSources)
    if (step->Ended() && step->End() == TDecodeEnd::deLimit) return TChainEnd::ceRefused;
  if (FMode == TDecodeMode::dmStrict && Damaged()) return TChainEnd::ceFailed;
  return TChainEnd::ceDecoded;
}

// -------------------------------------------------------------- TPDFStream

namespace {

// Reads the chain over a stream's data; Decoded is empty unless the chain
// gave its data. Whole tells whether they came undamaged.
TChainEnd DecodeStreamData(TPDFStream& stream, TDecodeMode mode, uint64_t needed, std::string& Decoded,
                           bool* Whole = nullptr) {
  Decoded.clear();
  if (Whole) *Whole = false;
  try {
    std::string data;
    TDecodeChain chain(stream.Data(), stream.Dictionary(), mode);
    // A caller that asks whether the data came whole reads them as what
    // the filters make of them (an object stream's objects): data a filter
    // no step knows left as they were are none.
    if (Whole && chain.LeftDataUndecoded()) return TChainEnd::ceFailed;
    const TChainEnd end = chain.Read(needed, data);
    if (end == TChainEnd::ceDecoded) Decoded = std::move(data);
    if (Whole) *Whole = end == TChainEnd::ceDecoded && !chain.Damaged();
    return end;
  } catch (const std::bad_alloc&) {
    Decoded = std::string();
    return TChainEnd::ceRefused;
  }
}

}  // namespace

std::string TPDFStream::GetDecodedStream() {
  std::string decoded;
  DecodeStreamData(*this, TDecodeMode::dmLenient, UINT64_MAX, decoded);
  return decoded;
}

std::string TPDFStream::GetDecodedStream(bool& Whole) {
  std::string decoded;
  DecodeStreamData(*this, TDecodeMode::dmLenient, UINT64_MAX, decoded, &Whole);
  return decoded;
}

bool TPDFStream::TryGetDecodedStream(std::string& Decoded) {
  return DecodeStreamData(*this, TDecodeMode::dmStrict, UINT64_MAX, Decoded) == TChainEnd::ceDecoded;
}

bool TPDFStream::GetDecodedPrefix(uint64_t Needed, std::string& Decoded) {
  return DecodeStreamData(*this, TDecodeMode::dmLenient, Needed, Decoded) == TChainEnd::ceDecoded;
}

bool TPDFStream::TryGetDecodedPrefix(uint64_t Needed, std::string& Decoded) {
  return DecodeStreamData(*this, TDecodeMode::dmStrict, Needed, Decoded) == TChainEnd::ceDecoded;
}

std::u16string TPDFStream::GetDecodedTextStream() { return PDFTextStringToWide(GetDecodedStream()); }

}  // namespace folio::pdf
