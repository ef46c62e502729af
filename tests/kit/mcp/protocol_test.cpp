#include "desktop-kit/src/mcp/protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mq {
namespace {

using namespace std::string_literals;

McpServer test_server() {
  McpServer s;
  s.name = "demo";
  s.version = "1.2.3";
  s.instructions = "Use the tools.";
  s.tools = [] {
    return McpJson::array({McpJson{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}});
  };
  return s;
}

// What the server writes for one line: the reply line, "" for silence, or "CALL"
// followed by the call's parts when the line goes to the tool-call function.
std::string outcome_text(const LineOutcome& out) {
  switch (out.kind) {
    case LineOutcome::Kind::Silent:
      return "";
    case LineOutcome::Kind::Reply:
      return tool_result_text(out.reply);
    case LineOutcome::Kind::Call:
      return "CALL id=" + out.call.id.dump() + " name=" + out.call.name +
             " args=" + out.call.arguments.dump() + " progress=" + out.call.progress_token.dump();
  }
  return "?";
}

TEST(McpLine, ProtocolDecisionTable) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::string not_json = R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})";
  const std::string init_result =
      R"("capabilities":{"tools":{}},"instructions":"Use the tools.",)";
  const std::vector<Case> cases = {
      // Silence: blank lines, notifications, batches, values that are no object.
      {"", ""},
      {" \t  ", ""},
      {"\r", ""},
      {"\u00A0\u2003", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", ""},
      {"42", ""},
      {R"("ping")", ""},
      // Not one JSON value.
      {"{", not_json},
      {R"({"id":1,"method":"ping"}{"id":2,"method":"ping"})", not_json},
      {R"({"id":1,"method":"ping"} x)", not_json},
      {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", not_json},
      {R"({'id':1})", not_json},
      // A NUL byte is no JSON, wherever it stands: after the value, after a number,
      // alone, inside a string.
      {"{\"id\":1,\"method\":\"ping\"}\0 garbage"s, not_json},
      {"{\"id\":1,\"method\":\"ping\"}\0"s, not_json},
      {"6\0"s, not_json},
      {"\0"s, not_json},
      {"{\"id\":1,\"method\":\"pi\0ng\"}"s, not_json},
      // A line over the cap is refused before it is looked at.
      {std::string(kMaxRequestLineBytes + 1, ' '),
       R"({"error":{"code":-32700,"message":"request line longer than 67108864 bytes"},"id":null,"jsonrpc":"2.0"})"},
      // White space around the value is allowed.
      {"  {\"id\":1,\"method\":\"ping\"}\t", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      // ids of every kind are echoed unchanged; null is a request too.
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"z":1,"a":[true]},"method":"ping"})",
       R"({"id":{"a":[true],"z":1},"jsonrpc":"2.0","result":{}})"},
      // A repeated key keeps its last value.
      {R"({"id":1,"id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      // Unknown, missing or non-string methods.
      {R"({"id":3,"result":{}})",
       R"({"error":{"code":-32601,"message":"no method "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":7})",
       R"({"error":{"code":-32601,"message":"no method "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"no method Ping"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"no method resources/list"},"id":3,"jsonrpc":"2.0"})"},
      // initialize: an older or equal version is echoed, a later one, a number or none
      // gets ours; the empty text sorts first and is echoed.
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2024-11-05","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025-06-18","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2026-01-01"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025-06-18","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18x"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025-06-18","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025-06-18","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize"})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"2025-06-18","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":""}})",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + init_result +
           R"("protocolVersion":"","serverInfo":{"name":"demo","version":"1.2.3"}}})"},
      // tools/list needs no initialize.
      {R"({"id":9,"method":"tools/list"})",
       R"({"id":9,"jsonrpc":"2.0","result":{"tools":[{"inputSchema":{"type":"object"},"name":"echo"}]}})"},
      // tools/call goes to the host with what the request carried.
      {R"({"id":4,"method":"tools/call"})", "CALL id=4 name= args=null progress=null"},
      {R"({"id":4,"method":"tools/call","params":[1]})", "CALL id=4 name= args=null progress=null"},
      {R"({"id":4,"method":"tools/call","params":{"name":5,"arguments":[1,2]}})",
       "CALL id=4 name= args=[1,2] progress=null"},
      {R"({"id":"x","method":"tools/call","params":{"name":"echo","arguments":{"b":1,"a":2},"_meta":{"progressToken":"t1"}}})",
       R"(CALL id="x" name=echo args={"a":2,"b":1} progress="t1")"},
  };
  const McpServer server = test_server();
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_text(handle_mcp_line(server, c.line)), c.expected) << c.line.substr(0, 80);
  }
}

