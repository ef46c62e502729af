// What one unit of work reads of a project more than once, read once: the pairs
// of each ".env" file and the listing of each folder, kept on this thread while
// a ProjectReadsOnce is alive. A file that a kept listing shows is not there is
// not looked for. A write into the project forgets all of it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/file_stamp.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

// While alive, parse_env_file, project_env and folder_entries on this thread read
// each file or folder once and give that answer after, until forget_project_reads. Held by
// a unit of work that only reads (get_project asks for the same ".env" files and
// the same folder from several of its parts).
class ProjectReadsOnce {
 public:
  ProjectReadsOnce();
  ~ProjectReadsOnce();
  ProjectReadsOnce(const ProjectReadsOnce&) = delete;
  ProjectReadsOnce& operator=(const ProjectReadsOnce&) = delete;

  // The pairs kept for `path` by the scope alive on this thread, or nothing.
  static const EnvMap* kept_env_file(const std::filesystem::path& path);
  // Keeps `pairs` as the pairs of `path` when a scope is alive on this thread.
  static void keep_env_file(const std::filesystem::path& path, const EnvMap& pairs);
  // The same for the merged values of a project folder (project_env).
  static const EnvMap* kept_project_env(const std::filesystem::path& folder);
  static void keep_project_env(const std::filesystem::path& folder, const EnvMap& values);

  struct Listing {
    std::vector<std::filesystem::path> entries;
    std::vector<std::string> names;  // the entries' file names
    bool complete = false;           // listed to its end without an error
  };
  // The listing kept of exactly `folder` by the scope alive on this thread, or nothing.
  static const Listing* kept_listing(const std::filesystem::path& folder);

 private:
  friend std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);
  friend bool listed_as_absent(const std::filesystem::path& path);
  friend void forget_project_reads();
  friend class ReadTrail;
  ProjectReadsOnce* outer_;
  std::map<std::string, EnvMap> env_files_;
  std::map<std::string, EnvMap> project_envs_;
  std::map<std::string, Listing> listings_;
};

// What a ReadTrail saw: the stamp of every file and folder read while it was
// alive (taken before the read).
class ReadRecord {
 public:
  // True when every read was noted: none was answered from what a scope kept
  // before the trail began.
  bool complete() const { return complete_; }

  // True when each noted path has the stamp it had, and each had settled when
  // the trail began (file_stamp.h): then what was drawn from them still holds.
  bool unchanged() const;

 private:
  friend class ReadTrail;
  struct Seen {
    std::filesystem::path path;
    bool link_itself;
    FileStamp stamp;
  };
  timespec started_{};
  bool complete_ = false;
  std::vector<Seen> seen_;
};

// While alive, notes on this thread every file and folder the reads here and in
// env_files.h look at, so that an answer drawn from them can be kept until one
// of them changes.
class ReadTrail {
 public:
  ReadTrail();
  ~ReadTrail();
  ReadTrail(const ReadTrail&) = delete;
  ReadTrail& operator=(const ReadTrail&) = delete;

  // Notes `path` (links followed, or the link itself) before it is read; the
  // first note of a path counts.
  static void note(const std::filesystem::path& path, bool link_itself = false);

  const ReadRecord& record() const { return record_; }

 private:
  ReadTrail* outer_;
  ReadRecord record_;
};

// The entries of `folder` in the order the system lists them (as directory_iterator
// gives them): none when it cannot be listed, those before the error when listing
// fails part way.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

// True when a scope alive on this thread holds the complete listing of a folder
// above `path` that lacks the next name on the way down to it: then nothing is at
// `path`. False whenever that is not known.
bool listed_as_absent(const std::filesystem::path& path);

// read_utf8_file's answer for `relative` (names joined by "/") below `folder`,
// without opening the file when listed_as_absent, nor making its path when the
// folder's own listing lacks the first name.
std::optional<std::string> read_project_text(const std::filesystem::path& folder,
                                             std::string_view relative);
// The same with an unreadable or non-UTF-8 file counting as empty text.
std::string project_text_or_empty(const std::filesystem::path& folder, std::string_view relative);

// Makes every scope alive on this thread forget what it read, so that a read after
// a write sees the write. Every writer of a ".env" file calls it, as does a save of
// the project inside a scope.
void forget_project_reads();

}  // namespace mq
