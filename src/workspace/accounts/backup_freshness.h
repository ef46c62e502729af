// What the signing-key backup covers and whether it is still current: the keys
// folder, the items a backup packs, their newest change, and the recorded backup
// time read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace mq
