/*
 * Checks the conversion between calendar fields and a day count held in a double, then pattern
 * formatting and UTC offsets. Most inputs pass through one encoding helper, so a broken encoder
 * also fails the formatting and zone cases. Each zone is set by a guard in a block of its own, and
 * offsets are minutes east of UTC.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::test::TZoneGuard;

// A refused date is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
TDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, value));
  return value;
}

// The fraction is the time of day and grows away from zero: 6:00 on day -1 is -1.25, not -0.75.
TEST(DateTime, DayNumbersMatchTheToolkitEpoch) {
  EXPECT_DOUBLE_EQ(Make(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.0);
  EXPECT_DOUBLE_EQ(Make(2000, 1, 1, 12), 36526.5);
  // Before the epoch the day is negative and the time still counts forward.
  EXPECT_DOUBLE_EQ(Make(1899, 12, 29, 6), -1.25);
}

TEST(DateTime, EncodeDecodeRoundTrip) {
  // The year 9999 case needs rounding to the millisecond, since a double near day 2958465 moves in
  // steps of about 40 microseconds.
  const TDateTimeParts cases[] = {
      {1, 1, 1, 0, 0, 0, 0}, {2024, 2, 29, 23, 59, 59, 999}, {9999, 12, 31, 12, 0, 0, 1}, {1600, 3, 1, 1, 2, 3, 4}};
  for (const auto& c : cases) {
    TDateTime v;
    ASSERT_TRUE(TryEncodeDateTime(c, v));
    TDateTimeParts back;
    ASSERT_TRUE(TryDecodeDateTime(v, back));
    EXPECT_EQ(back.Year, c.Year);
    EXPECT_EQ(back.Month, c.Month);
    EXPECT_EQ(back.Day, c.Day);
    EXPECT_EQ(back.Hour, c.Hour);
    EXPECT_EQ(back.Minute, c.Minute);
    EXPECT_EQ(back.Second, c.Second);
    EXPECT_EQ(back.Millisecond, c.Millisecond);
  }
}

TEST(DateTime, InvalidValuesAreRefused) {
  TDateTime v;
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, v));
  EXPECT_FALSE(TryEncodeDateTime({0, 1, 1, 0, 0, 0, 0}, v));
  EXPECT_FALSE(TryEncodeDateTime({2023, 13, 1, 0, 0, 0, 0}, v));
  TDateTimeParts p;
  // 3e6 is finite but lies past 2958465, the last day of year 9999.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e6}) {
    EXPECT_FALSE(TryDecodeDateTime(bad, p)) << bad;
    EXPECT_EQ(FormatDateTime("yyyymmdd", bad), "");
  }
}

TEST(DateTime, FormatPatterns) {
  const TDateTime v = Make(2024, 3, 3, 9, 5, 7, 42);
  EXPECT_EQ(FormatDateTime("yyyymmdd", v), "20240303");
  EXPECT_EQ(FormatDateTime("hhmmss", v), "090507");  // mm after an hour is minutes
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), "2024-03-03 09:05:07.042");
  EXPECT_EQ(FormatDateTime("d/m/yy 'at' h", v), "3/3/24 at 9");
}

TEST(DateTime, ZoneOffsetsFollowTheInstant) {
  {
    TZoneGuard zone("America/New_York");
    EXPECT_EQ(UtcOffsetMinutesAtLocal(Make(2024, 1, 15, 12)), -300);
    EXPECT_EQ(UtcOffsetMinutesAtLocal(Make(2024, 7, 15, 12)), -240);
    EXPECT_EQ(UtcOffsetMinutesAtUTC(Make(2024, 7, 15, 12)), -240);
  }
  {
    TZoneGuard zone("Asia/Kolkata");
    EXPECT_EQ(UtcOffsetMinutesAtLocal(Make(2024, 7, 15, 12)), 330);
  }
  {
    TZoneGuard zone("UTC");
    EXPECT_EQ(UtcOffsetMinutesAtLocal(Make(2024, 7, 15, 12)), 0);
    // The two clock readings happen one after the other, so they may differ by up to a second.
    EXPECT_NEAR(NowLocal(), NowUTC(), 1.0 / 86400);
  }
}

}  // namespace
}  // namespace folio
