#pragma once
// Date-time values as the toolkit keeps them: days since 30 December 1899,
// the time of day as the fraction. Local time and zone offsets come from the
// C library (TZ), so tests can pin a zone.
#include <string>
#include <string_view>

namespace folio {

using TDateTime = double;

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Valid for years 1..9999; false for anything else (NaN and infinities included).
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& value);
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);

// Seconds since 1970-01-01 00:00 as a date-time value.
TDateTime FromUnixSeconds(double seconds);

TDateTime NowLocal();
TDateTime NowUTC();

// Minutes east of UTC in force at a local or a UTC instant (0 when unknown).
int UtcOffsetMinutesAtLocal(TDateTime local);
int UtcOffsetMinutesAtUTC(TDateTime utc);

// The toolkit's date-time patterns: yyyy, yy, m, mm, d, dd, h, hh, n, nn, s,
// ss, z, zzz; "m"/"mm" right after an hour means minutes; text in quotes and
// every other character are copied. A value out of range formats as empty.
std::string FormatDateTime(std::string_view pattern, TDateTime value);

}  // namespace folio
