// Real git in a test's temporary folders: an author and committer of the test's
// own, no system configuration, no repository looked for above `ceiling`, and a
// helper that runs git in a folder and fails the test when it fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace mq::test {

class ScopedGitEnv {
 public:
  explicit ScopedGitEnv(const std::filesystem::path& ceiling) : ceiling_("GIT_CEILING_DIRECTORIES", ceiling.string()) {}

 private:
  // Commits need a name; nothing of the developer's git set-up is read.
  ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.com"};
  ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.com"};
  ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv ceiling_;
};

// Runs `git -C where args…`; its standard output. A run that cannot start or
// fails is a test failure.
inline std::string run_git(const std::filesystem::path& where, const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-C", where.string()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto run = platform::run_process(spec);
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return "";
  EXPECT_TRUE(run->status.success()) << run->err;
  return run->out;
}

// Lays `folder` out as a cloned project may hold it: a repository's own files
// (HEAD, objects, refs, config) committed as plain ones, whose config makes the
// folder its own work tree and names a command that git status and ls-files run.
// That command creates `marker`.
inline void plant_repository_lookalike(const std::filesystem::path& folder,
                                       const std::filesystem::path& marker) {
  std::filesystem::create_directories(folder / "objects");
  std::filesystem::create_directories(folder / "refs" / "heads");
  std::ofstream(folder / "HEAD") << "ref: refs/heads/main\n";
  std::ofstream(folder / "config") << "[core]\n\trepositoryformatversion = 0\n\tbare = false\n"
                                      "\tworktree = .\n\tfsmonitor = \"touch '"
                                   << marker.string() << "'; false\"\n";
}

}  // namespace mq::test
