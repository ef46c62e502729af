// The application's tool-call function: one MCP tool call in, its answer out.
#pragma once

#include <string_view>

#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// Picks the tool's handler by its exact name; an unknown name answers
// "no tool {name}". Never throws: a failure of any kind is an error answer.
ToolResult run_mcp_tool(std::string_view name, const McpJson& arguments);

// The same answer for a reply line: a tool whose result is large may give it as
// the JSON text it writes (json_text_value), which the reply carries as it is.
ToolResult run_mcp_tool_for_reply(std::string_view name, const McpJson& arguments);

}  // namespace mq
