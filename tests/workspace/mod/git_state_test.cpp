#include "src/workspace/mod/git_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "src/core/text.h"
#include "support/git_env.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

// Real git in temporary repositories, isolated from the machine's git settings, with
// a fixed committer date so the last-commit field is known.
class GitStateTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedEnv home{"HOME", dir.path().string()};
  test::ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", "1"};
  test::ScopedEnv no_global{"GIT_CONFIG_GLOBAL", "/dev/null"};
  test::ScopedEnv ceiling{"GIT_CEILING_DIRECTORIES", dir.path().string()};
  test::ScopedEnv author{"GIT_AUTHOR_NAME", "Tester"};
  test::ScopedEnv author_mail{"GIT_AUTHOR_EMAIL", "tester@example.com"};
  test::ScopedEnv committer{"GIT_COMMITTER_NAME", "Tester"};
  test::ScopedEnv committer_mail{"GIT_COMMITTER_EMAIL", "tester@example.com"};
  test::ScopedEnv committer_date{"GIT_COMMITTER_DATE", "2026-03-04T10:00:00+00:00"};

  void git(const std::filesystem::path& folder, std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {"git", "-C", folder.string()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto run = platform::run_process(spec);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_TRUE(run->status.success()) << args[0] << ": " << run->err;
  }

  // A repository with one commit of one file.
  std::filesystem::path repo_with_commit(const std::string& name) {
    const auto repo = dir / name;
    dir.write(name + "/README.md", "hello\n");
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"add", "README.md"});
    git(repo, {"commit", "-q", "-m", "first"});
    return repo;
  }
};

// A folder of a clone laid out as a repository of its own is not taken for one:
// the command its config names never runs.
TEST_F(GitStateTest, AFolderLookingLikeARepositoryIsNoRepository) {
  const auto project = dir / "clone" / "app";
  const auto marker = dir / "ran";
  test::plant_repository_lookalike(project, marker);
  dir.write("clone/app/Dioxus.toml", "[application]\n");
  EXPECT_EQ(probe_git_state(project), GitState{});
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A project in a folder of a real clone is still found inside its work tree.
  const auto repo = repo_with_commit("repo");
  std::filesystem::create_directories(repo / "apps" / "demo");
  EXPECT_TRUE(probe_git_state(repo / "apps" / "demo").is_repo);
}

TEST_F(GitStateTest, NoRepositoryOrNoGitGivesTheEmptyState) {
  std::filesystem::create_directories(dir / "plain");
  EXPECT_EQ(probe_git_state(dir / "plain"), GitState{});
  EXPECT_EQ(probe_git_state(dir / "missing"), GitState{});

  repo_with_commit("repo");
  test::ScopedEnv no_path{"PATH", (dir / "plain").string()};
  EXPECT_EQ(probe_git_state(dir / "repo"), GitState{});
}

TEST_F(GitStateTest, FreshRepositoryHasNoCommitDateAndCountsUntrackedFiles) {
  const auto repo = dir / "fresh";
  dir.write("fresh/a.txt", "a");
  dir.write("fresh/b.txt", "b");
  git(repo, {"init", "-q"});
  GitState expected;
  expected.is_repo = true;
  expected.changed_files = 2;
  EXPECT_EQ(probe_git_state(repo), expected);
  // A sub-folder of the work tree reads the same repository.
  dir.write("fresh/sub/c.txt", "c");
  expected.changed_files = 3;
  EXPECT_EQ(probe_git_state(repo / "sub"), expected);
}

TEST_F(GitStateTest, RemoteWithoutOriginIsNamedAndHasNoUpstream) {
  const auto repo = repo_with_commit("repo");
  git(repo, {"remote", "add", "upstream", "https://example.com/me/app.git"});
  git(repo, {"remote", "add", "zeta", "https://example.com/other.git"});
  GitState expected;
  expected.is_repo = true;
  expected.remote = "upstream";
  expected.last_commit = "2026-03-04";
  EXPECT_EQ(probe_git_state(repo), expected);

  // With an origin among them, its URL wins over the first name.
  git(repo, {"remote", "add", "origin", "/srv/git/app with space.git"});
  git(repo, {"remote", "set-url", "--push", "origin", "ssh://push.example.com/app.git"});
  expected.remote = "/srv/git/app with space.git";
  EXPECT_EQ(probe_git_state(repo), expected);
}

TEST_F(GitStateTest, CountsCommitsAheadOfTheUpstreamAndChangedFiles) {
  const auto origin = dir / "origin.git";
  git(dir.path(), {"init", "-q", "--bare", "-b", "main", origin.string()});
  const auto repo = repo_with_commit("work");
  git(repo, {"remote", "add", "origin", origin.string()});
  git(repo, {"push", "-q", "-u", "origin", "main"});

  GitState expected;
  expected.is_repo = true;
  expected.remote = origin.string();
  expected.unpushed = 0u;
  expected.last_commit = "2026-03-04";
  EXPECT_EQ(probe_git_state(repo), expected);

  test::ScopedEnv later{"GIT_COMMITTER_DATE", "2026-05-06T23:30:00+00:00"};
  for (const char* message : {"second", "third"}) {
    git(repo, {"commit", "-q", "--allow-empty", "-m", message});
  }
  dir.write("work/README.md", "changed\n");  // modified
  dir.write("work/new.txt", "new");           // untracked
  dir.write("work/staged.txt", "staged");
  git(repo, {"add", "staged.txt"});           // added to the index
  expected.unpushed = 2u;
  expected.changed_files = 3;
  expected.last_commit = "2026-05-06";
  EXPECT_EQ(probe_git_state(repo), expected);
}

// The probe blocks the window while it runs, so it keeps to five git runs, and to
// one outside a repository.
TEST_F(GitStateTest, RunsGitAtMostFiveTimes) {
  const auto repo = repo_with_commit("repo");
  git(repo, {"remote", "add", "upstream", "https://example.com/me/app.git"});
  const auto real_git = platform::find_program("git", std::getenv("PATH"));
  ASSERT_TRUE(real_git);
  const auto log = dir / "runs.log";
  const auto bin = dir / "bin";
  const auto wrapper = dir.write("bin/git", "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                                                "'\nexec '" + real_git->string() + "' \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  test::ScopedEnv path{"PATH", bin.string()};

  EXPECT_EQ(probe_git_state(repo).remote, "upstream");
  EXPECT_EQ(split_lines(test::slurp(log)).size(), 5u);
  std::filesystem::remove(log);
  std::filesystem::create_directories(dir / "plain");
  EXPECT_EQ(probe_git_state(dir / "plain"), GitState{});
  EXPECT_EQ(split_lines(test::slurp(log)).size(), 1u);
}

TEST_F(GitStateTest, RunGitTrimsOutputAndFailsOnNonZeroExit) {
  const auto repo = repo_with_commit("repo");
  EXPECT_EQ(run_git(repo, {"rev-parse", "--is-inside-work-tree"}), "true");
  EXPECT_EQ(run_git(repo, {"rev-parse", "--verify", "no-such-branch"}), std::nullopt);
}

}  // namespace
}  // namespace mq
