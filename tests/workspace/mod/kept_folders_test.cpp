/*
 * Checks regular_files_at and list_folder against fresh answers from ::stat and the directory
 * iterator, before and after a folder changes. A case builds a Shots folder, looks twice so that
 * whatever the first look kept can serve the second, applies one change and looks again. Expected
 * answers are computed from the file system at the moment of comparison, so a row states how to
 * change the folder and no result. Two smaller tests cover paths without a plain folder and name,
 * and folders that cannot be listed.
 */
#include "src/workspace/mod/kept_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What ::stat says: the answer regular_files_at must give, kept or not.
bool stat_says_regular(const std::string& path) {
  struct stat st {};
  // ::stat follows links, so link.png counts as regular while its target is a file and stops doing
  // so once the target is gone or a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> names_by_the_library(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code a folder that cannot be opened gives an end iterator, so the result is
  // empty instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void age(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A folder of screenshots: a file, a link to a file beside the folder, a folder,
// all last changed an hour ago unless `fresh`.
struct Shots {
  explicit Shots(bool fresh) {
    dir.write("target.png", "t");
    dir.write("shots/a.png", "a");
    fs::create_directory(folder / "sub");
    // The link's text is resolved from the folder that holds it, so it leads to target.png beside
    // shots.
    fs::create_symlink("../target.png", folder / "link.png");
    if (!fresh) {
      // last_write_time follows links: called on link.png it would set the time of target.png.
      for (const char* name : {"a.png", "sub"}) age(folder / name);
      // Must come after the entries are made, since creating an entry moves the folder's own time
      // to now.
      age(folder);
    }
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    // b.png and missing.png do not exist at first; some changes create b.png, while missing.png
    // stays absent throughout.
    for (const char* name : {"a.png", "b.png", "link.png", "sub", "missing.png"}) {
      out.push_back((folder / name).native());
    }
    return out;
  }
  TempDir dir;
  // Initialised from dir, so it has to be declared after it.
  fs::path folder = dir / "shots";
};

// Each change in a folder is seen by the next look, whether made through its
// entries, behind its times' back, by swapping the folder, or beyond a link in it.
TEST(KeptFolders, EveryChangeIsSeenByTheNextLook) {
  struct Change {
    const char* how;
    bool fresh;  // made just before the first look, in the same tick of the clock
    std::function<void(Shots&)> make;
  };
  const std::vector<Change> changes = {
      {"a file removed", false, [](Shots& s) { fs::remove(s.folder / "a.png"); }},
      {"a file added", false, [](Shots& s) { s.dir.write("shots/b.png", "b"); }},
      {"a file replaced by a folder", false,
       [](Shots& s) {
         fs::remove(s.folder / "a.png");
         fs::create_directory(s.folder / "a.png");
       }},
      {"a file removed, the folder's last-write time put back", false,
       [](Shots& s) {
         // Read before the removal, which itself updates the folder's time. Putting it back hides
         // the change from a comparison of last-write times alone.
         const auto before = fs::last_write_time(s.folder);
         fs::remove(s.folder / "a.png");
         fs::last_write_time(s.folder, before);
       }},
      {"the folder swapped for another with its times", false,
       [](Shots& s) {
         // The other folder answers the opposite way: a.png is a folder there and b.png a file.
         // Its time is copied after both are made, or creating them would overwrite it.
         s.dir.write("other/b.png", "b");
         fs::create_directory(s.dir / "other" / "a.png");
         fs::last_write_time(s.dir / "other", fs::last_write_time(s.folder));
         fs::rename(s.folder, s.dir / "old");
         fs::rename(s.dir / "other", s.folder);
       }},
      {"the target of a link removed", false, [](Shots& s) { fs::remove(s.dir / "target.png"); }},
      {"the target of a link made a folder", false,
       [](Shots& s) {
         fs::remove(s.dir / "target.png");
         fs::create_directory(s.dir / "target.png");
       }},
      {"the folder removed", false, [](Shots& s) { fs::remove_all(s.folder); }},
      {"the folder closed to its owner", false,
       [](Shots& s) { fs::permissions(s.folder, fs::perms::none); }},
      {"a file added right after a look at a fresh folder", true,
       [](Shots& s) { s.dir.write("shots/b.png", "b"); }},
      {"a file removed right after a look at a fresh folder", true,
       [](Shots& s) { fs::remove(s.folder / "a.png"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.how);
    Shots shots(c.fresh);
    const std::vector<std::string> paths = shots.paths();
    // A wrong answer here stops the test, so a change is judged only from a correct start.
    for (int look = 0; look < 2; ++look) {
      const std::vector<bool> before = regular_files_at(paths);
      for (std::size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(before[i], stat_says_regular(paths[i])) << paths[i];
      ASSERT_EQ(sorted(list_folder(shots.folder).names), names_by_the_library(shots.folder));
    }
    c.make(shots);
    const std::vector<bool> after = regular_files_at(paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(after[i], stat_says_regular(paths[i])) << paths[i];
    const FolderNames listing = list_folder(shots.folder);
    EXPECT_EQ(sorted(listing.names), names_by_the_library(shots.folder));
    std::error_code unlistable;
    fs::directory_iterator(shots.folder, unlistable);
    // An empty list alone is ambiguous; complete must be true exactly when the iterator could open
    // the folder.
    EXPECT_EQ(listing.complete, !unlistable);
    std::error_code gone;
    // Gives a closed folder its permissions back so that it can be cleaned up. The error is
    // ignored because one change removes the folder.
    fs::permissions(shots.folder, fs::perms::owner_all, gone);
  }
}

// Paths that do not end in a name within a folder are answered as ::stat answers them.
TEST(KeptFolders, PathsWithoutAFolderAndNameAnswerAsStatDoes) {
  Shots shots(false);
  const std::string f = shots.folder.native();
  const std::vector<std::string> paths = {f + "/a.png",
                                          f + "/a.png/",
                                          f + "/.",
                                          f + "/..",
                                          f + "/./a.png",
                                          f + "//a.png",
                                          f + "/sub/../a.png",
                                          "a.png",
                                          "",
                                          "/",
                                          f + "/a.png" + std::string(1, '\0') + "x"};
  for (int look = 0; look < 2; ++look) {
    const std::vector<bool> regular = regular_files_at(paths);
    ASSERT_EQ(regular.size(), paths.size());
    // Leaves out the last path: c_str() would end at its NUL, and ::stat would then find a.png and
    // say true.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i)
      EXPECT_EQ(regular[i], stat_says_regular(paths[i])) << paths[i];
    EXPECT_FALSE(regular.back()) << "a path cut short by a NUL names nothing";
  }
}

TEST(KeptFolders, AFolderThatIsNotThereListsNothing) {
  TempDir dir;
  dir.write("file", "x");
  for (const fs::path& p : {dir / "missing", dir / "file"}) {
    const FolderNames listing = list_folder(p);
    EXPECT_TRUE(listing.names.empty()) << p;
    EXPECT_FALSE(listing.complete) << p;
  }
}

}  // namespace
}  // namespace mq
