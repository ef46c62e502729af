// The Model Context Protocol over standard input and output: JSON-RPC 2.0, one
// message per line in, one compact reply line out, handled strictly one after
// another. This side knows nothing of projects; the application hands it a server
// description and a tool-call function.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/core/result.h"

namespace kit {

using mq::Result;

// Every value the server builds keeps object members sorted by key (ascending
// bytes), so every reply is written in that order at every depth.
using McpJson = nlohmann::json;

// A tool's outcome: a value (sent as its compact JSON text) or an error text (sent
// with isError true).
using ToolResult = Result<McpJson>;

// One tools/call request on its way to the tool-call function.
struct ToolCall {
  McpJson id;              // the request's id, exactly as received
  std::string name;        // params.name when it is a string, else ""
  McpJson arguments;       // params.arguments; null when absent
  McpJson progress_token;  // params._meta.progressToken; null when absent
};

using ToolCallFn = std::function<ToolResult(const ToolCall&)>;

// The same, answering with the call's whole reply line (LF included).
using ToolReplyFn = std::function<std::string(const ToolCall&)>;

// The media library's tools, for a server that joins them.
struct McpLibrary {
  std::string instructions;
  std::function<McpJson()> tool_list;
  // A result, or nothing when the name is not one of the library's tools.
  std::function<std::optional<ToolResult>(const std::string& name, const McpJson& arguments)> run;
};

// The constant description of one application's server.
struct McpServer {
  std::string name;
  std::string version;
  std::string instructions;
  std::function<McpJson()> tools;  // called anew for every tools/list
  std::optional<McpLibrary> library;  // unset: the library's tools are not offered
};

// What one input line leads to.
struct LineOutcome {
  enum class Kind { Silent, Reply, Call };
  Kind kind = Kind::Silent;
  McpJson reply;  // Kind::Reply
  ToolCall call;  // Kind::Call
};

// The protocol version this server speaks.
inline constexpr std::string_view kMcpProtocolVersion = "2025-06-18";

// The longest request line taken, in bytes without its line end. A longer line is
// answered as a parse error; the reader skips it without keeping it in memory.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} << 20;

// The whole protocol decision for one line; does no I/O of its own.
LineOutcome handle_mcp_line(const McpServer& server, std::string_view line);

McpJson mcp_result_reply(const McpJson& id, McpJson result);
McpJson mcp_error_reply(const McpJson& id, long long code, std::string_view message);

// The result reply of a finished tool call.
McpJson tool_result_reply(const ToolCall& call, const ToolResult& result);

// A value as compact JSON text (a string keeps its quotes).
std::string tool_result_text(const McpJson& value);

// A tool's value handed over as the JSON text it stands for, written the way
// tool_result_text writes values (compact, members sorted): replies carry the
// text as it is, so a large result need not be built as a value first.
McpJson json_text_value(std::string text);

// Appends a string's JSON text the way tool_result_text writes strings.
void append_json_string(std::string& out, const std::string& text);

// The line (LF included) that writes tool_result_reply(call, result), made without
// building that value: the tool text is escaped as it is written.
std::string tool_reply_line(const ToolCall& call, const ToolResult& result);

// A successful call's reply line with its tool text written straight into it:
// the head, then the text of the value, each string of it put in with
// append_json_string_in_string and every other `"` written as `\"`, then the tail.
// The line equals tool_reply_line's for that value.
std::string tool_text_reply_head(const McpJson& id);
void append_tool_text_reply_tail(std::string& line);

// Appends a string's JSON text as it stands inside another JSON string (its
// quotes and backslashes escaped once more), the way a reply's tool text holds it.
void append_json_string_in_string(std::string& out, const std::string& text);

// Writes the reply as one line to the descriptor; write errors are ignored.
void write_mcp_reply(const McpJson& reply, int out_fd);

// Reads lines from `in_fd` until input ends, fails or is not UTF-8, answering each
// on `out_fd`. A tool call runs to its end before the next line is read. A line
// longer than `max_line` bytes is answered as a parse error and skipped.
void serve_mcp(const McpServer& server, const ToolCallFn& call, int in_fd, int out_fd,
               std::size_t max_line = kMaxRequestLineBytes);

// The same with a tool-call function that writes each reply line itself.
void serve_mcp_lines(const McpServer& server, const ToolReplyFn& reply_line, int in_fd, int out_fd,
                     std::size_t max_line = kMaxRequestLineBytes);

}  // namespace kit

// The application's side speaks of the protocol's types by these names.
namespace mq {
using kit::append_json_string;
using kit::append_json_string_in_string;
using kit::append_tool_text_reply_tail;
using kit::handle_mcp_line;
using kit::json_text_value;
using kit::kMaxRequestLineBytes;
using kit::kMcpProtocolVersion;
using kit::LineOutcome;
using kit::mcp_error_reply;
using kit::mcp_result_reply;
using kit::McpJson;
using kit::McpLibrary;
using kit::McpServer;
using kit::serve_mcp;
using kit::serve_mcp_lines;
using kit::tool_reply_line;
using kit::tool_result_reply;
using kit::tool_result_text;
using kit::tool_text_reply_head;
using kit::ToolCall;
using kit::ToolCallFn;
using kit::ToolReplyFn;
using kit::ToolResult;
using kit::write_mcp_reply;
}  // namespace mq
