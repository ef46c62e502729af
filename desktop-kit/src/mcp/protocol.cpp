#include "desktop-kit/src/mcp/protocol.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "src/core/text.h"

namespace kit {

namespace {

constexpr long long kParseError = -32700;
constexpr long long kMethodNotFound = -32601;

constexpr std::string_view kNotJson = "not JSON";

McpJson line_too_long_reply(std::size_t max_line) {
  return mcp_error_reply(nullptr, kParseError,
                         "request line longer than " + std::to_string(max_line) + " bytes");
}

// Copying, writing and freeing a JSON value recurse once per level of nesting, so a
// line nested deeper than any request needs could overflow the stack. Such a line
// is refused like any other that cannot be read.
constexpr int kMaxNesting = 128;

bool nested_too_deeply(std::string_view line) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : line) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A member of an object; nothing for a missing member or a value that is no object.
const McpJson* member(const McpJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::string string_member(const McpJson& value, std::string_view key) {
  const McpJson* m = member(value, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

McpJson member_or_null(const McpJson& value, std::string_view key) {
  const McpJson* m = member(value, key);
  return m != nullptr ? *m : McpJson(nullptr);
}

LineOutcome reply(McpJson value) {
  LineOutcome out;
  out.kind = LineOutcome::Kind::Reply;
  out.reply = std::move(value);
  return out;
}

// The client's version when it sorts at or before ours, else ours: an older client
// gets its own version back, a newer one (or none) gets the one spoken here.
std::string negotiated_version(const McpJson& params) {
  const McpJson* v = member(params, "protocolVersion");
  if (v == nullptr || !v->is_string()) return std::string(kMcpProtocolVersion);
  const auto& asked = v->get_ref<const std::string&>();
  return std::string_view(asked) <= kMcpProtocolVersion ? asked
                                                        : std::string(kMcpProtocolVersion);
}

McpJson initialize_result(const McpServer& server, const McpJson& params) {
  std::string instructions = server.instructions;
  if (server.library) instructions += " " + server.library->instructions;
  return McpJson{
      {"capabilities", {{"tools", McpJson::object()}}},
      {"instructions", std::move(instructions)},
      {"protocolVersion", negotiated_version(params)},
      {"serverInfo", {{"name", server.name}, {"version", server.version}}},
  };
}

McpJson tools_list_result(const McpServer& server) {
  McpJson list = server.tools ? server.tools() : McpJson::array();
  if (server.library && list.is_array() && server.library->tool_list) {
    for (auto& descriptor : server.library->tool_list()) list.push_back(std::move(descriptor));
  }
  return McpJson{{"tools", std::move(list)}};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One line of input, or the note that a line was longer than the cap (its bytes
// are not kept).
struct InputLine {
  std::string text;
  bool too_long = false;
};

// Lines of a descriptor: a line ends at LF, a CR right before it goes too, and a
// last line without LF still counts. A line over the cap is skipped as it is read,
// so no more than the cap and one read's worth of bytes are ever buffered.
class LineReader {
 public:
  LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}

  // The next line, or nothing at end of input or on a read error.
  std::optional<InputLine> next() {
    for (;;) {
      std::size_t lf = buffered_.find('\n', scanned_);
      if (lf != std::string::npos) {
        std::string line = buffered_.substr(0, lf);
        buffered_.erase(0, lf + 1);
        scanned_ = 0;
        if (skipping_) {
          skipping_ = false;
          return InputLine{{}, true};
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > max_line_) return InputLine{{}, true};
        return InputLine{std::move(line)};
      }
      // With no LF yet, more bytes than the cap and a CR can hold make the line too
      // long whatever follows; from here on its bytes are dropped as they come.
      if (buffered_.size() > max_line_ + 1) skipping_ = true;
      if (skipping_) buffered_.clear();
      scanned_ = buffered_.size();
      if (ended_) {
        if (skipping_) {
          skipping_ = false;
          return InputLine{{}, true};
        }
        if (buffered_.empty()) return std::nullopt;
        std::string line = std::move(buffered_);
        buffered_.clear();
        scanned_ = 0;
        if (line.size() > max_line_) return InputLine{{}, true};
        return InputLine{std::move(line)};
      }
      char chunk[8192];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;  // a read error ends input, unfinished line and all
      if (n == 0) {
        ended_ = true;
      } else {
        buffered_.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

 private:
  int fd_;
  std::size_t max_line_;
  std::string buffered_;
  std::size_t scanned_ = 0;  // bytes of `buffered_` already known to hold no LF
  bool skipping_ = false;    // inside a line over the cap
  bool ended_ = false;
};

}  // namespace

McpJson mcp_result_reply(const McpJson& id, McpJson result) {
  return McpJson{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

McpJson mcp_error_reply(const McpJson& id, long long code, std::string_view message) {
  return McpJson{{"error", {{"code", code}, {"message", message}}},
                 {"id", id},
                 {"jsonrpc", "2.0"}};
}

namespace {

// What follows the backslash in the library's escape of each ASCII byte: nothing
// (0) for a byte written as it is, 'u' for \u00xx.
constexpr std::array<char, 128> kEscapes = [] {
  std::array<char, 128> escapes{};
  for (std::size_t c = 0; c < 0x20; ++c) escapes[c] = 'u';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  escapes['\b'] = 'b';
  escapes['\t'] = 't';
  escapes['\n'] = 'n';
  escapes['\f'] = 'f';
  escapes['\r'] = 'r';
  return escapes;
}();

// The mark of a binary value that holds a tool's own JSON text (json_text_value).
constexpr std::uint64_t kJsonTextSubtype = 0x4a53;

// Where a value's text goes: into the line as it is, or into a JSON string of the
// line (a reply's tool text), where each `"` and `\` of it is escaped once more.
enum class Into { Line, String };

// Text that holds no control character and is valid UTF-8 (the library's own
// output), put where `into` says.
void append_plain_text(std::string& out, std::string_view text, Into into) {
  if (into == Into::Line) {
    out += text;
    return;
  }
  // Runs without a quote or a backslash go in whole.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\') continue;
    out.append(text.data() + from, i - from);
    out += '\\';
    from = i;
  }
  out.append(text.data() + from, text.size() - from);
}

// A string as the library writes it without escaping non-ASCII: `"` `\`, the
// short escapes and \u00xx for the other control characters; everything else as
// it is. The library checks and escapes a byte at a time, which made writing a
// reply (whose tool text is one long string full of quotes) most of a tool call's
// own work. Here a first pass checks the UTF-8 and counts the escapes, and the
// second writes the bytes into room made once. Into a string, the quotes and
// the backslash of each escape are escaped again.
void append_string_text(std::string& out, const std::string& s, Into into) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool nested = into == Into::String;
  std::size_t length = s.size() + (nested ? 4 : 2);
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t sequence = mq::utf8_length_at(s, i);
      if (sequence == 0) {
        append_plain_text(out, McpJson(s).dump(-1, ' ', false, McpJson::error_handler_t::replace), into);
        return;
      }
      i += sequence;
      continue;
    }
    if (const char e = kEscapes[c]; e != 0) {
      if (!nested) {
        length += e == 'u' ? 5 : 1;
      } else {
        length += e == 'u' ? 6 : (e == '"' || e == '\\') ? 3 : 2;
      }
    }
    ++i;
  }
  const std::size_t start = out.size();
  out.resize(start + length);
  char* p = out.data() + start;
  if (nested) *p++ = '\\';
  *p++ = '"';
  for (const char byte : s) {
    const auto c = static_cast<unsigned char>(byte);
    const char e = c < 0x80 ? kEscapes[c] : 0;
    if (e == 0) {
      *p++ = byte;
      continue;
    }
    *p++ = '\\';
    if (nested) {
      *p++ = '\\';
      if (e == '"' || e == '\\') *p++ = '\\';
    }
    *p++ = e;
    if (e == 'u') {
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xF];
    }
  }
  if (nested) *p++ = '\\';
  *p = '"';
}

template <typename Integer>
void append_decimal(std::string& out, Integer n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void append_text(std::string& out, const McpJson& value, Into into) {
  switch (value.type()) {
    case McpJson::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_string_text(out, it.key(), into);
        out += ':';
        append_text(out, it.value(), into);
      }
      out += '}';
      return;
    }
    case McpJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const McpJson& element : value) {
        if (!first) out += ',';
        first = false;
        append_text(out, element, into);
      }
      out += ']';
      return;
    }
    case McpJson::value_t::string: append_string_text(out, value.get_ref<const std::string&>(), into); return;
    // Whole numbers, true, false and null are written here as the library writes
    // them, without the string it would make of each; other numbers go to it.
    case McpJson::value_t::number_integer: append_decimal(out, value.get<std::int64_t>()); return;
    case McpJson::value_t::number_unsigned: append_decimal(out, value.get<std::uint64_t>()); return;
    case McpJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case McpJson::value_t::null: out += "null"; return;
    case McpJson::value_t::binary:
      if (const auto& bytes = value.get_binary(); bytes.has_subtype() && bytes.subtype() == kJsonTextSubtype) {
        append_plain_text(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), into);
        return;
      }
      [[fallthrough]];
    default: append_plain_text(out, value.dump(-1, ' ', false, McpJson::error_handler_t::replace), into);
  }
}

}  // namespace

