// The program keeps no file of its own in a project's repository: after an edit
// through the MCP tools and a save from the window, git sees the project file only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "src/project/project_lock.h"
#include "src/workspace/mcp/tools.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

class OwnFilesTest : public test::WorkspaceTest {
 protected:
  std::string git(std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {"git", "-C", folder().string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto run = platform::run_process(spec);
    EXPECT_TRUE(run.ok());
    if (!run.ok()) return "";
    EXPECT_TRUE(run->status.success()) << run->err;
    return run->out;
  }

  test::ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  test::ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.com"};
  test::ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  test::ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.com"};
  test::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  test::ScopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", folder().parent_path().string()};
};

TEST_F(OwnFilesTest, GitStatusListsOnlyTheProjectFileAfterAnMcpEditAndAWindowSave) {
  ProjectState state;
  state.app_name = "Demo";
  write_project(state);
  project_dir().write("src/main.rs", "fn main() {}\n");
  git({"init", "-q"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "first"});
  // What an older copy of the program left behind, never committed.
  project_dir().write(std::string(kProjectLockFileName), "");
  ASSERT_EQ(git({"status", "--porcelain"}), "?? " + std::string(kProjectLockFileName) + "\n");

  McpJson args = {{"project", folder().string()}, {"app_name", "From the assistant"}};
  ToolResult edited = run_mcp_tool("set_app", args);
  ASSERT_TRUE(edited.ok()) << edited.error();
  EXPECT_EQ(read_project().app_name, "From the assistant");
  EXPECT_EQ(git({"status", "--porcelain"}), " M marquelind.json\n");

  git({"commit", "-q", "-am", "second"});
  mount();
  ws().set_support_url("https://example.com/help");
  EXPECT_EQ(read_project().support_url, "https://example.com/help");
  EXPECT_EQ(git({"status", "--porcelain"}), " M marquelind.json\n");
}

}  // namespace
}  // namespace mq
