// Number texts: the decimal reader, integer and float readers, page ranges
// and the PDF number writer must answer every input without a crash.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Exceptions.h"

using namespace folio::pdf;

namespace {

// Bits 0 to 4 of flags switch the five options separately, so one byte reaches each combination of
// them. Whatever the combination, a page outside minPage to maxPage is a failure.
void CheckPageRange(std::string_view text, uint8_t flags, int32_t minPage, int32_t maxPage) {
  const bool strictRange = flags & 1, strictChars = flags & 2, strictDuplicates = flags & 4;
  const bool allowDuplicates = flags & 8, sortList = flags & 16;
  const TTarnwickPageList list =
      ParsePageRange(text, minPage, maxPage, strictRange, strictChars, strictDuplicates, allowDuplicates, sortList);
  std::unordered_set<int32_t> seen;
  for (int32_t page : list) {
    if (page < minPage || page > maxPage) __builtin_trap();
    // A repeat passes only with allowDuplicates set and strictDuplicates clear: flags 8 lets "2,2"
    // list page 2 twice, flags 12 does not.
    if (!seen.insert(page).second && (!allowDuplicates || strictDuplicates)) __builtin_trap();
  }
  if (sortList && !std::is_sorted(list.begin(), list.end())) __builtin_trap();
}

void CheckPdfNumber(double value, int decimals) {
  const std::string text = FloatToStrPrecRef(value, decimals);
  // The fast writer gives the reference's text.
  if (FloatToStrPrec(value, decimals) != text) __builtin_trap();
  if (text.empty() || text == "-0" || text.find_first_not_of("-.0123456789") != std::string::npos) __builtin_trap();
  // NaN and the infinities have no decimal text, so they must be written as "0" and have nothing
  // to read back.
  if (!std::isfinite(value)) {
    if (text != "0") __builtin_trap();
    return;
  }
  // Reading the text back gives the value within the last written place.
  if (decimals >= 0 && decimals <= 8 && std::fabs(value) < 1e12) {
    const double back = DecimalStrToFloat(text);
    // One unit of the last place, plus a relative term for the rounding of large doubles: 1e11
    // with 2 decimals may differ by 0.01 + 0.0001.
    if (std::fabs(back - value) > std::pow(10.0, -decimals) + std::fabs(value) * 1e-15) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const double decimal = DecimalStrToFloat(text);
  if (!IsDecimalStr(text) && decimal != 0) __builtin_trap();
  if (std::isnan(decimal)) __builtin_trap();
  (void)StrToIntDefAnsi(text, 0);
  (void)StrToInt64DefAnsi(text, 0);
  try {
    if (std::isnan(StrToFloatAnsi(text))) __builtin_trap();
  } catch (const folio::EConvertError&) {
  }

  if (size >= 3) {
    // minPage runs from -16 to 239, so zero and negative bounds are tried; the range spans up to
    // 1020 pages more, and a zero data[2] leaves a single page.
    const int32_t minPage = static_cast<int32_t>(data[1]) - 16;
    CheckPageRange(text.substr(3), data[0], minPage, minPage + data[2] * 4);
  }
  if (size >= 8) {
    double value;
    std::memcpy(&value, data, sizeof value);
    // Decimals run from -2 to 23, or are 4 when no ninth byte exists; outside 0 to 8 only the text
    // is checked, not its value.
    CheckPdfNumber(value, size > 8 ? static_cast<int>(data[8] % 26) - 2 : 4);
  }
  return 0;
}
