#include "src/workspace/mcp/server.h"

#include <unistd.h>

#include <csignal>

#include "src/workspace/mcp/catalogue.h"
#include "src/workspace/mcp/tools.h"

namespace mq {

namespace {

constexpr std::string_view kInstructions =
    "Marquelind prepares an app for the App Store and Google Play: its identity, version and "
    "build numbers, store languages, screenshots and their captions, store text, and the iOS "
    "and Android builds. Projects are named by their folder's absolute path; list_projects "
    "gives the ones opened in Marquelind. Show the user store text before saving it over "
    "theirs. Uploading to the stores is not available here: the user does that from the "
    "Submit step in the Marquelind window. Before calling these tools, read the marquelind "
    "skill if one is available: it has the confirmation rules, defaults and report layouts "
    "that these instructions leave out.";

}  // namespace

const McpServer& marquelind_mcp_server() {
  static const McpServer server{
      "marquelind", "0.1.68", std::string(kInstructions), mcp_tool_catalogue, std::nullopt};
  return server;
}

void run_mcp_server() {
  // A client that closes its end must not kill the process in the middle of a
  // write; the failed write is ignored and the next read sees the end of input.
  // Child programs start with the default handling again (see platform/process).
  std::signal(SIGPIPE, SIG_IGN);
  serve_mcp_lines(marquelind_mcp_server(), run_mcp_tool_reply_line, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace mq
