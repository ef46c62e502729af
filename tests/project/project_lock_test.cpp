/*
 * Checks the lock that keeps two editors from changing one project folder at the same time.
 * ProjectLock::acquire locks a file whose path is worked out from the folder but lies outside it,
 * in the runtime folder or else the cache folder, and save_project_state needs the same lock
 * before it writes. The tests look from the outside, through a second descriptor or by planting
 * something at the lock's path. This works within one process because flock belongs to the open
 * file, so a second open competes with the first.
 */
#include "src/project/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// The folder's lock file, which the test expects to be named.
fs::path lock_file_of(const fs::path& folder) {
  auto path = project_lock_file(folder);
  // EXPECT is used because ASSERT works only in functions that return void; on failure the caller
  // gets an empty path.
  EXPECT_TRUE(path.ok()) << path.error();
  return path.ok() ? *path : fs::path();
}

// True when another descriptor of the folder's lock file could take the lock now,
// as another editor would.
bool free_for_another_editor(const fs::path& folder) {
  // Without O_CREAT the file must already be there, so this helper is for use after an acquire.
  const int fd = ::open(lock_file_of(folder).c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // LOCK_NB answers at once; a waiting call would hang, as the holder is this same thread. Closing
  // the descriptor gives back a lock taken here, so the probe leaves nothing held.
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Only EWOULDBLOCK means that someone holds the lock; another error fails the test instead of
  // counting as held.
  EXPECT_TRUE(taken || errno == EWOULDBLOCK);
  ::close(fd);
  return taken;
}

TEST(ProjectLock, HeldLockKeepsOtherEditorsOutUntilItsLastHandleGoes) {
  TempDir dir;
  {
    auto outer = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(outer.ok()) << outer.error();
    EXPECT_FALSE(free_for_another_editor(dir.path()));
    {
      // The same thread again, through another spelling of the folder: no waiting
      // for itself.
      auto inner = ProjectLock::acquire(dir.path() / "." / "");
      ASSERT_TRUE(inner.ok()) << inner.error();
    }
    // The inner handle has gone, but the outer one still holds the lock.
    EXPECT_FALSE(free_for_another_editor(dir.path()));
    // The move passes the hold on. moved is destroyed before outer, and the lock is free once both
    // have gone.
    ProjectLock moved = std::move(*outer);
    EXPECT_FALSE(free_for_another_editor(dir.path()));
  }
  EXPECT_TRUE(free_for_another_editor(dir.path()));
  // The file stays; it holds nothing.
  EXPECT_EQ(slurp(lock_file_of(dir.path())), "");
}

// The folder's lock file path, its folder made, for a test to plant something there.
fs::path planted_lock(const TempDir& project) {
  const fs::path path = lock_file_of(project.path());
  // A project that was never locked may have no lock folder yet, and nothing could be planted
  // without it.
  fs::create_directories(path.parent_path());
  return path;
}

// Each row puts something other than a plain file at the lock's path. Both a direct acquire and a
// save must then fail with the same reason, and nothing may change in the project file or behind a
// link.
TEST(ProjectLock, OnlyAPlainFileIsALockFile) {
  struct Case {
    std::string what;
    std::function<void(const TempDir& project, const TempDir& outside)> plant;
    std::string reason;  // after "<folder> cannot be locked for editing: <lock path>"
  };
  const std::vector<Case> cases = {
      {"a link to a file that is not there",
       [](const TempDir& project, const TempDir& outside) {
         // A creating open that followed this link would make the file made-here in the other
         // folder.
         fs::create_symlink(outside / "made-here", planted_lock(project));
       },
       " is a link"},
      {"a link to an existing file",
       [](const TempDir& project, const TempDir& outside) {
         // The content lets the check below tell an untouched target from one that was emptied.
         outside.write("made-here", "theirs");
         fs::create_symlink(outside / "made-here", planted_lock(project));
       },
       " is a link"},
      {"a folder",
       [](const TempDir& project, const TempDir&) {
         fs::create_directory(planted_lock(project));
       },
       ": Is a directory"},
      {"a named pipe",
       [](const TempDir& project, const TempDir&) {
         // Opening a pipe can wait for its other end, so the acquire has to return with an error
         // and not hang. The ASSERT leaves only this lambda, not the test.
         ASSERT_EQ(::mkfifo(planted_lock(project).c_str(), 0600), 0);
       },
       " is not a plain file"},
  };
  for (const Case& c : cases) {
    // New folders for each row also mean a new lock path, so nothing planted earlier carries over.
    TempDir project, outside;
    const std::string record = "{\"app_name\": \"kept\"}";
    project.write("marquelind.json", record);
    c.plant(project, outside);
    const std::string expected = project.path().string() + " cannot be locked for editing: " +
                                 lock_file_of(project.path()).string() + c.reason;

    auto lock = ProjectLock::acquire(project.path());
    ASSERT_FALSE(lock.ok()) << c.what;
    EXPECT_EQ(lock.error(), expected) << c.what;

    // A save that cannot be locked is not made.
    ProjectState state = default_project_state();
    state.app_name = "changed";
    testing::internal::CaptureStderr();
    const Status saved = save_project_state(project.path(), state);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(saved.ok()) << c.what;
    // The save puts its own words in front of the lock's message, so the cause stays readable at
    // the end.
    EXPECT_EQ(saved.error(), "Failed to save project state to " +
                                 (project / "marquelind.json").string() + ": " + expected)
        << c.what;
    EXPECT_EQ(slurp(project / "marquelind.json"), record) << c.what;
    // This holds when made-here is absent or still says theirs; it fails when the file was created
    // empty or rewritten.
    EXPECT_FALSE(fs::exists(outside / "made-here") && slurp(outside / "made-here") != "theirs")
        << c.what;
    if (c.what == "a link to a file that is not there") {
      EXPECT_FALSE(fs::exists(outside / "made-here"));
    }
  }
}


TEST(ProjectLock, TheLockFileLivesInAPrivateFolderOutsideTheProject) {
  TempDir runtime, project;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  const fs::path lock = lock_file_of(project.path());
  EXPECT_EQ(lock.parent_path(), runtime / "marquelind");
  EXPECT_EQ(lock.extension(), ".lock");
  // Every spelling of the folder, a link to it included, names one lock file.
  fs::create_symlink(project.path(), runtime / "link-to-project");
  EXPECT_EQ(lock_file_of(project / "." / ""), lock);
  EXPECT_EQ(lock_file_of(runtime / "link-to-project"), lock);
  TempDir other;
  // Another folder has another lock file, so work on one project does not hold up the other.
  EXPECT_NE(lock_file_of(other.path()), lock);

  ProjectState state = default_project_state();
  state.app_name = "saved";
  ASSERT_TRUE(save_project_state(project.path(), state).ok());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(project.path())) files.push_back(e.path().filename().string());
  // The save took the lock, yet the record is the only file it left in the project.
  EXPECT_EQ(files, std::vector<std::string>{"marquelind.json"});
  // Mode 0700 keeps other ordinary users from reaching the lock files.
  EXPECT_EQ(fs::status(runtime / "marquelind").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_regular_file(lock));
}

