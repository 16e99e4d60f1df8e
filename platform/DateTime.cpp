/*
 * Converts between day-number values and calendar fields, reads the clock, finds zone offsets and
 * formats text. Encoding and decoding share a pair of Gregorian helpers that count days from 1970,
 * with kEpochDays shifting to the toolkit's origin. TryDecodeDateTime guards the formatter and,
 * through ToTm, both offset functions, so a value out of range ends as empty text or offset 0.
 */
#include "platform/DateTime.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

namespace folio {
namespace {

constexpr double kMinDate = -693593.0;  // 0001-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01 (exclusive)
constexpr long kEpochDays = 25569;      // 1970-01-01 as a day number

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March; five months from March hold 153 days. For 1970-01-01 the year is
  // 1969, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first to land in the era below.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing: day 1460, the 29 February closing the fourth year,
  // gives 1459 / 365 = 3 and not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

bool ToTm(TDateTime value, std::tm& tm) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return false;
  tm = {};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  // Lets mktime work out whether summer time applies.
  tm.tm_isdst = -1;
  return true;
}

}  // namespace

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& value) {
  // The month is checked before DaysInMonth uses it as an array index.
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > DaysInMonth(p.Year, p.Month) ||
      p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999) {
    return false;
  }
  const double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + kEpochDays);
  const double time = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.Millisecond) / 86400000.0;
  // Before 1899-12-30 the toolkit stores the day negative and the time positive.
  value = days >= 0 ? days + time : days - time;
  return true;
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& p) {
  // Times on the first day lie below kMinDate, as the fraction is subtracted there: -693593.75 is
  // 0001-01-01 18:00.
  if (!std::isfinite(value) || value <= kMinDate - 1 || value >= kMaxDate) return false;
  // Truncating toward zero splits -1.25 into day -1 and a time of 0.25, which is 1899-12-29 06:00.
  const double dayPart = std::trunc(value);
  // Milliseconds of the day, rounded as the toolkit does.
  long long ms = std::llround(std::fabs(value - dayPart) * 86400000.0);
  long day = static_cast<long>(dayPart);
  if (ms >= 86400000LL) {  // rounding reached the next day
    ms -= 86400000LL;
    day += value >= 0 ? 1 : -1;
  }
  CivilFromDays(day - kEpochDays, p.Year, p.Month, p.Day);
  // Rounding up in the last millisecond of 9999 can reach year 10000. The date fields of p are
  // already overwritten then.
  if (p.Year < 1 || p.Year > 9999) return false;
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return true;
}

TDateTime NowUTC() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return FromUnixSeconds(static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6);
}

TDateTime FromUnixSeconds(double seconds) { return seconds / 86400.0 + kEpochDays; }

TDateTime NowLocal() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  const time_t t = tv.tv_sec;
  if (!localtime_r(&t, &tm)) return NowUTC();
  // tm_gmtoff is in seconds east of UTC, so adding it gives the local wall clock.
  return FromUnixSeconds(static_cast<double>(tv.tv_sec + tm.tm_gmtoff) + tv.tv_usec / 1e6);
}

int UtcOffsetMinutesAtLocal(TDateTime local) {
  std::tm tm{};
  if (!ToTm(local, tm)) return 0;
  const time_t t = mktime(&tm);  // fills tm_gmtoff for the instant it chose
  // -1 is also the valid second before 1970, so it gives 0 only together with a year before 1900.
  if (t == static_cast<time_t>(-1) && tm.tm_year < 0) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

int UtcOffsetMinutesAtUTC(TDateTime utc) {
  std::tm tm{};
  if (!ToTm(utc, tm)) return 0;
  // timegm reads the fields as UTC; localtime_r then finds the offset in force at that instant.
  const time_t t = timegm(&tm);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  std::string out;
  auto number = [&out](int v, int width) {
    std::string digits = std::to_string(v);
    // The width is a minimum; longer numbers are not cut.
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
  };
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // Set by an hour and cleared by any other field, but kept across separators: in "hh:mm" the
  // second field is the minute, in "yyyy-mm" the month.
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = lower(pattern[i]);
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == c) ++run;
    switch (c) {
      case 'y':
        if (run >= 3)
          number(p.Year, 4);
        else
          number(p.Year % 100, 2);
        afterHour = false;
        break;
      case 'm':
        if (afterHour)
          number(p.Minute, run >= 2 ? 2 : 1);
        else
          number(p.Month, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'd':
        number(p.Day, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'h':
        number(p.Hour, run >= 2 ? 2 : 1);
        afterHour = true;
        break;
      case 'n':
        number(p.Minute, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        number(p.Second, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        number(p.Millisecond, run >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case '"':
      case '\'': {
        // Only the same kind of quote closes the text, and an unclosed one runs to the end. The
        // continue below skips the run step, because i has already been moved.
        const size_t close = pattern.find(pattern[i], i + 1);
        const size_t end = close == std::string_view::npos ? pattern.size() : close;
        out.append(pattern.substr(i + 1, end - i - 1));
        i = end == pattern.size() ? end : end + 1;
        continue;
      }
      default:
        // Copied from the pattern itself, as c has been lowercased.
        out.append(pattern.substr(i, run));
        break;
    }
    i += run;
  }
  return out;
}

}  // namespace folio
