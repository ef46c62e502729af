/*
 * Checks how secret files in a git repository are recognised, listed and taken out of version
 * control. A path is judged by name, or by content for JSON; the tracked files that match are
 * listed, and the untracking call then writes their entries to .gitignore before it removes them
 * from git's index, leaving the files on disk. Most tests build a throwaway repository, run that
 * sequence and compare the whole .gitignore along with a fresh listing. Nothing is ever committed,
 * as the index alone decides what counts as tracked.
 */
#include "src/workspace/accounts/secrets.h"

#include <gtest/gtest.h>

#include "src/workspace/accounts/run_tool.h"
#include "support/git_env.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::slurp;
using test::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kHeading = "# Secrets — never commit (added by Marquelind)\n";

// A failing command is reported without ending the test, and the caller gets an empty string.
std::string git(const fs::path& repo, std::vector<std::string> args) {
  platform::ProcessSpec spec{{"git", "-C", repo.string()}};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto r = run_tool(spec);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : std::string();
}

// A repository whose index holds the given files.
void make_repo(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  // Files are staged by the "add" at the end, so one written after this call stays untracked.
  // Without a commit, no git user name has to be configured.
  git(dir.path(), {"init", "-q"});
  for (const auto& [path, text] : files) dir.write(path, text);
  git(dir.path(), {"add", "-A"});
}

TEST(Secrets, SecretFileRules) {
  TempDir dir;
  dir.write("keys/play.json", R"({"type": "service_account", "private_key": "-----BEGIN"})");
  dir.write("keys/mention.json", "private_key appears without quotes");
  // Holds the quoted field name but also an invalid byte, so the content rule doesn't apply to it.
  dir.write("bad.json", "\"private_key\" \xFF");
  struct Case {
    std::string_view path;
    bool secret;
  };
  // Names starting with ".env." count, apart from ".env.example", and case matters there. The key
  // extensions match in any case and by name alone: upload.jks is never written here. A .json file
  // is read and must contain "private_key" with its quotes, so a missing one is no secret.
  const Case cases[] = {
      {".env", true},
      {".env.local", true},
      {"app/.env.production", true},
      {".env.example", false},
      {".envrc", false},
      {"env", false},
      {".ENV", false},
      {"Upload.JKS", true},
      {"android/app/upload.jks", true},
      {"AuthKey_ABC.P8", true},
      {"cert.p12", true},
      {"server.key", true},
      {"release.keystore", true},
      {".keystore", false},  // a leading dot alone gives no extension
      {"notes.txt", false},
      {"keys/play.json", true},
      {"keys/mention.json", false},
      {"bad.json", false},
      {"missing.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_secret_file(dir.path(), c.path), c.secret) << c.path;
  }
}

TEST(Secrets, TrackedSecretFilesInGitOrder) {
  TempDir dir;
  make_repo(dir, {{".env", "A=1\n"},
                  {".env.example", "A=\n"},
                  {"android/app/upload.jks", "jks"},
                  {"keys/AuthKey_X.P8", "p8"},
                  {"keys/play.json", "{\"private_key\": \"k\"}"},
                  {"keys/other.json", "{}"},
                  {"with space.p12", "p12"},
                  {"src/main.rs", "fn main() {}"}});
  dir.write("untracked.p8", "not in the index");
  // The order is that of git's index, by bytes, which puts "AuthKey_X" before "play". The name
  // with a space must come back without quoting.
  EXPECT_EQ(tracked_secret_files(dir.path()),
            (std::vector<std::string>{".env", "android/app/upload.jks", "keys/AuthKey_X.P8",
                                      "keys/play.json", "with space.p12"}));
}

TEST(Secrets, NoWorkingTreeGivesNothing) {
  TempDir dir;
  dir.write(".env", "A=1\n");
  // The .env is there, but without a repository nothing is tracked; the answer is an empty list,
  // not an error.
  EXPECT_TRUE(tracked_secret_files(dir.path()).empty());
  EXPECT_TRUE(tracked_secret_files(dir / "missing").empty());
}

// A folder of a clone laid out as a repository of its own lists nothing, and the
// command its config names never runs.
TEST(Secrets, AFolderLookingLikeARepositoryListsNothing) {
  TempDir dir;
  const test::ScopedGitEnv git_env(dir.path());
  const fs::path project = dir / "clone" / "app";
  test::plant_repository_lookalike(project, dir / "ran");
  dir.write("clone/app/.env", "A=1\n");
  EXPECT_TRUE(tracked_secret_files(project).empty());
  // The planted command would leave this file behind if it were run.
  EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(Secrets, GitignoreEntryIsAnchoredAndEscaped) {
  struct Case {
    std::string_view path;
    std::string_view entry;
  };
  // The leading slash ties an entry to the repository's top folder. It also makes "#" and "!"
  // ordinary, since they are special only at the start of a line. The characters *, ?, [ and the
  // backslash are escaped to match literally. git ignores trailing spaces unless they are escaped,
  // whereas leading ones count as they are.
  const Case cases[] = {
      {".env", "/.env"},
      {"android/app/upload.jks", "/android/app/upload.jks"},
      {"#key.p8", "/#key.p8"},
      {"!key.p8", "/!key.p8"},
      {"a*b?[c].p8", "/a\\*b\\?\\[c].p8"},
      {"back\\slash.key", "/back\\\\slash.key"},
      {" lead.key", "/ lead.key"},
      {"trail.key  ", "/trail.key\\ \\ "},
  };
  for (const auto& c : cases) EXPECT_EQ(gitignore_entry(c.path), c.entry) << c.path;
}

TEST(Secrets, UntrackWritesBlockAndKeepsFiles) {
  TempDir dir;
  make_repo(dir, {{".env", "A=1\n"}, {"android/app/upload.jks", "jks"}, {"src/main.rs", ""}});
  // The missing final newline matters: without one being added first, the block would run into the
  // "target" line.
  dir.write(".gitignore", "target");

  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), tracked_secret_files(dir.path())).ok());
  EXPECT_EQ(slurp(dir / ".gitignore"),
            "target\n\n" + std::string(kHeading) + "/.env\n/android/app/upload.jks\n");
  EXPECT_TRUE(fs::exists(dir / ".env"));
  EXPECT_TRUE(fs::exists(dir / "android/app/upload.jks"));
  EXPECT_TRUE(tracked_secret_files(dir.path()).empty());
  // git itself now ignores them: nothing secret shows as untracked.
  EXPECT_EQ(git(dir.path(), {"status", "--porcelain", "--untracked-files=all"}).find(".env"),
            std::string::npos);
}