TEST(McpLine, NestingTooDeepToHandleIsNotJson) {
  const McpServer server = test_server();
  auto call_with_arguments = [](std::size_t depth) {
    return R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  // A value nested a million levels deep would overflow the stack when it is
  // copied into the call or written back; it is refused like any line not read.
  EXPECT_EQ(outcome_text(handle_mcp_line(server, call_with_arguments(1000000))),
            R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(outcome_text(handle_mcp_line(
                server, R"({"id":[)" + std::string(1000000, '{') + "}]}")),
            R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})");
  // Brackets inside strings are text, and ordinary nesting passes.
  EXPECT_EQ(outcome_text(handle_mcp_line(
                server, R"({"id":1,"method":"tools/call","params":{"name":")" +
                            std::string(1000, '[') + R"(\"{"}})")),
            "CALL id=1 name=" + std::string(1000, '[') + "\"{ args=null progress=null");
  EXPECT_EQ(handle_mcp_line(server, call_with_arguments(50)).kind, LineOutcome::Kind::Call);
}

TEST(McpLine, ToolsListCallsTheToolsFunctionEveryTime) {
  McpServer server = test_server();
  int calls = 0;
  server.tools = [&calls] { return McpJson::array({++calls}); };
  const std::string line = R"({"id":1,"method":"tools/list"})";
  EXPECT_EQ(outcome_text(handle_mcp_line(server, line)),
            R"({"id":1,"jsonrpc":"2.0","result":{"tools":[1]}})");
  EXPECT_EQ(outcome_text(handle_mcp_line(server, line)),
            R"({"id":1,"jsonrpc":"2.0","result":{"tools":[2]}})");
}

TEST(McpLine, LibraryJoinsOnlyWhenTheServerOffersIt) {
  McpServer server = test_server();
  McpLibrary library;
  library.instructions = "Library too.";
  library.tool_list = [] { return McpJson::array({McpJson{{"name", "library_list"}}}); };
  library.run = [](const std::string& name, const McpJson&) -> std::optional<ToolResult> {
    if (name != "library_list") return std::nullopt;
    return ToolResult(McpJson::array());
  };
  server.library = library;

  auto init = handle_mcp_line(server, R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(init.reply["result"]["instructions"], "Use the tools. Library too.");
  auto list = handle_mcp_line(server, R"({"id":1,"method":"tools/list"})");
  EXPECT_EQ(list.reply["result"]["tools"].size(), 2u);
  EXPECT_EQ(list.reply["result"]["tools"][1]["name"], "library_list");
  auto own = handle_mcp_line(
      server, R"({"id":1,"method":"tools/call","params":{"name":"library_list"}})");
  EXPECT_EQ(outcome_text(own),
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"[]","type":"text"}],"isError":false}})");
  auto host = handle_mcp_line(server, R"({"id":1,"method":"tools/call","params":{"name":"echo"}})");
  EXPECT_EQ(host.kind, LineOutcome::Kind::Call);
}

