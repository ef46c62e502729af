// One editor at a time per project: an advisory lock (flock) on a lock file of the
// user's own, outside the project, held for the whole of a load, change and save,
// so that two editors (processes or threads) never save over each other's changes
// and no file of ours shows up in the project's repository.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "src/core/result.h"

namespace mq {

// The lock file that older copies of the program kept beside the project file. A
// lock taken now removes it when it is an empty plain file of this user that no
// one holds.
inline constexpr std::string_view kProjectLockFileName = ".marquelind.json.lock";

// The folder's lock file: in $XDG_RUNTIME_DIR/marquelind (else the cache folder's
// marquelind folder), named by a hash of the folder's resolved path, so every
// spelling of one folder names one file. Its content means nothing and it stays:
// the kernel drops a lock when its holder closes the file or dies, so a left-over
// file never keeps an editor out. Fails when neither folder is known.
Result<std::filesystem::path> project_lock_file(const std::filesystem::path& folder);

class ProjectLock {
 public:
  // Waits until no other editor holds the folder's lock, then takes it. A thread
  // that already holds it gets a second handle on the same lock (the lock goes when
  // the last handle does), so a save inside an edit does not wait for itself. Fails,
  // with nothing locked, when the lock file cannot be opened or made as a plain file
  // of a private folder of this user (a link there is refused, never followed).
  static Result<ProjectLock> acquire(const std::filesystem::path& folder);

  ProjectLock(ProjectLock&& other) noexcept;
  ProjectLock& operator=(ProjectLock&& other) noexcept;
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  ~ProjectLock();

 private:
  ProjectLock(dev_t device, ino_t inode) : device_(device), inode_(inode), held_(true) {}
  void release();

  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_ = false;
};

}  // namespace mq
