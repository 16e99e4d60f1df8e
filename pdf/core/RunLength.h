#pragma once
// PDF's RunLengthDecode filter, which the decode chain leaves to image
// readers (it passes the data on unchanged).
#include <cstddef>
#include <cstdint>

#include "pdf/core/ByteSource.h"

namespace folio::pdf {

// The runs its input holds, as its reader asks: a length byte L below 128
// is followed by L + 1 bytes taken as they are, one above 128 by a byte
// repeated 257 - L times, and 128 ends the data. Data that end before it
// keep what they hold (deDamaged).
class TRunLengthSource final : public TByteSource {
public:
  // Input is not owned and must outlive the source.
  explicit TRunLengthSource(TByteSource& Input) : FInput(Input) {}
  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  TFilterInput FInput;
  size_t FLiteral = 0;  // bytes of a literal run still to copy
  size_t FRepeat = 0;   // times FByte is still to be given
  char FByte = 0;
  bool FDone = false;
};

}  // namespace folio::pdf
