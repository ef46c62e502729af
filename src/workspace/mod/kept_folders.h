// What this process saw in folders, kept while each folder stays as it was. A
// folder's times change whenever an entry is made, removed or renamed in it, so
// while its stamp stays the same (and had settled, file_stamp.h) its names and
// the kind of each entry are what they were. A link is looked at anew every
// time: where it leads can change while its folder does not.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mq {

// For each path, whether a regular file is there, links followed (what ::stat
// says; a path holding a NUL byte names nothing), with one look at each folder
// that holds them where nothing changed.
std::vector<bool> regular_files_at(const std::vector<std::string>& paths);

// The names of a folder's entries in the order the system lists them ("." and
// ".." left out), and whether the listing reached its end without an error.
struct FolderNames {
  std::vector<std::string> names;
  bool complete = false;
};

// The folder's names, listed anew unless the folder is as it was when last listed.
FolderNames list_folder(const std::filesystem::path& folder);

}  // namespace mq