TEST(Secrets, MissingGitignoreIsCreated) {
  TempDir dir;
  make_repo(dir, {{".env.local", "A=1\n"}});
  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), {".env.local"}).ok());
  // Even a new file starts with the blank line that sets the block apart.
  EXPECT_EQ(slurp(dir / ".gitignore"), "\n" + std::string(kHeading) + "/.env.local\n");
}

TEST(Secrets, NamedPathsAreNotAddedAgainButStillUntracked) {
  TempDir dir;
  make_repo(dir, {{".env", "A=1\n"}, {"key.p8", "p8"}});
  // An existing line counts after trimming, spaces and carriage return included, and with or
  // without the leading slash. Nothing is left to add, so the file must stay the same byte for
  // byte.
  const std::string existing = "  .env  \r\n/key.p8\n";
  dir.write(".gitignore", existing);
  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), {".env", "key.p8"}).ok());
  EXPECT_EQ(slurp(dir / ".gitignore"), existing);
  EXPECT_TRUE(tracked_secret_files(dir.path()).empty());
}

TEST(Secrets, SecondRunAddsSecondHeadingWithNewPathsOnly) {
  TempDir dir;
  make_repo(dir, {{".env", "A=1\n"}});
  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), {".env"}).ok());
  dir.write("new.jks", "jks");
  // The first run made .env ignored, and git refuses to add an ignored file without -f.
  git(dir.path(), {"add", "-f", "new.jks", ".env"});
  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), tracked_secret_files(dir.path())).ok());
  // .env is tracked again but already named, so the second block holds just new.jks.
  EXPECT_EQ(slurp(dir / ".gitignore"),
            "\n" + std::string(kHeading) + "/.env\n\n" + std::string(kHeading) + "/new.jks\n");
}

TEST(Secrets, PathsAreNeverPatterns) {
  TempDir dir;
  // git would read "a*.p8" as a pattern that also matches ab.p8, so untracking the first must
  // leave the second in the index.
  make_repo(dir, {{"a*.p8", "p8"}, {"ab.p8", "p8"}});
  ASSERT_TRUE(untrack_secrets_and_ignore(dir.path(), {"a*.p8"}).ok());
  EXPECT_EQ(tracked_secret_files(dir.path()), std::vector<std::string>{"ab.p8"});
  EXPECT_EQ(slurp(dir / ".gitignore"), "\n" + std::string(kHeading) + "/a\\*.p8\n");
}

TEST(Secrets, FailuresLeaveIndexOrGitignore) {
  TempDir dir;
  make_repo(dir, {{".env", "A=1\n"}});
  // A .gitignore that cannot be replaced: git is not run, the index is unchanged.
  fs::create_directory(dir / ".gitignore");
  EXPECT_FALSE(untrack_secrets_and_ignore(dir.path(), {".env"}).ok());
  EXPECT_EQ(tracked_secret_files(dir.path()), std::vector<std::string>{".env"});
  // The directory is empty, so a plain remove clears the way for the next case.
  fs::remove(dir / ".gitignore");

  // A .gitignore that is not text is never replaced by the block.
  dir.write(".gitignore", "bin\xFF\n");
  EXPECT_FALSE(untrack_secrets_and_ignore(dir.path(), {".env"}).ok());
  EXPECT_EQ(slurp(dir / ".gitignore"), "bin\xFF\n");
  fs::remove(dir / ".gitignore");

  // git refuses a path no longer in the index; the written block stays.
  auto r = untrack_secrets_and_ignore(dir.path(), {"gone.p8"});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("gone.p8"), std::string::npos) << r.error();
  // The block is written before git runs, so a refusal by git comes too late to undo it.
  EXPECT_EQ(slurp(dir / ".gitignore"), "\n" + std::string(kHeading) + "/gone.p8\n");
}

}  // namespace
}  // namespace mq
