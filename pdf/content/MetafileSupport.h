#pragma once
// Helpers the metafile converter's files share.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace folio::pdf {

// Stops the record being converted (a division by zero, a value that is no
// number, a size past the converter's bounds); the record loop goes on.
class ERecordStop : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Numerator / Denominator; raises ERecordStop for 0 or a result that is no
// finite number (floating division does not raise by itself).
double Divide(double Numerator, double Denominator);

inline int32_t ClampToInt32(double Value) {
  if (!(Value == Value)) return 0;
  if (Value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

}  // namespace folio::pdf
