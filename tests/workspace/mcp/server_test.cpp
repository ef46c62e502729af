/*
 * Checks the MCP server's description of itself in-process, then runs the real program as a child
 * to test its loop over standard input. run_server feeds the child a file, collects its output
 * through a pipe and returns the raw wait status, which the tests must decode before they trust
 * the exit code. The child runs with HOME as its sole environment variable, so the user's own
 * projects do not show up.
 */
#include "src/workspace/mcp/server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/text.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

TEST(McpServer, DescribesTheApplication) {
  const McpServer& server = marquelind_mcp_server();
  EXPECT_EQ(server.name, "marquelind");
  EXPECT_EQ(server.version, "0.1.68");
  // Counted in code points, not bytes. Any edit that changes the length of the instructions has to
  // update this number.
  EXPECT_EQ(code_point_count(server.instructions), 635u);
  EXPECT_FALSE(server.library.has_value());
  const LineOutcome list = handle_mcp_line(server, R"({"id":1,"method":"tools/list"})");
  EXPECT_EQ(list.reply["result"]["tools"].size(), 9u);
}

// The status is the raw value from waitpid: check WIFEXITED before reading WEXITSTATUS.
struct ChildRun {
  int status = 0;
  std::string output;
};

// Runs `marquelind mcp` with `input` on stdin; stdout goes to a pipe that is
// either read to the end or closed before the server writes anything.
ChildRun run_server(const std::string& input, bool close_stdout_first) {
  test::TempDir dir;
  const auto in_path = dir.write("in.txt", input);
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With a file as stdin the child meets the end of input by itself, and the parent need not write
  // while it reads.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  // The actions run in the order they are added, so the pipe must be copied to stdout before its
  // original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string home = "HOME=" + (dir / "home").string();
  std::vector<char*> argv{const_cast<char*>(MQ_BINARY), const_cast<char*>("mcp"), nullptr};
  std::vector<char*> envp{const_cast<char*>(home.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, MQ_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds this write end the pipe never reports its end, and the read loop below
  // would hang.
  close(out[1]);
  ChildRun run;
  if (close_stdout_first) {
    close(out[0]);
  } else {
    char buf[4096];
    // Reads to the end before waiting; a child blocked on a full pipe would otherwise never exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, n);
    close(out[0]);
  }
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(McpServer, ServesStandardInputUntilItEnds) {
  // The notification has no id and gets no reply, and the last request is served although no line
  // feed ends it.
  const ChildRun run = run_server(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"list_projects\"}}",
      false);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\\"projects\\\":[]}\","
            "\"type\":\"text\"}],\"isError\":false}}\n");
}

TEST(McpServer, ARequestLineOverTheCapIsAnsweredAndTheNextOneServed) {
  // One byte over the cap. The reply has a null id, as no request was parsed, and the ping after
  // it shows that reading resumes at the next line.
  std::string input(kMaxRequestLineBytes + 1, ' ');
  input += "\n{\"id\":2,\"method\":\"ping\"}\n";
  const ChildRun run = run_server(input, false);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(run.output,
            "{\"error\":{\"code\":-32700,\"message\":\"request line longer than 67108864 bytes\"},"
            "\"id\":null,\"jsonrpc\":\"2.0\"}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(McpServer, AClientThatHasGoneAwayDoesNotKillTheServer) {
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. Fifty
  // requests make the server answer repeatedly, and it must still exit with 0.
  std::string input;
  for (int i = 0; i < 50; ++i) input += "{\"id\":" + std::to_string(i) + ",\"method\":\"tools/list\"}\n";
  const ChildRun run = run_server(input, true);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
}  // namespace mq
