// The Source card over real git repositories in temporary folders (a temporary
// HOME, a local bare repository as the remote), and its verdict line.
#include "src/workspace/pages/source_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/civil_time.h"
#include "tests/support/git_env.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

TEST(GitBackupText, VerdictTable) {
  struct Case {
    GitState state;
    std::string text;
  };
  const auto repo = [](std::optional<std::string> remote, std::optional<std::uint32_t> unpushed,
                       std::uint32_t changed, std::string last) {
    return GitState{true, std::move(remote), unpushed, changed, std::move(last)};
  };
  for (const Case& c : {
           Case{GitState{}, "Not a git repository \u2014 nothing backs this code up"},
           Case{repo(std::nullopt, 0, 4, "2026-01-02"), "No remote \u2014 the code exists only on this computer"},
           Case{repo("upstream", std::nullopt, 0, ""),
                "upstream \u00B7 the branch has no upstream \u2014 it has never been pushed"},
           Case{repo("git@host:o/r.git", 2, 1, "2026-01-02"),
                "git@host:o/r.git \u00B7 2 commit(s) not pushed \u00B7 1 uncommitted file(s) \u00B7 last commit "
                "2026-01-02"},
           Case{repo("https://user:ghp_secret@host/o/r.git", 0, 0, ""),
                "https://***@host/o/r.git \u00B7 everything committed is pushed"},
           Case{repo("https://ghp_secret@host:8443/o/r.git", 0, 0, ""),
                "https://***@host:8443/o/r.git \u00B7 everything committed is pushed"},
           Case{repo("https://host/o/r@2.git", 0, 0, ""), "https://host/o/r@2.git \u00B7 everything committed is pushed"},
           Case{repo("ssh://git@host/o/r.git", 0, 0, ""), "ssh://***@host/o/r.git \u00B7 everything committed is pushed"},
       }) {
    EXPECT_EQ(git_backup_text(c.state), c.text) << c.text;
  }
}

class SourceCardTest : public test::WorkspaceTest {
 protected:
  SourceCardTest() { write_project(ProjectState{}); }

  void git(const fs::path& where, const std::vector<std::string>& args) { (void)test::run_git(where, args); }
  void check_again() { ASSERT_TRUE(host().click("button.btn.btn-sm")); }
  std::string label() { return host().find(".check-label")->text(); }
  std::string detail() { return host().find(".check-detail")->text(); }
  std::string hint() {
    const ui::DomNode* p = host().find("p.settings-hint");
    return p ? p->text() : "<none>";
  }

  test::TempDir remotes_;
  test::ScopedGitEnv git_env_{folder().parent_path()};
};

TEST_F(SourceCardTest, FromNoRepositoryToPushed) {
  mount([] { return ui::component(SourceCard); });
  EXPECT_EQ(host().find("h2")->text(), "Source code");
  EXPECT_EQ(label(), "Not safe from a lost computer");
  EXPECT_EQ(detail(), "Not a git repository \u2014 nothing backs this code up");
  EXPECT_EQ(hint(), "Put the project in git and push it to a private repository (GitHub, GitLab\u2026).");

  git(folder(), {"init", "-q"});
  check_again();
  EXPECT_EQ(detail(), "No remote \u2014 the code exists only on this computer");
  EXPECT_EQ(hint(), "Add a private remote and push: git remote add origin <url> && git push -u origin HEAD");

  // Only a remote named upstream, and no commits yet: the name shows, no date. The
  // one untracked file is the project file (its lock is kept outside the project).
  const fs::path bare = remotes_ / "r.git";
  git(remotes_.path(), {"init", "-q", "--bare", bare.string()});
  git(folder(), {"remote", "add", "upstream", bare.string()});
  check_again();
  EXPECT_EQ(label(), "Not safe from a lost computer");
  EXPECT_EQ(detail(),
            "upstream \u00B7 the branch has no upstream \u2014 it has never been pushed \u00B7 1 uncommitted file(s)");
  EXPECT_EQ(hint(), "Push your commits: git push");

  // Commits without an upstream branch.
  git(folder(), {"add", "-A"});
  git(folder(), {"commit", "-q", "-m", "first"});
  check_again();
  const std::string today = utc_text(now_unix()).substr(0, 10);
  EXPECT_EQ(detail(),
            "upstream \u00B7 the branch has no upstream \u2014 it has never been pushed \u00B7 last commit " + today);
  EXPECT_EQ(hint(), "Push your commits: git push");

  // Pushed to origin, then three files changed: still safe.
  git(folder(), {"remote", "add", "origin", bare.string()});
  git(folder(), {"push", "-q", "-u", "origin", "HEAD"});
  project_dir().write("a.txt", "a");
  project_dir().write("b.txt", "b");
  project_dir().write("marquelind.json", "{}");
  check_again();
  EXPECT_EQ(label(), "Pushed");
  EXPECT_EQ(host().find("li.check-row")->attr("class"), "check-row check-ok");
  EXPECT_EQ(detail(), bare.string() + " \u00B7 everything committed is pushed \u00B7 3 uncommitted file(s) \u00B7 last commit " +
                          today);
  EXPECT_EQ(hint(), "<none>");

  // A token in the origin URL never reaches the screen.
  git(folder(), {"remote", "set-url", "origin", "https://user:ghp_token123@example.com/o/r.git"});
  check_again();
  EXPECT_TRUE(detail().starts_with("https://***@example.com/o/r.git \u00B7 everything committed is pushed")) << detail();
  EXPECT_EQ(host().html().find("ghp_token123"), std::string::npos);
}

}  // namespace
}  // namespace mq
