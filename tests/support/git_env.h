// Real git in a test's temporary folders: an author and committer of the test's
// own, no system configuration, no repository looked for above `ceiling`, and a
// helper that runs git in a folder and fails the test when it fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace mq::test
