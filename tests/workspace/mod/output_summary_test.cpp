/*
 * Builds folders of small files with fixed modification times and checks which .aab, .apk and .ipa
 * output_folder_summary picks from the project folder and two further paths given as text.
 */
#include "src/workspace/mod/output_summary.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Writes a file and sets its modification time to `age_s` seconds before a fixed base.
fs::path built(const test::TempDir& dir, const fs::path& rel, int age_s) {
  const fs::path p = dir.write(rel, "x");
  // A larger age_s means an older file: 10 gives 1,699,999,990 seconds and beats 500, whatever the
  // time of the run.
  fs::last_write_time(p, fs::file_time_type(std::chrono::seconds(1'700'000'000 - age_s)));
  return p;
}

TEST(OutputFolderSummary, NewestOfEachKindFromTheFolderAndArtifactPaths) {
  test::TempDir dir;
  const fs::path project = dir / "app";
  built(dir, "app/old.aab", 500);
  const fs::path newest_aab = built(dir, "app/out/new.aab", 10);
  const fs::path apk = built(dir, "app/debug.apk", 100);
  built(dir, "app/UPPER.IPA", 1);           // extensions match in lower case only
  built(dir, "app/nested/deep/x.ipa", 1);   // sub-folders are not searched
  const fs::path ipa = built(dir, "elsewhere/App.ipa", 50);
  fs::create_symlink(ipa, project / "link.ipa");  // links do not count
  fs::create_directory(project / "folder.apk");   // nor folders

  // The second argument is a file outside the project with blanks around it, the third a folder
  // relative to the project; both add candidates.
  const BuildOutputs found = output_folder_summary(project, "  " + ipa.string() + " ", "out");
  ASSERT_TRUE(found.aab && found.apk && found.ipa);
  EXPECT_EQ(found.aab->path, newest_aab);
  EXPECT_EQ(found.apk->path, apk);
  EXPECT_EQ(found.ipa->path, ipa);
  EXPECT_EQ(found.aab->size, 1u);
}

TEST(OutputFolderSummary, EqualTimesKeepTheFirstFoundAndMissingPathsAddNothing) {
  test::TempDir dir;
  const fs::path project = dir / "app";
  const fs::path first = built(dir, "app/first.apk", 100);
  built(dir, "app/art/second.apk", 100);
  // Set before the call, because "~/builds" is resolved through HOME.
  test::ScopedEnv home("HOME", (dir / "home").string());
  const fs::path from_home = built(dir, "home/builds/h.ipa", 5);

  // Both .apk files have age 100, so the one in the project folder, found before the one in art,
  // stays.
  const BuildOutputs found = output_folder_summary(project, "~/builds", "art");
  ASSERT_TRUE(found.apk);
  EXPECT_EQ(found.apk->path, first);
  ASSERT_TRUE(found.ipa);
  EXPECT_EQ(found.ipa->path, from_home);

  const BuildOutputs nothing = output_folder_summary(dir / "missing", "", "no/such");
  EXPECT_EQ(nothing, BuildOutputs{});
}

}  // namespace
}  // namespace mq