McpJson json_text_value(std::string text) {
  return McpJson::binary(McpJson::binary_t::container_type(text.begin(), text.end()), kJsonTextSubtype);
}

void append_json_string(std::string& out, const std::string& text) { append_string_text(out, text, Into::Line); }

void append_json_string_in_string(std::string& out, const std::string& text) {
  append_string_text(out, text, Into::String);
}

std::string tool_text_reply_head(const McpJson& id) {
  // The members in the order tool_result_reply's value keeps them.
  std::string out = "{\"id\":";
  append_text(out, id, Into::Line);
  out += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"";
  return out;
}

void append_tool_text_reply_tail(std::string& line) {
  line += "\",\"type\":\"text\"}],\"isError\":false}}\n";
}

std::string tool_result_text(const McpJson& value) {
  std::string out;
  append_text(out, value, Into::Line);
  return out;
}

std::string tool_reply_line(const ToolCall& call, const ToolResult& result) {
  if (result.ok()) {
    std::string out = tool_text_reply_head(call.id);
    append_text(out, result.value(), Into::String);
    append_tool_text_reply_tail(out);
    return out;
  }
  // The members in the order tool_result_reply's value keeps them.
  std::string out = "{\"id\":";
  append_text(out, call.id, Into::Line);
  out += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":";
  append_string_text(out, result.error(), Into::Line);
  out += ",\"type\":\"text\"}],\"isError\":true}}\n";
  return out;
}

