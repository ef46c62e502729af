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

#include "src/project/project_file.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// True when another descriptor of the folder's lock file could take the lock now,
// as another editor would.
bool free_for_another_editor(const fs::path& folder) {
  const int fd = ::open((folder / kProjectLockFileName).c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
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
    EXPECT_FALSE(free_for_another_editor(dir.path()));
    ProjectLock moved = std::move(*outer);
    EXPECT_FALSE(free_for_another_editor(dir.path()));
  }
  EXPECT_TRUE(free_for_another_editor(dir.path()));
  // The file stays; it holds nothing.
  EXPECT_EQ(slurp(dir / kProjectLockFileName), "");
}

TEST(ProjectLock, OnlyAPlainFileOfTheFolderIsALockFile) {
  struct Case {
    std::string what;
    std::function<void(const TempDir& project, const TempDir& outside)> plant;
    std::string reason;  // after "<folder> cannot be locked for editing: <lock path>"
  };
  const std::vector<Case> cases = {
      {"a link to a file that is not there",
       [](const TempDir& project, const TempDir& outside) {
         fs::create_symlink(outside / "made-here", project / kProjectLockFileName);
       },
       " is a link"},
      {"a link to an existing file",
       [](const TempDir& project, const TempDir& outside) {
         outside.write("made-here", "theirs");
         fs::create_symlink(outside / "made-here", project / kProjectLockFileName);
       },
       " is a link"},
      {"a folder",
       [](const TempDir& project, const TempDir&) {
         fs::create_directory(project / kProjectLockFileName);
       },
       ": Is a directory"},
      {"a named pipe",
       [](const TempDir& project, const TempDir&) {
         ASSERT_EQ(::mkfifo((project / kProjectLockFileName).c_str(), 0600), 0);
       },
       " is not a plain file"},
  };
  for (const Case& c : cases) {
    TempDir project, outside;
    const std::string record = "{\"app_name\": \"kept\"}";
    project.write("marquelind.json", record);
    c.plant(project, outside);
    const std::string expected = project.path().string() + " cannot be locked for editing: " +
                                 (project / kProjectLockFileName).string() + c.reason;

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
    EXPECT_EQ(saved.error(), "Failed to save project state to " +
                                 (project / "marquelind.json").string() + ": " + expected)
        << c.what;
    EXPECT_EQ(slurp(project / "marquelind.json"), record) << c.what;
    EXPECT_FALSE(fs::exists(outside / "made-here") && slurp(outside / "made-here") != "theirs")
        << c.what;
    if (c.what == "a link to a file that is not there") {
      EXPECT_FALSE(fs::exists(outside / "made-here"));
    }
  }
}

}  // namespace
}  // namespace mq
