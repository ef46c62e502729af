/*
 * Checks how .env files are parsed and how several of them combine. A project's environment is
 * layered from an ambient file, the project's .env and fastlane/.env, with later layers replacing
 * single keys. The ambient file comes from a list of folders searched in order, which
 * ScopedAmbientEnvFolders replaces for a scope so that the machine's own files stay out. Other
 * tests cover which file a key came from and a scope that remembers the search's answer.
 */
#include "src/workspace/mod/env_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(EnvFiles, ParseQuotingAndLineRules) {
  TempDir dir;
  const auto file = dir.write(".env",
                              "# comment\n"
                              "  # KEY=hidden\n"
                              "PLAIN=value\n"
                              "DQ=\"a b \"\r\n"
                              "SQ='single'\n"
                              "BOTH=\"'inner'\"\n"
                              "KEEP='\"inner\"'\n"
                              "MANY=\"\"x\"\"\n"
                              "HASH=v # not a comment\n"
                              "EQ=a=b=c\n"
                              "EMPTY=\n"
                              "=nokey\n"
                              "no equals sign\n"
                              "export NAME=1\n"
                              "  SPACED  =  v  \n"
                              "DUP=first\n"
                              "DUP=second\n"
                              "LAST=no line feed");
  // White space goes first, then double quotes at both ends, then single quotes. So "'inner'"
  // loses both kinds, while '"inner"' keeps its double quotes because they are inside when their
  // turn comes. The value starts after the first equals sign, a line without one is dropped, and a
  // repeated key keeps its last value.
  const EnvMap want = {
      {"PLAIN", "value"},
      {"DQ", "a b "},
      {"SQ", "single"},
      {"BOTH", "inner"},
      {"KEEP", "\"inner\""},
      {"MANY", "x"},
      {"HASH", "v # not a comment"},
      {"EQ", "a=b=c"},
      {"EMPTY", ""},
      {"", "nokey"},
      {"export NAME", "1"},
      {"SPACED", "v"},
      {"DUP", "second"},
      {"LAST", "no line feed"},
  };
  EXPECT_EQ(parse_env_file(file), want);
}

TEST(EnvFiles, UnreadableFilesGiveNothing) {
  TempDir dir;
  // A missing file, a byte that cannot occur in UTF-8, and a folder in place of a file: each gives
  // an empty map rather than an error.
  EXPECT_TRUE(parse_env_file(dir / "missing").empty());
  EXPECT_TRUE(parse_env_file(dir.write("bad", "K=\xFF\n")).empty());
  EXPECT_TRUE(parse_env_file(dir.path()).empty());
}

TEST(EnvFiles, PrecedenceFastlaneOverProjectOverAmbient) {
  TempDir ambient;
  ambient.write(".env", "A=ambient\nB=ambient\nC=ambient\n");
  TempDir project;
  project.write(".env", "B=project\nC=project\nE=\n");
  project.write("fastlane/.env", "C=fastlane\n");
  ScopedAmbientEnvFolders folders({ambient.path()});
  // An empty value stays in the map: callers treat the key as set-but-empty and do
  // not fall back to the process environment for it.
  ScopedEnv process("E", "from the process");
  // B and C are in several files and take the value of the highest layer, while A, found in the
  // ambient file alone, still comes through.
  const EnvMap want = {{"A", "ambient"}, {"B", "project"}, {"C", "fastlane"}, {"E", ""}};
  EXPECT_EQ(project_env(project.path()), want);
}

TEST(EnvFiles, AmbientSearchStopsAtFirstFolderWithAnEntry) {
  TempDir first, second, third;
  second.write(".env/inside", "");  // a folder named ".env"
  third.write(".env", "K=third\n");
  // The first folder has no entry; the second has one that yields nothing, which
  // still ends the search.
  EXPECT_TRUE(load_env_files({}, {first.path(), second.path(), third.path()}).empty());
  // Without the second folder in the list the same third file is found, so it was the folder named
  // ".env" that ended the search above.
  EXPECT_EQ(load_env_files({}, {first.path(), third.path()}), (EnvMap{{"K", "third"}}));
}

TEST(EnvFiles, AmbientFileSeenWithoutProjectFiles) {
  TempDir ambient, project;
  ambient.write(".env", "ONLY=here\n");
  ScopedAmbientEnvFolders folders({ambient.path()});
  EXPECT_EQ(project_env(project.path()), (EnvMap{{"ONLY", "here"}}));
  {
    // An inner scope with no folders hides the outer list. Once it ends, the outer list is back,
    // as the last check shows.
    ScopedAmbientEnvFolders none;
    EXPECT_TRUE(project_env(project.path()).empty());
  }
  EXPECT_EQ(ambient_env_folders(), std::vector<std::filesystem::path>{ambient.path()});
}

TEST(EnvFiles, SearchOnceKeepsTheFirstAnswerForItsScope) {
  TempDir first, second;
  ScopedAmbientEnvFolders folders({first.path(), second.path()});
  second.write(".env", "FROM=second\n");
  {
    const AmbientEnvSearchOnce once;
    EXPECT_EQ(ambient_env_file(), second / ".env");
    // This file comes earlier in the search order and would win a new search, but inside the scope
    // the first answer stands for both the path and the loaded values.
    first.write(".env", "FROM=first\n");
    EXPECT_EQ(ambient_env_file(), second / ".env");
    EXPECT_EQ(load_env_files({}), (EnvMap{{"FROM", "second"}}));
  }
  // After the scope the folders are searched again, and the first one now has a file.
  EXPECT_EQ(ambient_env_file(), first / ".env");
  EXPECT_EQ(load_env_files({}), (EnvMap{{"FROM", "first"}}));
}

TEST(EnvFiles, TheSourceOfAKeyIsTheFileWhoseLineWins) {
  TempDir ambient, project;
  ambient.write(".env", "A=ambient\nB=ambient\nC=ambient\nE=ambient\n");
  project.write(".env", "B=project\nC=project\nE=\n");
  project.write("fastlane/.env", "C=fastlane\n");
  ScopedAmbientEnvFolders folders({ambient.path()});
  using Source = std::optional<std::filesystem::path>;
  struct Case {
    std::string key;
    Source source;
  };
  // E belongs to the project's .env although its value there is empty, because a set key wins
  // whatever it holds. Z is in no file and has no source.
  for (const Case& c : {Case{"A", ambient / ".env"}, Case{"B", project / ".env"},
                        Case{"C", project / "fastlane/.env"}, Case{"E", project / ".env"}, Case{"Z", std::nullopt}}) {
    EXPECT_EQ(project_env_source(project.path(), c.key), c.source) << c.key;
  }
  EXPECT_EQ(ambient_env_file(), Source(ambient / ".env"));
  // Hides the ambient folder, so A, which no project file sets, loses its source.
  ScopedAmbientEnvFolders none;
  EXPECT_EQ(project_env_source(project.path(), "A"), Source());
  EXPECT_EQ(ambient_env_file(), Source());
}

TEST(EnvFiles, DefaultAmbientFoldersStartAtCurrentDirectoryAndEndAtRoot) {
  const auto folders = ambient_env_folders();
  // Two entries at least, the current directory and the root, so the test must not be run from "/"
  // itself.
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders.front(), std::filesystem::current_path());
  EXPECT_EQ(folders.back(), std::filesystem::path("/"));
}

}  // namespace
}  // namespace mq
