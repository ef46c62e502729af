// Small helpers the workspace's screens share: the keys folder and what its backup
// packs, whether that backup is still current, project-relative paths, the upload
// key's alias, and the texts that label a listed file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"
#include "src/project/settings.h"

namespace mq {

// The settings' `keys_dir` (trimmed, "~/" expanded), else "<home>/keys", else the
// relative "keys".
std::filesystem::path resolve_keys_dir(const Settings& settings);

// The keys folder, and the upload keystore unless it lies inside that folder;
// returned whether or not they exist.
std::vector<std::filesystem::path> backup_items(const Settings& settings);

// The latest modification time among the paths; a folder counts by its direct
// entries (not by itself, not by deeper contents). Nothing when nothing was read.
std::optional<std::filesystem::file_time_type> newest_mtime(
    const std::vector<std::filesystem::path>& paths);

enum class BackupState { NoBackup, Stale, Fresh };

struct BackupFreshness {
  BackupState state = BackupState::NoBackup;
  std::string backup_at;  // `last_backup_at` as stored; empty for NoBackup
  friend bool operator==(const BackupFreshness&, const BackupFreshness&) = default;
};

// "YYYY-MM-DD HH:MM" read as Unix seconds, leniently: signed year, month and day
// out of range are counted on, "+" allowed; nothing when it cannot be read or
// lies before 1970.
std::optional<std::int64_t> backup_time_instant(std::string_view text);

// Stale when a key file changed more than 60 s after the recorded backup time;
// Fresh when none did or nothing can be compared.
BackupFreshness backup_freshness(const Settings& settings);

// A path typed relative to the project: trimmed, "~/" expanded, joined to the
// project folder unless absolute; nothing for an empty text.
std::optional<std::filesystem::path> resolve_in_project(const std::filesystem::path& folder,
                                                        std::string_view text);

// The project's upload-key alias: the same rule as `default_key_alias` (the
// trimmed `android_key_alias`, else the trimmed `project_slug` in keytool's case).
std::string project_key_alias(const ProjectState& state);

// A file time as a point of the system clock.
std::chrono::system_clock::time_point to_system_time(std::filesystem::file_time_type t);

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
