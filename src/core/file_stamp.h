// What identifies one version of a file on disk, so that a reader may keep what
// it read and skip reading again while the file stays the same.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <filesystem>

namespace mq {

// A write changes a file's size, its times or its inode (a rename over it), so an
// equal stamp means the same bytes, once the stamp has settled (below).
struct FileStamp {
  bool present = false;  // something is at the path
  bool regular = false;  // and it is a regular file
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

// The stamp of what `st` describes.
FileStamp stamp_from(const struct stat& st);

// The stamp of what is at `path` (links followed); not present when nothing is.
FileStamp stamp_of(const std::filesystem::path& path);

// The stamp of the entry at `path` itself, a link not followed.
FileStamp link_stamp_of(const std::filesystem::path& path);

// The system clock's present, to take just before a read.
timespec clock_now();

// A file system keeps times at the grain of its clock's tick (milliseconds here,
// whole seconds or two on others), so a write in the same tick as an earlier one
// can leave size and times exactly as they were. A write always sets both times
// to the clock's present, so once either time is clearly older than the moment a
// read began, any later write changes the stamp. True then (or when nothing is
// there); until then what was read must not be kept.
bool settled_before(const FileStamp& stamp, const timespec& read_start);

}  // namespace mq
