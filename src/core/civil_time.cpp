#include "src/core/civil_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

#include "src/core/text.h"

namespace mq {

namespace {

std::mutex g_clock_mutex;
std::function<std::int64_t()> g_clock;  // empty: the system clock

__extension__ using Int128 = __int128;

template <typename Int>
Int floor_div(Int a, Int b) {
  Int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

namespace chrono = std::chrono;

// The Gregorian calendar repeats every 400 years, which hold 146097 days. <chrono>'s
// calendar covers years -32767..32767 only, so it is given the year or day within
// one such cycle and the whole cycles are counted here: any 64-bit year or day
// count reads as the calendar has it.
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kCycleDays = 146097;

// Howard Hinnant's days-from-civil algorithm, wide enough that no 64-bit year,
// month or day overflows it; months and days out of range count on as its
// arithmetic has them (month 13 is January of the next year).
Int128 days_from_civil_wide(Int128 year, Int128 month, Int128 day) {
  const Int128 y = year - (month <= 2 ? 1 : 0);
  const Int128 era = floor_div<Int128>(y, 400);
  const Int128 yoe = y - era * 400;
  const Int128 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const Int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t days_from_civil(const CivilDate& date) {
  if (date.month < 1 || date.month > 12 || date.day > 255) {
    return static_cast<std::int64_t>(days_from_civil_wide(date.year, date.month, date.day));
  }
  const std::int64_t cycles = floor_div(date.year, kCycleYears);
  const chrono::year year{static_cast<int>(date.year - cycles * kCycleYears)};
  // A day past the month's last counts on into the next month, as chrono's sys_days does.
  const chrono::sys_days day{year / chrono::month{date.month} / chrono::day{date.day}};
  return cycles * kCycleDays + day.time_since_epoch().count();
}

std::optional<std::int64_t> days_from_civil_lenient(std::int64_t year, std::int64_t month,
                                                    std::int64_t day) {
  const Int128 days = days_from_civil_wide(year, month, day);
  if (days < std::numeric_limits<std::int64_t>::min() ||
      days > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(days);
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t cycles = floor_div(days, kCycleDays);
  const chrono::year_month_day date{chrono::sys_days{chrono::days{days - cycles * kCycleDays}}};
  return CivilDate{static_cast<int>(date.year()) + cycles * kCycleYears,
                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())};
}

std::int64_t unix_from_civil(const CivilTime& t) {
  return days_from_civil(t.date) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime civil_from_unix(std::int64_t seconds) {
  const std::int64_t days = floor_div<std::int64_t>(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  CivilTime t;
  t.date = civil_from_days(days);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>((rest % 3600) / 60);
  t.second = static_cast<unsigned>(rest % 60);
  return t;
}

namespace {

// The year of the same place in the 400-year cycle, within chrono's range.
chrono::year cycle_year(std::int64_t year) {
  return chrono::year{static_cast<int>(year - floor_div(year, kCycleYears) * kCycleYears)};
}

}  // namespace

bool is_leap_year(std::int64_t year) { return cycle_year(year).is_leap(); }

unsigned days_in_month(std::int64_t year, unsigned month) {
  if (month < 1 || month > 12) return 0;
  const chrono::year_month_day_last last{cycle_year(year) / chrono::month{month} / chrono::last};
  return static_cast<unsigned>(last.day());
}

std::int64_t now_unix() {
  {
    std::lock_guard lock(g_clock_mutex);
    if (g_clock) return g_clock();
  }
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

ScopedClock::ScopedClock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

ScopedClock::ScopedClock(std::int64_t fixed_unix_seconds)
    : ScopedClock([fixed_unix_seconds] { return fixed_unix_seconds; }) {}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(g_clock_mutex);
  g_clock = nullptr;
}

std::string utc_text(std::int64_t unix_seconds) {
  const CivilTime t = civil_from_unix(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.date.year, t.date.month, t.date.day,
                     t.hour, t.minute);
}

// A clock set before 1970 reads as the epoch itself.
std::string now_utc_text() { return utc_text(std::max<std::int64_t>(0, now_unix())); }

std::optional<std::int64_t> parse_utc_text(std::string_view text) {
  // Exactly "YYYY-MM-DD HH:MM".
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':') {
    return std::nullopt;
  }
  auto num = [&](std::size_t pos, std::size_t len) -> std::optional<unsigned> {
    const std::string_view part = text.substr(pos, len);
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return parse_u32(part);
  };
  const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2);
  if (!y || !mo || !d || !h || !mi) return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59) {
    return std::nullopt;
  }
  return unix_from_civil(CivilTime{CivilDate{*y, *mo, *d}, *h, *mi, 0});
}

std::string compact_utc_stamp(std::int64_t unix_seconds) {
  const CivilTime t = civil_from_unix(unix_seconds);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.date.year, t.date.month, t.date.day,
                     t.hour, t.minute, t.second);
}

}  // namespace mq
