// The program keeps no file of its own in a project's repository: after an edit
// through the MCP tools and a save from the window, git sees the project file only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/project_lock.h"
#include "src/workspace/mcp/tools.h"
#include "tests/support/git_env.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

class OwnFilesTest : public test::WorkspaceTest {
 protected:
  std::string git(const std::vector<std::string>& args) { return test::run_git(folder(), args); }

  test::ScopedGitEnv git_env_{folder().parent_path()};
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
