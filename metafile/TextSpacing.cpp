/*
 * Turns a logical font into a face request and cache key, its height into an em, and a run of text
 * into per-character widths and extra spacing. Both vectors hold one entry per UTF-16 unit of the
 * text, so a caller can add them index by index.
 */
#include "metafile/TextSpacing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace folio::metafile {

TFontRequest TextFaceRequest(std::u16string_view Face, int32_t Weight, bool Italic) {
  std::string family;
  for (char16_t ch : Face) family.push_back(ch < 128 ? static_cast<char>(ch) : '?');
  if (family.empty()) family = "Arial";
  return TFontRequest(family, Weight >= 600, Italic);
}

std::string TextFaceKey(const TFontRequest& Request) {
  return Request.Family + (Request.Bold ? "|b" : "|") + (Request.Italic ? "i" : "");
}

std::string_view StockFontFace(uint32_t Stock) {
  switch (Stock) {
    case 10:
      return kDefaultFontFace;
    case 11:
      return "Arial";
    case 12:
    case 14:
    case 17:
      return "Times New Roman";
    case 13:
    case 16:
      return "System";
    default:
      return {};
  }
}

double EmOfHeight(int32_t Height, const TFontMetrics& Metrics) {
  const double cell = std::max(1, Metrics.Ascent - Metrics.Descent);
  // With ascent 900 and descent -200 the cell is 1100, so height 11 gives an em of 10 and height
  // -11 an em of 11.
  return Height < 0 ? -static_cast<double>(Height) : Height == 0 ? 12.0 : Height * 1000.0 / cell;
}

std::vector<int32_t> TextAdvances(const TFontFace& Face, double Em, std::u16string_view Text) {
  std::vector<int32_t> advances;
  advances.reserve(Text.size());
  for (char16_t ch : Text) {
    // Widths are in thousandths of the em; the clamp keeps the cast within int32_t.
    const double advance = std::round(Face.AdvanceWidth(ch) * Em / 1000);
    advances.push_back(static_cast<int32_t>(std::clamp(advance, -1e9, 1e9)));
  }
  return advances;
}

std::vector<int32_t> TextSpacingExtras(std::u16string_view Text, int32_t CharExtra, int32_t BreakExtra,
                                       int32_t BreakCount) {
  std::vector<int32_t> extras(Text.size(), CharExtra);
  if (BreakCount <= 0) return extras;
  const int32_t perBreak = BreakExtra / BreakCount;
  // Extra 7 over 3 breaks gives 2 each with 1 left over, so the spaces get 3, 2 and 2.
  int32_t remainder = BreakExtra - perBreak * BreakCount;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != u' ') continue;
    extras[i] += perBreak;
    if (remainder > 0) {
      ++extras[i];
      --remainder;
    }
  }
  return extras;
}

}  // namespace folio::metafile
