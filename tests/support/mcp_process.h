// One run of the real `marquelind mcp` binary: requests in, answers out, and what
// the run cost. The child gets only the environment given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/mcp/protocol.h"

namespace mq::test {

struct McpProcessRun {
  std::vector<kit::McpJson> replies;  // one per answered request, in order
  bool exited = false;           // ended by exiting (not by a signal)
  int exit_code = -1;
  long peak_rss_kib = 0;         // the child's largest resident set
};

// A tools/call request line.
std::string tool_call_line(int id, std::string_view tool, const kit::McpJson& arguments);

// Runs the binary with `input` (JSON lines, written to a file in `scratch`) on
// its standard input and `env` ("NAME=value") as its whole environment, to its end.
McpProcessRun run_mcp_process(const std::filesystem::path& scratch, const std::string& input,
                              const std::vector<std::string>& env);

// The text of a tools/call answer, and whether it is an error.
std::string reply_text(const kit::McpJson& reply);
bool reply_is_error(const kit::McpJson& reply);

}  // namespace mq::test
