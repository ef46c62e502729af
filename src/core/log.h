// The console logger of window mode: formatted events on standard output, the
// level chosen by MARQUELIND_LOG ("error", "warn", "info", "debug", "trace" or
// "off"; errors only when unset or not one of these), no colours when NO_COLOR is
// set to a non-empty value. `mcp` mode installs none: events then go nowhere.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace mq {

enum class LogLevel { Off = 0, Error, Warn, Info, Debug, Trace };

// The level a MARQUELIND_LOG value selects.
LogLevel parse_log_level(std::optional<std::string_view> value);

// Reads the environment and starts writing events to standard output.
void install_console_logger();

// Where events go instead (tests); an empty function removes it.
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;
void set_log_sink(LogSink sink, LogLevel level = LogLevel::Trace);

void log_event(LogLevel level, std::string_view target, std::string_view message);

}  // namespace mq
