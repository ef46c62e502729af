#include "src/workspace/mod/project_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/consistency/consistency.h"
#include "src/workspace/mod/env_files.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& entry : folder_entries(folder)) names.push_back(entry.filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Changes a file without going through any of the program's writers.
void overwrite_behind_its_back(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ProjectReads, ListingGivesEveryEntryAndNothingForAMissingFolder) {
  TempDir dir;
  dir.write("a.txt", "a");
  dir.write("sub/b.txt", "b");
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_TRUE(folder_entries(dir / "missing").empty());
  EXPECT_TRUE(folder_entries(dir / "a.txt").empty());
}

// The scope is what spares a report its repeated reads: inside it a file and a
// folder are read once, and once it ends they are read anew.
TEST(ProjectReads, ScopeReadsEachFileAndFolderOnce) {
  TempDir dir;
  const fs::path env = dir.write(".env", "KEY=first\n");
  {
    const ProjectReadsOnce once;
    EXPECT_EQ(parse_env_file(env).at("KEY"), "first");
    EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{".env"}));
    overwrite_behind_its_back(env, "KEY=second\n");
    dir.write("new.keystore", "k");
    EXPECT_EQ(parse_env_file(env).at("KEY"), "first");
    EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{".env"}));
  }
  EXPECT_EQ(parse_env_file(env).at("KEY"), "second");
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{".env", "new.keystore"}));
}

// A write through any of the program's writers of ".env" files, inside the scope,
// is seen by the reads that follow it in the same scope, outer scopes included.
TEST(ProjectReads, WritesInsideTheScopeAreSeenByLaterReads) {
  struct Case {
    const char* writer;
    std::function<void(const fs::path& folder)> write;
    std::vector<std::string> entries_added;
  };
  const std::vector<Case> cases = {
      {"upsert_project_env",
       [](const fs::path& folder) {
         ASSERT_TRUE(upsert_project_env(folder, {EnvEntry{"ANDROID_PACKAGE_NAME", "com.example.new"}}).ok());
       },
       {".gitignore"}},
      {"write_env_file",
       [](const fs::path& folder) {
         ASSERT_TRUE(write_env_file(folder / ".env", "ANDROID_PACKAGE_NAME=com.example.new\n").ok());
       },
       {}},
      {"fix_android_package",
       [](const fs::path& folder) {
         const auto found = check_android_package(folder, "com.example.new");
         ASSERT_EQ(found.size(), 1u);
         ASSERT_TRUE(fix_android_package(folder, "com.example.new", found).ok());
       },
       {}},
  };
  const ScopedAmbientEnvFolders no_ambient_env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    TempDir dir;
    dir.write(".env", "ANDROID_PACKAGE_NAME=com.example.old\n");
    const ProjectReadsOnce outer;
    EXPECT_EQ(project_env(dir.path()).at("ANDROID_PACKAGE_NAME"), "com.example.old");
    const std::vector<std::string> before = entry_names(dir.path());
    {
      const ProjectReadsOnce inner;
      EXPECT_EQ(project_env(dir.path()).at("ANDROID_PACKAGE_NAME"), "com.example.old");
      c.write(dir.path());
      EXPECT_EQ(project_env(dir.path()).at("ANDROID_PACKAGE_NAME"), "com.example.new");
    }
    EXPECT_EQ(project_env(dir.path()).at("ANDROID_PACKAGE_NAME"), "com.example.new");
    // The listing too (upsert_project_env adds a ".gitignore").
    std::vector<std::string> after = before;
    after.insert(after.end(), c.entries_added.begin(), c.entries_added.end());
    EXPECT_EQ(entry_names(dir.path()), after);
  }
}

}  // namespace
}  // namespace mq
