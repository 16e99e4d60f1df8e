#pragma once
// Undoing the filters a stream dictionary names, first filter first, as the
// reader asks: each step decodes from the step before it only what the
// step after it takes, so a reader of the first N bytes costs what those
// bytes cost to produce, whatever each step expands, and the stored data
// after what they need are never decoded. Each step gives at most
// DecodedSizeLimit() bytes; a reader that wants more from one ends the
// chain refused.
//
// The lenient chain never fails otherwise: unknown filters pass the data
// on and damaged data give what could be decoded. The strict one fails
// instead, for callers that would otherwise store partial text in place of
// a stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/ByteSource.h"

namespace folio::pdf {

class TPDFDictionary;

enum class TDecodeMode {
  dmLenient,  // unknown filters pass the data on; damage keeps what came
  dmStrict,   // a filter that is unknown or no name, or damage, fails
};

// How a chain stands after a read.
enum class TChainEnd {
  ceDecoded,  // the bytes read are the data's
  ceFailed,   // strictly: unknown filters, or damage within what was read
  ceRefused,  // a step was asked for more than the cap on decoded data
};

class TDecodeChain {
public:
  // Data (the stored bytes) and Dict (nil: no filters) must outlive the
  // chain.
  TDecodeChain(std::string_view Data, const TPDFDictionary* Dict, TDecodeMode Mode);
  ~TDecodeChain();
  TDecodeChain(const TDecodeChain&) = delete;
  TDecodeChain& operator=(const TDecodeChain&) = delete;

  // Appends decoded bytes to Into until it has grown by Needed bytes
  // (UINT64_MAX: the whole data) or the data end, then how the chain
  // stands (Status).
  TChainEnd Read(uint64_t Needed, std::string& Into);
  // The decoded data, for a reader that decodes them further.
  TByteSource& Output() { return *FSources.back(); }
  // How the chain stands after what has been read.
  TChainEnd Status() const;
  // A step's data broke off, ended early or could not be decoded, within
  // what was read; the mode aside.
  bool Damaged() const;
  // A filter no step knows left the data as they were (lenient only).
  bool LeftDataUndecoded() const { return FLeftUndecoded; }

  // The steps that decode, first to last; step 0 is the stored data.
  size_t StepCount() const { return FSources.size(); }
  const TByteSource& Step(size_t Index) const { return *FSources[Index]; }

private:
  // A step that decodes nothing from data that hold something.
  bool GaveNothing(size_t Index) const;

  TDecodeMode FMode;
  bool FUnusable = false;  // strictly, a filter list the chain cannot undo
  bool FLeftUndecoded = false;
  std::vector<std::unique_ptr<TByteSource>> FSources;
  std::vector<bool> FMustGive;  // steps whose empty output from input is damage
};

}  // namespace folio::pdf
