/*
 * Checks the file helpers of the Android build on small temporary trees: picking the newest
 * version folder, searching and copying trees, recognising launcher icons and reading UTF-8 text.
 * The searches and copies are also run on missing folders and on links that lead back into
 * themselves.
 */
#include "src/workspace/android_build/android_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(NewestVersionDir, Table) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::optional<std::string> newest;
  };
  // Parts compare as numbers, so 10.0 beats 9.0, and 27.0.1 beats the shorter 27.0. A release
  // beats its own candidates, but 35.0.0-rc3 still beats 34.0.0. Names that aren't versions are
  // skipped, and so is the plain file 30.0.0, which would otherwise win over 26.1.1.
  const Case cases[] = {
      {{"25.2.1", "27.0.3", "26.3.2"}, {}, "27.0.3"},
      {{"35.0.0-rc1", "35.0.0"}, {}, "35.0.0"},
      {{"35.0.0", "35.0.0-rc1"}, {}, "35.0.0"},
      {{"35.0.0-rc1", "35.0.0-rc2", "34.0.0"}, {}, "35.0.0-rc2"},
      {{"35.0.0-rc3", "34.0.0"}, {}, "35.0.0-rc3"},
      {{"9.0", "10.0"}, {}, "10.0"},
      {{"27.0", "27.0.1"}, {}, "27.0.1"},
      {{"latest", "26.1.1"}, {"30.0.0"}, "26.1.1"},
      {{"latest"}, {}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& f : c.folders) fs::create_directories(dir / f);
    for (const auto& f : c.files) dir.write(f, "");
    const auto got = newest_version_dir(dir.path());
    if (c.newest) {
      ASSERT_TRUE(got.has_value()) << *c.newest;
      EXPECT_EQ(*got, dir / *c.newest);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
  EXPECT_FALSE(newest_version_dir("/nonexistent/mq-folder").has_value());
}

TEST(CollectFiles, SearchesEveryDepthAndIgnoresUnlistableFolders) {
  TempDir dir;
  dir.write("a/MainActivity.kt", "");
  dir.write("a/b/c/AndroidManifest.xml", "");
  dir.write("a/build.gradle.kts", "");
  dir.write("a/Old.java", "");
  // A name that is just ".kt" has no extension for std::filesystem, so it isn't a Kotlin file.
  dir.write("a/.kt", "");
  fs::create_directories(dir / "a/folder.kt");
  std::vector<fs::path> found;
  collect_files(dir / "a", is_kotlin_or_manifest, found);
  // Directory iteration has no fixed order, so the result is sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{dir / "a/MainActivity.kt", dir / "a/b/c/AndroidManifest.xml"}));

  // Results are added to the vector: a missing folder adds nothing and leaves the two earlier
  // paths.
  collect_files(dir / "missing", is_kotlin_or_manifest, found);
  EXPECT_EQ(found.size(), 2u);
}

// A link to a folder is searched, but one back to a folder the walk is inside is
// not entered again: else everything below it repeats, and two such links never end.
TEST(CollectFiles, LinksBackToAnOpenFolderAreNotEnteredAgain) {
  TempDir dir;
  dir.write("a/x.kt", "");
  dir.write("b/y.kt", "");
  fs::create_symlink(".", dir / "a/again");
  fs::create_symlink("../b", dir / "a/linked");
  fs::create_symlink("../a", dir / "b/up");
  std::vector<fs::path> found;
  collect_files(dir / "a", is_kotlin_or_manifest, found);
  std::sort(found.begin(), found.end());
  // y.kt is reported by the path walked, through a/linked. From there b/up leads back to a, which
  // is still open, so x.kt doesn't appear a second time.
  EXPECT_EQ(found, (std::vector<fs::path>{dir / "a/linked/y.kt", dir / "a/x.kt"}));

  dir.write("src/icon.png", "i");
  fs::create_symlink(".", dir / "src/again");
  ASSERT_TRUE(copy_dir_all(dir / "src", dir / "dst").ok());
  EXPECT_EQ(test::slurp(dir / "dst/icon.png"), "i");
  // symlink_status looks at the entry itself, so even a copied link that leads nowhere would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/again")));
}

TEST(LauncherWebp, MatchesOnlyTheTwoGeneratedNames) {
  EXPECT_TRUE(is_launcher_webp("res/mipmap-hdpi/ic_launcher.webp"));
  EXPECT_TRUE(is_launcher_webp("ic_launcher_round.webp"));
  EXPECT_FALSE(is_launcher_webp("ic_launcher.png"));
  EXPECT_FALSE(is_launcher_webp("ic_launcher_foreground.webp"));
}

TEST(CopyDirAll, MergesFoldersAndReplacesFiles) {
  TempDir dir;
  dir.write("src/x.png", "new");
  dir.write("src/sub/y.png", "y");
  dir.write("dst/x.png", "old");
  dir.write("dst/keep.png", "keep");
  ASSERT_TRUE(copy_dir_all(dir / "src", dir / "dst").ok());
  EXPECT_EQ(test::slurp(dir / "dst/x.png"), "new");
  EXPECT_EQ(test::slurp(dir / "dst/sub/y.png"), "y");
  EXPECT_EQ(test::slurp(dir / "dst/keep.png"), "keep");

  const Status missing = copy_dir_all(dir / "nope", dir / "dst2");
  EXPECT_FALSE(missing.ok());
  // The error is the system's text alone, without the path.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ReadText, GivesTheSystemTextOrTheUtf8Failure) {
  TempDir dir;
  EXPECT_EQ(read_text(dir / "f.txt").error(), "No such file or directory");
  dir.write("f.txt", "caf\xC3\xA9");
  EXPECT_EQ(*read_text(dir / "f.txt"), "caf\xC3\xA9");
  // The bytes FF and FE can't occur in UTF-8, unlike the C3 A9 pair above, which is one é.
  dir.write("bad.txt", "\xFF\xFE");
  EXPECT_EQ(read_text(dir / "bad.txt").error(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace mq
