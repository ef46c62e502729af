/*
 * Holds independent start-up helpers: a display test on environment variables, the process's age
 * from /proc, and an optional trace writer. They share no state.
 */
#include "src/app/startup.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

bool window_display_available(const std::function<std::optional<std::string>(const char*)>& env) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    // A variable that is set but empty counts as unset, so the next name is tried.
    if (auto value = env(name); value && !value->empty()) return true;
  }
  return false;
}

std::optional<double> milliseconds_since_process_start() {
  auto stat = read_file_bytes("/proc/self/stat");
  if (!stat) return std::nullopt;
  // Fields after the command name (which may hold spaces) start after the last ")".
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skips the bracket and the space after it, so fields[0] is field 3 of the line and fields[19]
  // is field 22.
  auto fields = split(std::string_view(*stat).substr(close + 2), ' ');
  if (fields.size() < 20) return std::nullopt;
  auto start_ticks = parse_u64(fields[19]);  // field 22 of the whole line
  long ticks_per_second = sysconf(_SC_CLK_TCK);
  timespec now{};
  // The start is counted in ticks since boot, with suspended time, so CLOCK_BOOTTIME is the
  // matching clock; CLOCK_MONOTONIC stops during suspend.
  if (!start_ticks || ticks_per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  // At 100 ticks per second, a start of 5000 ticks is 50000 ms; at 50120 ms since boot the age is
  // 120 ms.
  return now_ms - static_cast<double>(*start_ticks) * 1000.0 / static_cast<double>(ticks_per_second);
}

std::function<void(std::string_view)> startup_trace_from_env() {
  const char* wanted = std::getenv("MARQUELIND_STARTUP_TRACE");
  if (wanted == nullptr || *wanted == '\0') return {};
  return [](std::string_view what) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    // The length is passed because a string_view need not end in a null character.
    std::fprintf(stderr, "marquelind startup %lld %.*s\n", us, static_cast<int>(what.size()), what.data());
  };
}

}  // namespace mq