McpJson tool_result_reply(const ToolCall& call, const ToolResult& result) {
  const bool failed = !result.ok();
  std::string text = failed ? result.error() : tool_result_text(result.value());
  McpJson content = McpJson::array({McpJson{{"text", std::move(text)}, {"type", "text"}}});
  return mcp_result_reply(call.id, McpJson{{"content", std::move(content)}, {"isError", failed}});
}

namespace {

// A request line read far enough to say what it asks for; `outcome` is set
// instead when the line is answered (or ignored) without a method of its own.
struct Request {
  std::optional<LineOutcome> outcome;
  McpJson id;
  std::string method;
  McpJson params;
};

Request read_request(std::string_view line) {
  Request out;
  if (line.size() > kMaxRequestLineBytes) {
    out.outcome = reply(line_too_long_reply(kMaxRequestLineBytes));
    return out;
  }
  if (mq::trim(line).empty()) {
    out.outcome = LineOutcome{};
    return out;
  }

  // One JSON value and nothing after it. The library would skip a byte-order mark,
  // which is no JSON white space, and would take a NUL byte for the end of the
  // input (JSON has no raw NUL anywhere), so both are refused here first, as is
  // nesting too deep to handle.
  McpJson message = McpJson::value_t::discarded;
  if (!mq::starts_with(line, "\xEF\xBB\xBF") && line.find('\0') == std::string_view::npos &&
      !nested_too_deeply(line)) {
    message = McpJson::parse(line, nullptr, false);
  }
  if (message.is_discarded()) {
    out.outcome = reply(mcp_error_reply(nullptr, kParseError, kNotJson));
    return out;
  }

  // Notifications (no id) and batch arrays get no reply.
  if (!message.is_object()) {
    out.outcome = LineOutcome{};
    return out;
  }
  const auto id_member = message.find("id");
  if (id_member == message.end()) {
    out.outcome = LineOutcome{};
    return out;
  }
  out.id = std::move(*id_member);
  out.method = string_member(message, "method");
  if (auto params = message.find("params"); params != message.end()) out.params = std::move(*params);
  return out;
}

LineOutcome answer_request(const McpServer& server, Request request) {
  const McpJson& id = request.id;
  const std::string& method = request.method;
  const McpJson& params = request.params;
  if (method == "ping") return reply(mcp_result_reply(id, McpJson::object()));
  if (method == "initialize") return reply(mcp_result_reply(id, initialize_result(server, params)));
  if (method == "tools/list") return reply(mcp_result_reply(id, tools_list_result(server)));
  if (method == "tools/call") {
    ToolCall call;
    call.id = id;
    call.name = string_member(params, "name");
    call.arguments = member_or_null(params, "arguments");
    if (const McpJson* meta = member(params, "_meta")) {
      call.progress_token = member_or_null(*meta, "progressToken");
    }
    if (server.library && server.library->run) {
      if (auto done = server.library->run(call.name, call.arguments)) {
        return reply(tool_result_reply(call, *done));
      }
    }
    LineOutcome out;
    out.kind = LineOutcome::Kind::Call;
    out.call = std::move(call);
    return out;
  }
  return reply(mcp_error_reply(id, kMethodNotFound, "no method " + method));
}

// The reply line to a tools/list request, from the list's text made once.
std::string tools_list_line(const McpJson& id, const std::string& tools_text) {
  std::string out = "{\"id\":";
  append_text(out, id, Into::Line);
  out += ",\"jsonrpc\":\"2.0\",\"result\":";
  out += tools_text;
  out += "}\n";
  return out;
}

}  // namespace

