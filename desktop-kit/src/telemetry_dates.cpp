/*
 * Turns dash-separated dates into day counts and Unix seconds into UTC text, the short date being
 * cut from the full timestamp so that both share one format.
 */
#include "desktop-kit/src/telemetry_dates.h"

#include <cstdio>

#include "src/core/civil_time.h"
#include "src/core/text.h"

namespace kit {

std::optional<std::int64_t> days_from_date_text(std::string_view text) {
  auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y = mq::parse_i64(text.substr(0, first));
  auto m = mq::parse_i64(text.substr(first + 1, second - first - 1));
  auto d = mq::parse_i64(text.substr(second + 1));
  if (!y || !m || !d) return std::nullopt;
  return mq::days_from_civil_lenient(*y, *m, *d);
}

std::string utc_timestamp(std::uint64_t seconds) {
  auto t = mq::civil_from_unix(static_cast<std::int64_t>(seconds));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(t.date.year),
                t.date.month, t.date.day, t.hour, t.minute, t.second);
  return buf;
}

// Ten characters cover a four-digit year: 0 gives 1970-01-01T00:00:00Z, cut to 1970-01-01.
std::string utc_date(std::uint64_t seconds) { return utc_timestamp(seconds).substr(0, 10); }

std::uint64_t now_seconds() {
  auto now = mq::now_unix();
  // A negative clock cast to unsigned would become a huge time, so it is held at 0.
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace kit
