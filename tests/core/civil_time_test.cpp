/*
 * Checks the conversions between calendar dates, day numbers counted from 1970-01-01, Unix seconds
 * and UTC text. Day numbers are tested against known dates and by converting there and back. The
 * text functions are tested with a fixed clock, so the results don't depend on when the tests run.
 */
#include "src/core/civil_time.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(CivilTime, DaysRoundTripAcrossCenturies) {
  struct Case {
    CivilDate date;
    std::int64_t days;
  };
  for (const Case& c : {Case{{1970, 1, 1}, 0}, Case{{2000, 3, 1}, 11017}, Case{{1969, 12, 31}, -1},
                        Case{{2024, 2, 29}, 19782}, Case{{1900, 3, 1}, -25508}}) {
    EXPECT_EQ(days_from_civil(c.date), c.days);
    EXPECT_EQ(civil_from_days(c.days), c.date);
  }
  // The range covers about 2190 years on either side of 1970.
  for (std::int64_t d = -800000; d < 800000; d += 997) {
    EXPECT_EQ(days_from_civil(civil_from_days(d)), d);
  }
  // Far outside the years a calendar library usually covers.
  for (std::int64_t d :
       {std::int64_t{-1} << 50, std::int64_t{1} << 50, INT64_MIN / 2, INT64_MAX / 2}) {
    EXPECT_EQ(days_from_civil(civil_from_days(d)), d) << d;
  }
  // The Gregorian calendar repeats every 400 years, or 146097 days. These years are 400000 apart,
  // so 1000 cycles.
  EXPECT_EQ(days_from_civil({-100000, 3, 1}), days_from_civil({300000, 3, 1}) - 1000 * 146097);
}

TEST(CivilTime, LeapYearsAndMonthLengths) {
  struct Case {
    std::int64_t year;
    bool leap;
  };
  // The rule must hold for negative years too: -4 is a leap year, -100 is not.
  for (const Case& c : {Case{2024, true}, Case{2023, false}, Case{1900, false}, Case{2000, true},
                        Case{-4, true}, Case{-100, false}, Case{400000000000, true}}) {
    EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
    EXPECT_EQ(days_in_month(c.year, 2), c.leap ? 29u : 28u) << c.year;
  }
  EXPECT_EQ(days_in_month(2025, 4), 30u);
  EXPECT_EQ(days_in_month(2025, 12), 31u);
  // A month that doesn't exist has 0 days.
  EXPECT_EQ(days_in_month(2025, 13), 0u);
}

TEST(CivilTime, LenientDaysCountOutOfRangeFieldsOn) {
  struct Case {
    std::int64_t year, month, day;
    std::optional<std::int64_t> days;
  };
  const std::int64_t jan1_2025 = days_from_civil({2025, 1, 1});
  // Day 0 is the day before the 1st, month 0 is the previous December, and January 32 is February
  // 1. Input that would overflow gives no value instead of wrapping.
  for (const Case& c : {Case{2000, 3, 1, 11017}, Case{1970, 1, 0, -1}, Case{2024, 13, 1, jan1_2025},
                        Case{2025, 0, 1, days_from_civil({2024, 12, 1})},
                        Case{2025, 1, 32, days_from_civil({2025, 2, 1})},
                        Case{INT64_MAX, 12, 31, std::nullopt}, Case{INT64_MIN, 1, 1, std::nullopt},
                        Case{1970, 3, INT64_MAX, std::nullopt}}) {
    EXPECT_EQ(days_from_civil_lenient(c.year, c.month, c.day), c.days)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(CivilTime, TimestampTextUsesTheInjectedClock) {
  ScopedClock clock(unix_from_civil({{2025, 1, 31}, 9, 5, 59}));
  EXPECT_EQ(now_utc_text(), "2025-01-31 09:05");
  EXPECT_EQ(compact_utc_stamp(now_unix()), "20250131-090559");
  // One second before 1970 must round down to the previous day, not towards zero.
  EXPECT_EQ(utc_text(-1), "1969-12-31 23:59");
}

TEST(CivilTime, ParseTimestampText) {
  EXPECT_EQ(parse_utc_text("2025-01-31 09:05"), unix_from_civil({{2025, 1, 31}, 9, 5, 0}));
  // Both the exact layout and the date itself are checked: 2025-02-30 has the right shape but
  // doesn't exist.
  for (const char* bad : {"", "2025-01-31", "2025-02-30 00:00", "2025-01-31 24:00",
                          "2025-1-31 09:05", "2025-01-31T09:05", " 2025-01-31 09:05"}) {
    EXPECT_EQ(parse_utc_text(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(parse_utc_text("2024-02-29 23:59"));
  EXPECT_FALSE(parse_utc_text("2023-02-29 23:59"));
}

}  // namespace
}  // namespace mq
