#include "src/workspace/accounts/run_tool.h"

#include "src/core/text.h"

namespace mq {

std::string tool_error_line(std::string_view err, std::string_view out) {
  const std::string joined = utf8_lossy(err) + "\n" + utf8_lossy(out);
  for (std::string_view line : split_lines(joined)) {
    line = trim(line);
    // A JVM started with JAVA_TOOL_OPTIONS, _JAVA_OPTIONS or JDK_JAVA_OPTIONS
    // announces them first on standard error; that is never the complaint.
    if (line.empty() || starts_with(line, "Picked up ")) continue;
    constexpr std::string_view kPrefix = "keytool error: ";
    while (starts_with(line, kPrefix)) line.remove_prefix(kPrefix.size());
    return std::string(line);
  }
  return "failed";
}

Result<std::string> run_tool(const platform::ProcessSpec& command) {
  platform::ProcessSpec spec = command;
  spec.capture_output = true;
  MQ_ASSIGN_OR_RETURN(auto run, platform::run_process(spec));
  if (run.status.success()) return utf8_lossy(run.out);
  return make_error(tool_error_line(run.err, run.out));
}

}  // namespace mq
