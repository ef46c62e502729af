#include "src/workspace/mod/project_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

std::string package_in(const fs::path& folder) {
  const EnvMap env = project_env(folder);
  const auto it = env.find("ANDROID_PACKAGE_NAME");
  return it == env.end() ? std::string("(none)") : it->second;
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
    const char* env_before;  // nullptr: the project has no ".env" yet
    std::function<void(const fs::path& folder)> write;
    std::vector<std::string> entries_added;
  };
  const std::vector<Case> cases = {
      {"upsert_project_env", "ANDROID_PACKAGE_NAME=com.example.old\n",
       [](const fs::path& folder) {
         ASSERT_TRUE(upsert_project_env(folder, {EnvEntry{"ANDROID_PACKAGE_NAME", "com.example.new"}}).ok());
       },
       {".gitignore"}},
      {"upsert_project_env making the .env", nullptr,
       [](const fs::path& folder) {
         ASSERT_TRUE(upsert_project_env(folder, {EnvEntry{"ANDROID_PACKAGE_NAME", "com.example.new"}}).ok());
       },
       {".env", ".gitignore"}},
      {"write_env_file", "ANDROID_PACKAGE_NAME=com.example.old\n",
       [](const fs::path& folder) {
         ASSERT_TRUE(write_env_file(folder / ".env", "ANDROID_PACKAGE_NAME=com.example.new\n").ok());
       },
       {}},
      {"fix_android_package", "ANDROID_PACKAGE_NAME=com.example.old\n",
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
    if (c.env_before != nullptr) dir.write(".env", c.env_before);
    const std::string old_value = c.env_before != nullptr ? "com.example.old" : "(none)";
    const ProjectReadsOnce outer;
    const std::vector<std::string> before = entry_names(dir.path());
    EXPECT_EQ(package_in(dir.path()), old_value);
    {
      const ProjectReadsOnce inner;
      EXPECT_EQ(package_in(dir.path()), old_value);
      c.write(dir.path());
      EXPECT_EQ(package_in(dir.path()), "com.example.new");
    }
    EXPECT_EQ(package_in(dir.path()), "com.example.new");
    std::vector<std::string> after = before;
    after.insert(after.end(), c.entries_added.begin(), c.entries_added.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(entry_names(dir.path()), after);
  }
}

// Outside any scope a ".env" file that has not changed since it was read is not
// read again: every change to it is seen by the next read. Each change starts
// from pairs the process keeps (the file written a while ago and read twice),
// except where the file was written just before it was read, whose times a write
// in the same tick of the file system's clock could leave as they were.
TEST(ProjectReads, EveryChangeOfAnEnvFileIsSeenByTheNextRead) {
  struct Change {
    const char* how;
    bool kept_before;
    std::function<void(const fs::path& env, TempDir& dir)> make;
    const char* value;  // nullptr: no pairs at all
  };
  const std::vector<Change> changes = {
      {"written in place, longer", true,
       [](const fs::path& env, TempDir&) { overwrite_behind_its_back(env, "KEY=longer\n"); },
       "longer"},
      {"written in place, same size, its last-write time put back", true,
       [](const fs::path& env, TempDir&) {
         const auto before = fs::last_write_time(env);
         overwrite_behind_its_back(env, "KEY=other\n");
         fs::last_write_time(env, before);
       },
       "other"},
      {"replaced by a rename, same size", true,
       [](const fs::path& env, TempDir& dir) { fs::rename(dir.write("next", "KEY=other\n"), env); },
       "other"},
      {"removed", true, [](const fs::path& env, TempDir&) { fs::remove(env); }, nullptr},
      {"replaced by a folder", true,
       [](const fs::path& env, TempDir&) {
         fs::remove(env);
         fs::create_directory(env);
       },
       nullptr},
      {"written in place, same size, right after a read of a fresh file", false,
       [](const fs::path& env, TempDir&) { overwrite_behind_its_back(env, "KEY=other\n"); },
       "other"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    const fs::path env = dir.write(".env", "KEY=first\n");
    if (c.kept_before)
      fs::last_write_time(env, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(parse_env_file(env).at("KEY"), "first");
    ASSERT_EQ(parse_env_file(env).at("KEY"), "first");
    c.make(env, dir);
    const EnvMap pairs = parse_env_file(env);
    if (c.value == nullptr) {
      EXPECT_TRUE(pairs.empty());
    } else {
      EXPECT_EQ(pairs.at("KEY"), c.value);
    }
  }
}

// A file is taken for missing, unopened, only where a listing the scope holds
// shows that a name on its way is not there.
TEST(ProjectReads, OnlyACompleteListingShowsAFileIsAbsent) {
  TempDir dir;
  dir.write("a.txt", "a");
  dir.write("sub/b.txt", "b");
  const fs::path& d = dir.path();
  EXPECT_FALSE(listed_as_absent(d / "missing")) << "no scope";
  const ProjectReadsOnce once;
  EXPECT_FALSE(listed_as_absent(d / "missing")) << "nothing listed yet";
  folder_entries(d);
  struct Case {
    fs::path path;
    bool absent;
  };
  for (const Case& c : {Case{d / "missing", true}, Case{d / "nosub" / "x", true}, Case{d / "a.txt", false},
                        Case{d / "sub" / "b.txt", false}, Case{d / "sub" / "missing", false},
                        Case{d / "." / "missing", false}, Case{d / ".." / "missing", false},
                        Case{fs::path(d.native() + "//missing"), false}, Case{d, false},
                        Case{d.parent_path() / "elsewhere", false}}) {
    EXPECT_EQ(listed_as_absent(c.path), c.absent) << c.path;
  }
  EXPECT_TRUE(folder_entries(d / "nosub").empty());
  // A file that appears behind the program's back after the listing stays unseen
  // until the program writes or the scope ends.
  dir.write("late.txt", "late");
  EXPECT_EQ(read_project_text(d, "late.txt"), std::nullopt);
  EXPECT_EQ(read_project_text(d.parent_path(), d.filename().string() + "/late.txt"), std::nullopt);
  EXPECT_EQ(read_project_text(d, "sub/b.txt"), "b");
  forget_project_reads();
  EXPECT_EQ(read_project_text(d, "late.txt"), "late");
}

}  // namespace
}  // namespace mq
