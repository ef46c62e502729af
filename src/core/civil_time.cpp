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

// Howard Hinnant's days-from-civil algorithm, wide enough that no 64-bit year,
// month or day overflows it.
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
  return static_cast<std::int64_t>(days_from_civil_wide(date.year, date.month, date.day));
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
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div<std::int64_t>(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{y, m, d};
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

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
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
