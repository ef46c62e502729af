// The application's tool-call function: one MCP tool call in, its answer out.
#pragma once

#include <string_view>

#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// Picks the tool's handler by its exact name; an unknown name answers
// "no tool {name}". Never throws: a failure of any kind is an error answer.
ToolResult run_mcp_tool(std::string_view name, const McpJson& arguments);

// The same answer as the call's whole reply line (LF included), byte for byte
// tool_reply_line's for it; a large result may be written straight into it.
std::string run_mcp_tool_reply_line(const ToolCall& call);

}  // namespace mq
