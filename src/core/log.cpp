/*
 * Keeps one process-wide sink and level behind a mutex: set_log_sink replaces both together,
 * log_event filters by level and calls the sink, and install_console_logger supplies a sink that
 * prints one line per event. The sink runs while the mutex is held, so a sink must not call
 * log_event or set_log_sink itself.
 */
#include "src/core/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "src/core/text.h"

namespace mq {
namespace {

struct Logger {
  std::mutex mutex;
  LogLevel level = LogLevel::Off;
  LogSink sink;
};

Logger& logger() {
  // Never deleted, so destructors of static objects can still log at exit.
  static Logger* instance = new Logger();  // used until the process ends
  return *instance;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return " WARN";
    case LogLevel::Info: return " INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Off: break;
  }
  return "";
}

const char* level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "\x1b[31m";
    case LogLevel::Warn: return "\x1b[33m";
    case LogLevel::Info: return "\x1b[32m";
    case LogLevel::Debug: return "\x1b[34m";
    case LogLevel::Trace: return "\x1b[35m";
    case LogLevel::Off: break;
  }
  return "";
}

std::string timestamp() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char buf[96];
  // Nanoseconds are cut to microseconds: 1234567 ns prints as ".001234".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000);
  return buf;
}

}  // namespace

LogLevel parse_log_level(std::optional<std::string_view> value) {
  if (!value) return LogLevel::Error;
  // Case and surrounding blanks do not matter: " Debug " selects Debug.
  std::string v = ascii_lower(trim(*value));
  if (v == "off") return LogLevel::Off;
  if (v == "error") return LogLevel::Error;
  if (v == "warn") return LogLevel::Warn;
  if (v == "info") return LogLevel::Info;
  if (v == "debug") return LogLevel::Debug;
  if (v == "trace") return LogLevel::Trace;
  return LogLevel::Error;
}

void install_console_logger() {
  const char* filter = std::getenv("MARQUELIND_LOG");
  const char* no_color = std::getenv("NO_COLOR");
  bool colour = !(no_color && *no_color);
  LogLevel level = parse_log_level(filter ? std::optional<std::string_view>(filter) : std::nullopt);
  set_log_sink(
      [colour](LogLevel lvl, std::string_view target, std::string_view message) {
        // The line is built whole, written once and flushed, so an event shows at once even when
        // standard output is a pipe.
        std::string line = timestamp() + " ";
        if (colour) line += level_colour(lvl);
        line += level_name(lvl);
        if (colour) line += "\x1b[0m";
        line += " ";
        line.append(target).append(": ").append(message).append("\n");
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      },
      level);
}

void set_log_sink(LogSink sink, LogLevel level) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink = std::move(sink);
  l.level = l.sink ? level : LogLevel::Off;
}

void log_event(LogLevel level, std::string_view target, std::string_view message) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  // Larger numbers mean more detail: at Warn (2), Error (1) passes and Info (3) is dropped. Off
  // (0) would pass that comparison, so it is tested by itself.
  if (!l.sink || level == LogLevel::Off || static_cast<int>(level) > static_cast<int>(l.level)) return;
  l.sink(level, target, message);
}

}  // namespace mq
