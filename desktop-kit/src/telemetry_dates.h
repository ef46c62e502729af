// The date and time texts of telemetry: the day an installation was first seen,
// read back as a day count, and the UTC texts of events and pings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// "Y-M-D" (signed parts, out-of-range months and days counted on) as days since
// 1970-01-01; nothing when unreadable.
std::optional<std::int64_t> days_from_date_text(std::string_view text);
// YYYY-MM-DDTHH:MM:SSZ.
std::string utc_timestamp(std::uint64_t seconds);
// YYYY-MM-DD.
std::string utc_date(std::uint64_t seconds);
// The process clock in Unix seconds; 0 before 1970.
std::uint64_t now_seconds();

}  // namespace kit