TEST(ProjectLock, WithoutARuntimeFolderTheCacheFolderHoldsTheLocks) {
  TempDir home, project;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv home_env("HOME", home.path().string());
  {
    // With XDG_CACHE_HOME unset, .cache under HOME stands in for it.
    test::ScopedEnv cache_env("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(lock_file_of(project.path()).parent_path(), home / ".cache" / "marquelind");
    auto lock = ProjectLock::acquire(project.path());
    ASSERT_TRUE(lock.ok()) << lock.error();
    // The home folder started empty, so the acquire made both levels, .cache and marquelind.
    EXPECT_TRUE(fs::is_directory(home / ".cache" / "marquelind"));
  }
  test::ScopedEnv cache_env("XDG_CACHE_HOME", (home / "cache").string());
  EXPECT_EQ(lock_file_of(project.path()).parent_path(), home / "cache" / "marquelind");
  // With all three variables unset there is no place for a lock, and the acquire fails instead of
  // going on without one.
  test::ScopedEnv no_home("HOME", std::nullopt);
  test::ScopedEnv no_cache("XDG_CACHE_HOME", std::nullopt);
  auto none = ProjectLock::acquire(project.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), project.path().string() +
                              " cannot be locked for editing: no folder for lock files ($XDG_RUNTIME_DIR and $HOME "
                              "are not set)");
}

TEST(ProjectLock, ALockFolderThatIsNoFolderOfTheUsersOwnIsRefused) {
  TempDir runtime, elsewhere, project;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  // The link leads to a real folder that could hold the lock, so the refusal is about the link
  // itself.
  fs::create_symlink(elsewhere.path(), runtime / "marquelind");
  auto linked = ProjectLock::acquire(project.path());
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), project.path().string() + " cannot be locked for editing: " +
                                (runtime / "marquelind").string() + " is not a folder of this user's own");
  // The refusal comes before anything is created behind the link.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// What an older copy left beside the project file goes only when it is an empty
// plain file that no one holds.
TEST(ProjectLock, ALeftOverLockBesideTheProjectFileGoesWhenItIsEmptyAndFree) {
  struct Case {
    std::string what;
    std::function<void(const TempDir& project, const TempDir& outside)> plant;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"an empty file", [](const TempDir& p, const TempDir&) { p.write(std::string(kProjectLockFileName), ""); }, true},
      {"a file with content",
       [](const TempDir& p, const TempDir&) { p.write(std::string(kProjectLockFileName), "mine"); }, false},
      {"a link to an empty file",
       [](const TempDir& p, const TempDir& o) {
         // The target is empty, so only being a link keeps this one from removal.
         o.write("empty", "");
         fs::create_symlink(o / "empty", p / kProjectLockFileName);
       },
       false},
      {"a folder", [](const TempDir& p, const TempDir&) { fs::create_directory(p / kProjectLockFileName); }, false},
  };
  for (const Case& c : cases) {
    TempDir project, outside;
    c.plant(project, outside);
    {
      auto lock = ProjectLock::acquire(project.path());
      ASSERT_TRUE(lock.ok()) << c.what << ": " << lock.error();
    }
    // symlink_status looks at the link itself; following it would report on the target instead.
    EXPECT_EQ(!fs::exists(fs::symlink_status(project / kProjectLockFileName)), c.removed) << c.what;
  }

  // An older copy that still holds its lock keeps the file until it is done.
  TempDir project;
  project.write(std::string(kProjectLockFileName), "");
  const int old_copy = ::open((project / kProjectLockFileName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(old_copy, 0);
  // This second open of the file stands for the older copy, since its flock conflicts with a lock
  // tried through another open.
  ASSERT_EQ(::flock(old_copy, LOCK_EX), 0);
  { ASSERT_TRUE(ProjectLock::acquire(project.path()).ok()); }
  // The acquire succeeded all the same: a held leftover only puts off its removal and does not
  // block the new lock.
  EXPECT_TRUE(fs::exists(project / kProjectLockFileName));
  ::close(old_copy);
  { ASSERT_TRUE(ProjectLock::acquire(project.path()).ok()); }
  // Closing old_copy released its lock, so the next acquire found the file free and removed it.
  EXPECT_FALSE(fs::exists(project / kProjectLockFileName));
}

}  // namespace
}  // namespace mq
