// The encrypted backup of the signing keys: a gzip tar of the backup items piped
// through `openssl enc`, written to one password-protected file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/project/settings.h"

namespace mq {

// The name of the child-environment variable that carries the password to openssl.
inline constexpr std::string_view kBackupPasswordVariable = "MARQUELIND_BKP";

// "marquelind-keys-YYYY-MM-DD.enc" for the current UTC date.
std::string default_backup_file_name();

// Why `password` cannot protect a backup (fewer than 8 characters), or nothing.
Status check_backup_password(std::string_view password);

// Packs the existing items (each under its own name, relative to its parent, links
// followed so their content is stored) with `tar --dereference -czf -` into `openssl enc -aes-256-cbc -pbkdf2 -salt`, the password handed
// over only in openssl's environment. The archive appears at `output` whole and
// with mode 0600, or not at all.
Status write_encrypted_backup(const std::vector<std::filesystem::path>& items,
                              const std::filesystem::path& output, std::string_view password);

// Records a backup written just now: `last_backup_at` becomes the current UTC
// time, `last_backup_path` the archive's path. The caller saves the settings.
void record_backup(Settings& settings, const std::filesystem::path& output);

}  // namespace mq
