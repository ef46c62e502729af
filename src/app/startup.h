// Start-up: whether there is a display for the window, and the timing figures the
// start-up benchmark reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mq {

// The one line the window mode writes to stderr when it has no display.
inline constexpr std::string_view kNoDisplayMessage =
    "marquelind: no display to open the window on — run it from a desktop session, or use `marquelind mcp`.";

// Whether the window has somewhere to open: DISPLAY or WAYLAND_DISPLAY is set (not
// empty), or QT_QPA_PLATFORM names the window system to use (an offscreen or VNC
// platform needs no display). `env` reads a variable; nothing when it is unset.
bool window_display_available(const std::function<std::optional<std::string>(const char*)>& env);

// Milliseconds since this process started (from the kernel's record of its start,
// at clock-tick resolution); nothing when that cannot be read.
std::optional<double> milliseconds_since_process_start();

// The start-up trace the start-up benchmark reads (startup_bench --stages): a
// writer of "marquelind startup <monotonic clock in µs> <what>" lines to standard
// error when MARQUELIND_STARTUP_TRACE is set and not empty, else nothing.
std::function<void(std::string_view)> startup_trace_from_env();

}  // namespace mq
