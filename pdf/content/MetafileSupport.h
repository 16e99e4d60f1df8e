#pragma once
// Helpers the metafile converter's files share.
#include <cmath>
#include <cstddef>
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

// The lines and squares that gradients paint in one conversion, and the
// shadings made for gradients too large for them. Past both, an element is
// one fill of its mean colour, as a one-colour element always is. The
// lines, squares and shadings add some 10 MB of content at most (about 70
// bytes a line or square, a few hundred a shading); the fills grow with the
// record, some 50 to 90 bytes an element, six or seven times the element's
// own 8 or 12 bytes, however many elements reuse a few vertices (a record
// of a million rectangles, 8 MB, gives 49 MB of content).
constexpr int64_t kGradientMarkBudget = int64_t{1} << 17;
constexpr int64_t kGradientShadingBudget = 4096;
// The content room a gradient record reserves for each mark still in the
// budget, so that the content, which gradients can grow by megabytes, is not
// copied over and over as it grows; the room is only touched as it is used.
constexpr size_t kGradientMarkRoom = 64;
// The pixels of the patterns remade for brushes that paint in the device
// context's colours when those colours change (3 bytes each, compressed):
// past them a brush keeps its last pattern.
constexpr int64_t kPatternPixelBudget = int64_t{1} << 22;

// A channel of a 0x00BBGGRR colour (Shift 0 red, 8 green, 16 blue) from 0 to 1.
inline double Channel(uint32_t Color, int Shift) { return ((Color >> Shift) & 0xFF) / 255.0; }

inline int32_t ClampToInt32(double Value) {
  if (!(Value == Value)) return 0;
  if (Value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

}  // namespace folio::pdf
