/*
 * Turns stat results into comparable stamps and judges whether a stamp is old enough to rely on. A
 * caller takes clock_now first, then the stamp, then reads, and passes the first two to
 * settled_before.
 */
#include "src/core/file_stamp.h"

#include <chrono>

namespace mq {

namespace {

// Longer than the coarsest grain of the file systems a project lives on.
constexpr std::chrono::seconds kFileClockGrain{2};

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::chrono::nanoseconds since_epoch(const timespec& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.present == b.present && a.regular == b.regular && a.device == b.device &&
         a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
         same_time(a.changed, b.changed);
}

FileStamp stamp_from(const struct stat& st) {
  return FileStamp{true,       S_ISREG(st.st_mode), st.st_dev, st.st_ino,
                   st.st_size, st.st_mtim,          st.st_ctim};
}

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  // Whatever makes stat fail, not just a missing file, gives the default stamp with present false.
  if (::stat(path.c_str(), &st) != 0) return {};
  return stamp_from(st);
}

FileStamp link_stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return stamp_from(st);
}

timespec clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool settled_before(const FileStamp& stamp, const timespec& read_start) {
  if (!stamp.present) return true;
  const auto settled = since_epoch(read_start) - kFileClockGrain;
  // With a read begun at 100 s the limit is 98 s: a time of 97.9 s counts as settled, one of
  // exactly 98 s does not.
  return since_epoch(stamp.modified) < settled || since_epoch(stamp.changed) < settled;
}

}  // namespace mq
