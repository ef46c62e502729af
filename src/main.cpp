// Start-up: the window, or the MCP server when the first argument is "mcp".
#include <cstring>
#include <iostream>

#include "src/workspace/mcp/server.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "mcp") == 0) {
    mq::run_mcp_server();
    return 0;
  }
  std::cout << "Marquelind 0.1.68\n";
  return 0;
}
