// One short command run to its end, with its output or one line of error text.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"
#include "src/core/result.h"

namespace mq {

// The first meaningful line of a failed run's standard error and then standard
// output: blank lines and the JVM's "Picked up …" banners are skipped, and a
// leading "keytool error: " is removed (repeatedly); "failed" when nothing is left.
std::string tool_error_line(std::string_view err, std::string_view out);

// Runs the command (stdin empty, both streams captured) and waits without a time
// limit. Exit code 0 gives its standard output (invalid UTF-8 replaced); a start
// failure gives the system's reason; any other end gives `tool_error_line`.
Result<std::string> run_tool(const platform::ProcessSpec& command);

}  // namespace mq