TEST(McpReply, ToolResultsAreTextContent) {
  ToolCall call;
  call.id = 7;
  EXPECT_EQ(tool_result_text(tool_result_reply(call, ToolResult(McpJson("Done")))),
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"\"Done\"","type":"text"}],"isError":false}})");
  EXPECT_EQ(tool_result_text(tool_result_reply(call, ToolResult(McpJson{{"b", 1}, {"a", "x"}}))),
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\"a\":\"x\",\"b\":1}","type":"text"}],"isError":false}})");
  EXPECT_EQ(tool_result_text(tool_result_reply(call, ToolResult(make_error("no tool x")))),
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"no tool x","type":"text"}],"isError":true}})");
  // Line breaks inside strings stay escaped, so a reply is always one line.
  EXPECT_EQ(tool_result_text(McpJson("a\nb\u0001")), R"("a\nb\u0001")");
  // Text that is not UTF-8 (a path, say) is written with replacement characters.
  EXPECT_EQ(tool_result_text(McpJson(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

// Values whose text is easy to get wrong: escapes, replacement characters, key
// order and numbers.
std::vector<McpJson> tricky_values() {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  return {
      McpJson(nullptr), McpJson(true), McpJson(false), McpJson(0), McpJson(-17), McpJson(18446744073709551615ull),
      McpJson(std::numeric_limits<std::int64_t>::min()), McpJson(std::numeric_limits<std::int64_t>::max()),
      McpJson(0.1), McpJson(-0.0), McpJson(1e300), McpJson(std::nan("")), McpJson(""), McpJson::object(),
      McpJson::array(), McpJson(controls), McpJson("quote \" backslash \\ slash / del \x7F"),
      McpJson("é 日本 🎉 \u2028"),
      McpJson("lone \x80 byte"), McpJson("overlong \xC0\xAF"), McpJson("surrogate \xED\xA0\x80 half"),
      McpJson("cut \xE2\x82"), McpJson("past the range \xF5\x80\x80\x80"), McpJson("\xFF"),
      McpJson{{"b", {1, 2.5, "x\ny"}}, {"a", McpJson::object()}, {"\t key \xFF", nullptr}, {"", McpJson::array()}},
      McpJson::array({McpJson::array({McpJson::array()}), McpJson{{"k", "v"}}, "end \\"}),
      McpJson::binary({1, 2, 3}),
  };
}

// The reply text is written without the library's serializer; it must be the
// library's compact text to the byte, escapes, replacement characters, key order
// and numbers included.
TEST(McpReply, TextIsTheLibrarysCompactText) {
  for (const McpJson& value : tricky_values()) {
    EXPECT_EQ(tool_result_text(value), value.dump(-1, ' ', false, McpJson::error_handler_t::replace))
        << value.dump(-1, ' ', true, McpJson::error_handler_t::replace);
  }
}

// The serve loop writes a tool's reply without building it as a value first; the
// line must be that value's text, whatever the id and the result.
TEST(McpReply, ToolReplyLineIsTheReplysText) {
  std::vector<ToolResult> results;
  for (const McpJson& value : tricky_values()) results.emplace_back(value);
  for (const char* error : {"no tool x", "quote \" backslash \\ line\nend \x01", "bad \xFF byte", ""}) {
    results.emplace_back(make_error(error));
  }
  for (const McpJson& id : {McpJson(7), McpJson("req-1"), McpJson(nullptr), McpJson{{"k", {1, "\""}}}}) {
    ToolCall call;
    call.id = id;
    for (const ToolResult& result : results) {
      EXPECT_EQ(tool_reply_line(call, result), tool_result_text(tool_result_reply(call, result)) + "\n")
          << (result.ok() ? result.value().dump(-1, ' ', true, McpJson::error_handler_t::replace) : result.error());
    }
  }
}

// Runs the serve loop over a file of input lines and returns what it wrote.
struct ServeRun {
  std::string output;
  std::vector<std::string> calls;
};

ServeRun serve_bytes(const std::string& input, std::size_t max_line = kMaxRequestLineBytes) {
  test::TempDir dir;
  const auto in_path = dir.write("in.txt", input);
  const auto out_path = dir / "out.txt";
  int in_fd = ::open(in_path.c_str(), O_RDONLY);
  int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ServeRun run;
  serve_mcp(
      test_server(),
      [&run](const ToolCall& call) -> ToolResult {
        run.calls.push_back(call.name);
        if (call.name == "slow") return McpJson("Done");
        return make_error("no tool " + call.name);
      },
      in_fd, out_fd, max_line);
  ::close(in_fd);
  ::close(out_fd);
  run.output = test::slurp(out_path);
  return run;
}

TEST(McpServe, AnswersLinesInOrderAndHandlesTheLastLineWithoutLineFeed) {
  ServeRun run = serve_bytes(
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"slow\"}}\r\n"
      "\n"
      "{\"method\":\"notifications/initialized\"}\n"
      "{\"id\":2,\"method\":\"ping\"}\n"
      "{\"id\":3,\"method\":\"tools/call\"}");
  EXPECT_EQ(run.output,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"\\\"Done\\\"\","
            "\"type\":\"text\"}],\"isError\":false}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no tool \","
            "\"type\":\"text\"}],\"isError\":true}}\n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"slow", ""}));
}

// The serve loop makes the tool list's text once and writes it for every
// tools/list: each reply is the one the line's own answer gives.
TEST(McpServe, ToolsListIsWrittenFromTextMadeOnce) {
  McpServer server = test_server();
  int lists = 0;
  server.tools = [&lists] {
    ++lists;
    return McpJson::array({McpJson{{"name", "echo \"\u00e9\""}, {"inputSchema", {{"type", "object"}}}}});
  };
  const std::vector<std::string> lines = {R"({"id":1,"method":"tools/list"})", R"({"id":"a\"b","method":"tools/list"})",
                                          R"({"id":null,"method":"tools/list","params":{}})",
                                          R"({"id":[2.5],"method":"tools/list"})"};
  std::string input, expected;
  for (const std::string& line : lines) {
    input += line + "\n";
    expected += outcome_text(handle_mcp_line(server, line)) + "\n";
  }
  test::TempDir dir;
  const auto in_path = dir.write("in.txt", input);
  const auto out_path = dir / "out.txt";
  const int in_fd = ::open(in_path.c_str(), O_RDONLY);
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  lists = 0;
  serve_mcp(server, [](const ToolCall&) -> ToolResult { return McpJson(nullptr); }, in_fd, out_fd);
  ::close(in_fd);
  ::close(out_fd);
  EXPECT_EQ(test::slurp(out_path), expected);
  EXPECT_EQ(lists, 1);
}

// A tool may hand its value over as the JSON text it stands for: the reply is
// the one the value itself gives.
TEST(McpReply, JsonTextIsWrittenAsTheValueItStandsFor) {
  ToolCall call;
  call.id = "t";
  for (const char* text : {R"({"a":"x\"y\\z","b":[1,null,true],"c":"\n\u0001é"})", R"("plain")", "[]"}) {
    EXPECT_EQ(tool_reply_line(call, ToolResult(json_text_value(text))),
              tool_reply_line(call, ToolResult(McpJson::parse(text))))
        << text;
    EXPECT_EQ(tool_result_text(json_text_value(text)), tool_result_text(McpJson::parse(text))) << text;
  }
}

TEST(McpServe, LongLinesAreReadWhole) {
  const std::string name(100000, 'n');
  ServeRun run = serve_bytes("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + name +
                             "\"}}\n");
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0], name);
}

