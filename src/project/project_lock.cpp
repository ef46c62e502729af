#include "src/project/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/known_folders.h"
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

constexpr std::string_view kLockFolderName = "marquelind";

// The folder as the hash sees it: absolute, links resolved, no trailing separator,
// so that every spelling of one folder gives one name.
std::string resolved_folder_text(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  std::string text = resolved.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The first 128 bits of the SHA-256 of the text, in lower-case hex.
std::string short_hash(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) length = 0;
  std::string hex;
  for (unsigned int i = 0; i < length && i < 16; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The folder that holds the lock files: the session's runtime folder when there is
// one, else the cache folder; nothing when neither is known.
std::optional<fs::path> lock_folder() {
  if (std::optional<fs::path> runtime = platform::runtime_dir()) return *runtime / kLockFolderName;
  if (std::optional<fs::path> cache = platform::cache_dir()) return *cache / kLockFolderName;
  return std::nullopt;
}

// Makes the lock folder (0700) when it is missing; it must be a folder of this
// user's own, not a link, so that no one else can plant or hold its lock files.
Status ensure_lock_folder(const fs::path& folder, const fs::path& locks) {
  std::error_code ec;
  fs::create_directories(locks.parent_path(), ec);
  if (::mkdir(locks.c_str(), 0700) != 0 && errno != EEXIST) {
    return lock_error(folder, fmt::format("{}: {}", path_text(locks), os_error_text(errno)));
  }
  struct stat st {};
  if (::lstat(locks.c_str(), &st) != 0) {
    return lock_error(folder, fmt::format("{}: {}", path_text(locks), os_error_text(errno)));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return lock_error(folder, fmt::format("{} is not a folder of this user's own", path_text(locks)));
  }
  return {};
}

// Removes the lock file an older copy left beside the project file, when it is an
// empty plain file of this user that no one holds; anything else stays as it is.
void remove_left_over_lock(const fs::path& folder) {
  const fs::path path = folder / kProjectLockFileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid();
  // An older copy still editing holds it; it goes once that copy is done.
  if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

Result<fs::path> project_lock_file(const fs::path& folder) {
  const std::optional<fs::path> locks = lock_folder();
  if (!locks) return lock_error(folder, "no folder for lock files ($XDG_RUNTIME_DIR and $HOME are not set)");
  return *locks / (short_hash(resolved_folder_text(folder)) + ".lock");
}

Result<ProjectLock> ProjectLock::acquire(const fs::path& folder) {
  MQ_ASSIGN_OR_RETURN(const fs::path path, project_lock_file(folder));
  MQ_TRY(ensure_lock_folder(folder, path.parent_path()));
  // Nothing is ever written to the file, so it is neither truncated nor followed: a
  // link planted there cannot make this create or lock a file elsewhere.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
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
  remove_left_over_lock(folder);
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
