// `marquelind mcp`: the application's MCP server over standard input and output.
#pragma once

#include <functional>

#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// The application's constant server description: name, version, instructions and
// its nine project tools; the media library is not offered.
const McpServer& marquelind_mcp_server();

// Serves MCP on standard input and output until input ends; the caller then exits
// with status 0. Opens no window and sets up no logger. `before_first_tool_call`,
// when given, runs once, before the first tool call is answered (the PATH fix,
// whose probe must not delay the handshake).
void run_mcp_server(const std::function<void()>& before_first_tool_call = nullptr);

}  // namespace mq