TEST(McpServe, ALineOverTheCapIsRefusedAndTheNextOneServed) {
  const std::string too_long =
      R"({"error":{"code":-32700,"message":"request line longer than 40 bytes"},"id":null,"jsonrpc":"2.0"})"
      "\n";
  const std::string pong = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  const std::string ping2 = "{\"id\":2,\"method\":\"ping\"}";
  // A request of exactly 40 bytes, padded with white space.
  const std::string at_cap = ping2 + std::string(40 - ping2.size(), ' ');
  struct Case {
    std::string input;
    std::string expected;
  };
  for (const Case& c : {
           Case{at_cap + "\n", pong},
           Case{at_cap + "\r\n", pong},
           Case{at_cap, pong},
           Case{at_cap + " \n" + ping2 + "\n", too_long + pong},
           Case{at_cap + " \r\n" + ping2 + "\n", too_long + pong},
           // Far longer than one read, and a line that is not UTF-8: skipped unread.
           Case{std::string(100000, '\xC3') + "\n" + ping2 + "\n", too_long + pong},
           Case{std::string(100000, 'x') + "\n\n" + std::string(41, 'y') + "\n" + ping2, too_long + too_long + pong},
           // The last line, without LF.
           Case{ping2 + "\n" + std::string(100000, 'x'), pong + too_long},
       }) {
    EXPECT_EQ(serve_bytes(c.input, 40).output, c.expected) << c.input.substr(0, 60);
  }
}

TEST(McpServe, StopsAtALineThatIsNotUtf8) {
  ServeRun run = serve_bytes(
      "{\"id\":1,\"method\":\"ping\"}\n"
      "{\"id\":2,\"method\":\"\xC3\x28\"}\n"
      "{\"id\":3,\"method\":\"ping\"}\n");
  EXPECT_EQ(run.output, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

}  // namespace
}  // namespace mq