LineOutcome handle_mcp_line(const McpServer& server, std::string_view line) {
  Request request = read_request(line);
  if (request.outcome) return std::move(*request.outcome);
  return answer_request(server, std::move(request));
}

void write_mcp_reply(const McpJson& reply_value, int out_fd) {
  std::string bytes = tool_result_text(reply_value);
  bytes += '\n';
  // A client that has gone away is noticed by the reader; nothing to do here.
  (void)write_all(out_fd, bytes);
}

void serve_mcp(const McpServer& server, const ToolCallFn& call, int in_fd, int out_fd,
               std::size_t max_line) {
  serve_mcp_lines(
      server, [&call](const ToolCall& c) { return tool_reply_line(c, call(c)); }, in_fd, out_fd,
      max_line);
}

void serve_mcp_lines(const McpServer& server, const ToolReplyFn& reply_line, int in_fd, int out_fd,
                     std::size_t max_line) {
  LineReader reader(in_fd, max_line);
  std::optional<std::string> tools_text;
  while (auto line = reader.next()) {
    if (line->too_long) {
      write_mcp_reply(line_too_long_reply(max_line), out_fd);
      continue;
    }
    if (!mq::is_valid_utf8(line->text)) return;
    Request request = read_request(line->text);
    // The tool list of one server does not change while it runs: its text is
    // made for the first tools/list and written again for every later one.
    if (!request.outcome && request.method == "tools/list") {
      if (!tools_text) tools_text = tool_result_text(tools_list_result(server));
      (void)write_all(out_fd, tools_list_line(request.id, *tools_text));
      continue;
    }
    LineOutcome outcome = request.outcome ? std::move(*request.outcome) : answer_request(server, std::move(request));
    switch (outcome.kind) {
      case LineOutcome::Kind::Silent:
        break;
      case LineOutcome::Kind::Reply:
        write_mcp_reply(outcome.reply, out_fd);
        break;
      case LineOutcome::Kind::Call:
        // A client that has gone away is noticed by the reader.
        (void)write_all(out_fd, reply_line(outcome.call));
        break;
    }
  }
}

}  // namespace kit
