// Calendar arithmetic on the proleptic Gregorian calendar and the program's one
// timestamp text, with a clock that tests can replace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mq {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

struct CivilTime {
  CivilDate date;
  unsigned hour = 0, minute = 0, second = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Days since 1970-01-01 for a date, and back.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

// Days since 1970-01-01 by the same arithmetic applied as it stands to a month
// and day out of range (month 13 is January of the next year, day 0 the last day
// of the month before), for dates read leniently from text; nothing when the
// count does not fit in 64 bits.
std::optional<std::int64_t> days_from_civil_lenient(std::int64_t year, std::int64_t month,
                                                    std::int64_t day);

// Seconds since the Unix epoch (UTC), and back.
std::int64_t unix_from_civil(const CivilTime& t);
CivilTime civil_from_unix(std::int64_t seconds);

bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);

// The current time in Unix seconds from the process clock (replaceable in tests).
std::int64_t now_unix();

// Replaces the process clock while alive; restores the system clock after.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<std::int64_t()> clock);
  explicit ScopedClock(std::int64_t fixed_unix_seconds);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// "YYYY-MM-DD HH:MM" in UTC: the timestamp form of project and settings files.
std::string utc_text(std::int64_t unix_seconds);
std::string now_utc_text();

// Reads "YYYY-MM-DD HH:MM" back to Unix seconds; nothing when malformed.
std::optional<std::int64_t> parse_utc_text(std::string_view text);

// "YYYYMMDD-HHMMSS" in UTC, for file names.
std::string compact_utc_stamp(std::int64_t unix_seconds);

}  // namespace mq
