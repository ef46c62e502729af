// How a built file is shown in a listing: its name, its size and how long ago it
// was made.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace mq {

// "just now", "N min ago", "N h ago" or "N days ago", against the process clock.
std::string relative_age(std::chrono::system_clock::time_point when);
std::string relative_age(std::filesystem::file_time_type when);

// One file of a listing of built files.
struct ListedFile {
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
  std::uint64_t size = 0;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// The last component of the file's path (invalid UTF-8 replaced), or "".
std::string file_name_text(const ListedFile& file);

// "name · 1.2 MB · 3 h ago".
std::string file_entry_label(const ListedFile& file);

}  // namespace mq
