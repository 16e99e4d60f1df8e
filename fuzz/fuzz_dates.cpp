// PDF dates, date-time patterns and general number texts on arbitrary
// doubles, NaN, infinities and huge values included.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Exceptions.h"

using namespace folio::pdf;

namespace {

// Checks the shape only: "D:", 14 digits, then Z or an offset such as +01'00', whose own digits
// are not looked at, nor is any month or hour range.
bool IsPdfDate(const std::string& text) {
  // 17 is the shortest form, with Z; it also keeps the indexing and substr(16) below in range.
  if (text.size() < 17 || text.compare(0, 2, "D:") != 0) return false;
  for (size_t i = 2; i < 16; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const std::string zone = text.substr(16);
  if (zone == "Z") return true;
  return zone.size() == 7 && (zone[0] == '+' || zone[0] == '-') && zone[3] == '\'' && zone[6] == '\'';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with summer time, so that offsets change with the instant.
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library take up the TZ just set, before any input runs.
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Eight bytes for the double and one for the UTC flag; the pattern after them may be empty.
  if (size < 9) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const bool isUTC = data[8] & 1;
  const std::string date = PDFDateOf(value, isUTC);
  if (!date.empty() && !IsPdfDate(date)) __builtin_trap();

  const std::string pattern(reinterpret_cast<const char*>(data) + 9, size - 9);
  (void)FormatDateTimeAnsi(pattern, value);

  const std::string text = FloatToStrAnsi(value);
  if (text.find_first_not_of("-.0123456789E") != std::string::npos) __builtin_trap();
  if (std::isfinite(value) && std::fabs(value) < 1e308) {
    try {
      const double back = StrToFloatAnsi(text);
      // The tolerance is relative: 1000 may come back off by 1e-11, while zero must come back
      // exactly.
      if (std::fabs(back - value) > std::fabs(value) * 1e-14) __builtin_trap();
    } catch (const folio::EConvertError&) {
      __builtin_trap();
    }
  } else if (!std::isfinite(value) && text != "0") {
    __builtin_trap();
  }
  (void)FormatFloatAnsi(pattern, value);
  return 0;
}
