// A test build of the MCP server with the media library joined: the application's
// own description with the library's hooks added, serving standard input and
// output like `marquelind mcp`. The shipped program never offers the library.
#include <unistd.h>

#include <csignal>

#include "desktop-kit/src/library/mcp/tools.h"
#include "src/workspace/mcp/server.h"
#include "src/workspace/mcp/tools.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  mq::McpServer server = mq::marquelind_mcp_server();
  server.library = kit::media_library();
  mq::serve_mcp(
      server, [](const mq::ToolCall& call) { return mq::run_mcp_tool(call.name, call.arguments); },
      STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
