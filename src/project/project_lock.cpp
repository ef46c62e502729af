#include "src/project/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "src/core/files.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The locks this thread holds, one entry per lock file (by device and inode, so two
// spellings of one folder are one lock), with the descriptor that holds the flock
// and the number of handles sharing it.
struct HeldLock {
  dev_t device;
  ino_t inode;
  int fd;
  int handles;
};

std::vector<HeldLock>& held_locks() {
  thread_local std::vector<HeldLock> held;
  return held;
}

HeldLock* find_held(dev_t device, ino_t inode) {
  for (HeldLock& h : held_locks()) {
    if (h.device == device && h.inode == inode) return &h;
  }
  return nullptr;
}

Error lock_error(const fs::path& folder, std::string_view reason) {
  return make_error(
      fmt::format("{} cannot be locked for editing: {}", path_text(folder), reason));
}

}  // namespace

Result<ProjectLock> ProjectLock::acquire(const fs::path& folder) {
  const fs::path path = folder / kProjectLockFileName;
  // Nothing is ever written to the file, so it is neither truncated nor followed: a
  // link planted in a cloned project cannot make this create or lock a file elsewhere.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return lock_error(folder, fmt::format("{} is a link", path_text(path)));
    return lock_error(folder, fmt::format("{}: {}", path_text(path), os_error_text(err)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return lock_error(folder, fmt::format("{} is not a plain file", path_text(path)));
  }
  if (HeldLock* held = find_held(st.st_dev, st.st_ino)) {
    ::close(fd);
    ++held->handles;
    return ProjectLock(st.st_dev, st.st_ino);
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return lock_error(folder, fmt::format("{}: {}", path_text(path), os_error_text(err)));
  }
  held_locks().push_back(HeldLock{st.st_dev, st.st_ino, fd, 1});
  return ProjectLock(st.st_dev, st.st_ino);
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept
    : device_(other.device_), inode_(other.inode_), held_(other.held_) {
  other.held_ = false;
}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
  if (this != &other) {
    release();
    device_ = other.device_;
    inode_ = other.inode_;
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

ProjectLock::~ProjectLock() { release(); }

void ProjectLock::release() {
  if (!held_) return;
  held_ = false;
  std::vector<HeldLock>& held = held_locks();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->device != device_ || it->inode != inode_) continue;
    if (--it->handles == 0) {
      // Closing the only descriptor of the open file drops the flock.
      ::close(it->fd);
      held.erase(it);
    }
    return;
  }
}

}  // namespace mq
