#pragma once
// How GDI dashes its styled pens, from the table of patterns (Dashes.h):
// what a pen's end caps and a user style do to it. A pattern's lengths
// alternate on and off, starting with a dash, and repeat along the line.
//
// A cosmetic pen (one pixel wide: CreatePen's of width 0 or 1, or
// ExtCreatePen's without PS_GEOMETRIC) dashes in device pixels: the
// display's style unit is 3 pixels, so PS_DASH is 18 on and 6 off, and a
// cosmetic user style's entries count in those units. A geometric pen
// (ExtCreatePen's with PS_GEOMETRIC) dashes in multiples of its width in
// device pixels (a width of a pixel or less counts as one pixel); when its
// ends are round or square each dash is shortened and each gap lengthened
// by one width, so that a dash with its two half-width caps covers what the
// pattern says (a dot becomes a dash of no length, which its caps make
// round or square). CreatePen's dashed styles are for one-pixel pens only:
// such a pen wider than a pixel draws solid, with GDI's default round ends
// and joins. An opaque background paints the gaps of a cosmetic pen's
// dashes in its colour; a geometric pen's dashes are figures of their own,
// with nothing between them.
#include <cstdint>
#include <span>
#include <vector>

#include "metafile/Dashes.h"

namespace folio::metafile {

// Fields of a pen's style (LOGPEN's lopnStyle, EXTLOGPEN's elpPenStyle).
inline constexpr uint32_t kPenStyleMask = 0x0000000F;   // PS_SOLID .. PS_ALTERNATE
inline constexpr uint32_t kPenEndCapMask = 0x00000F00;  // PS_ENDCAP_ROUND (0), _SQUARE, _FLAT
inline constexpr uint32_t kPenEndCapSquare = 0x00000100;
inline constexpr uint32_t kPenEndCapFlat = 0x00000200;
inline constexpr uint32_t kPenJoinMask = 0x0000F000;  // PS_JOIN_ROUND (0), _BEVEL, _MITER
inline constexpr uint32_t kPenJoinBevel = 0x00001000;
inline constexpr uint32_t kPenJoinMiter = 0x00002000;
// The pixels of the display's style unit, the unit of a cosmetic pen's
// patterns and of its user style's entries.
inline constexpr double kCosmeticStyleUnit = 3;

// The pattern of a pen of Style (its kind in the low four bits, its end cap
// in the PS_ENDCAP bits): device pixels for a cosmetic pen, widths for a
// geometric one, shortened for its ends. Empty for the styles without one.
inline std::vector<double> PenDashes(uint32_t Style, bool Geometric) {
  std::vector<double> lengths = GdiDashPattern(Style & kPenStyleMask, Geometric);
  if (Geometric && (Style & kPenEndCapMask) != kPenEndCapFlat)
    for (size_t i = 0; i + 1 < lengths.size(); i += 2) {
      lengths[i] -= 1;
      lengths[i + 1] += 1;
    }
  return lengths;
}

// The gaps of a pattern as a pattern of their own, which an opaque
// background paints under a cosmetic pen: its lengths (the first gap
// first, the first dash last) and the phase at which a line starts in it.
// Empty for no pattern.
struct TGapPattern {
  std::vector<double> Lengths;
  double Phase = 0;
};
inline TGapPattern GapPattern(const std::vector<double>& Lengths) {
  TGapPattern gaps;
  if (Lengths.size() < 2) return gaps;
  gaps.Lengths.assign(Lengths.begin() + 1, Lengths.end());
  gaps.Lengths.push_back(Lengths.front());
  for (size_t i = 0; i + 1 < gaps.Lengths.size(); ++i) gaps.Phase += gaps.Lengths[i];
  return gaps;
}

// A PS_USERSTYLE pen's pattern from its style entries: device pixels for a
// cosmetic pen (the entries are style units), logical units for a
// geometric one (as the entries are). An odd count runs twice over, on and
// off changing places the second time.
inline std::vector<double> UserStyleDashes(std::span<const uint32_t> Entries, bool Geometric) {
  std::vector<double> lengths;
  for (uint32_t entry : Entries) lengths.push_back(Geometric ? entry : entry * kCosmeticStyleUnit);
  if (lengths.size() % 2) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
  return lengths;
}

}  // namespace folio::metafile
