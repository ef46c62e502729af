// What identifies one version of a file on disk, so that a reader may keep what
// it read and skip reading again while the file stays the same.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/files.h"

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

// What was drawn from files' texts, each kept with the stamp its file had when it
// was read: while the stamp stays the same the file holds what was read, and it
// is not read again. At most `most` files are kept; the oldest read goes first.
template <typename T>
class KeptFileReads {
 public:
  explicit KeptFileReads(std::size_t most) : most_(most) {}

  // What `draw` (std::optional<T>(std::string_view)) makes of the file's text,
  // from what is kept while its stamp is the same, else read now. Nothing when no
  // regular file is there, it cannot be read as UTF-8 text, or `draw` gives nothing.
  template <typename Draw>
  std::optional<T> read(const std::filesystem::path& path, Draw&& draw) {
    const timespec read_start = clock_now();
    const FileStamp stamp = stamp_of(path);
    if (!stamp.regular) return std::nullopt;
    {
      std::lock_guard lock(mutex_);
      for (const Kept& kept : kept_) {
        if (kept.path == path.native() && kept.stamp == stamp) return kept.value;
      }
    }
    const std::optional<std::string> text = read_utf8_file(path);
    if (!text) return std::nullopt;
    std::optional<T> value = draw(std::string_view(*text));
    // Kept only when the file stayed as it was through the read, and had settled.
    if (value && stamp_of(path) == stamp && settled_before(stamp, read_start)) {
      std::lock_guard lock(mutex_);
      std::erase_if(kept_, [&](const Kept& kept) { return kept.path == path.native(); });
      if (!kept_.empty() && kept_.size() >= most_) kept_.erase(kept_.begin());
      kept_.push_back(Kept{path.native(), stamp, *value});
    }
    return value;
  }

 private:
  struct Kept {
    std::string path;
    FileStamp stamp;
    T value;
  };
  std::size_t most_;
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

}  // namespace mq
