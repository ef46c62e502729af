// `marquelind mcp`: the application's MCP server over standard input and output.
#pragma once

#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// The application's constant server description: name, version, instructions and
// its nine project tools; the media library is not offered.
const McpServer& marquelind_mcp_server();

// Serves MCP on standard input and output until input ends; the caller then exits
// with status 0. Opens no window and sets up no logger. The tool PATH a tool's
// programs get is the platform's (platform/tool_path.h): only a tool that starts
// or looks up a program waits for it.
void run_mcp_server();

}  // namespace mq
