// Google Play service-account keys: recognising a key file, keeping it in the keys
// folder, keys already on this computer, and the setting a project names it with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace mq {

inline constexpr std::string_view kPlayKeySetting = "GOOGLE_PLAY_JSON_KEY";

// One service-account key file; the private key itself stays in the file.
struct ServiceAccountKey {
  std::filesystem::path path;
  std::string client_email;
  std::string project_id;  // empty when the file has none
  std::string project;     // folder name of the recent project naming it; empty otherwise
  friend bool operator==(const ServiceAccountKey&, const ServiceAccountKey&) = default;
};

// The key in the file: one JSON object with "type" "service_account" and string
// "private_key" and "client_email"; nothing when the file is anything else.
std::optional<ServiceAccountKey> parse_service_account(const std::filesystem::path& path);

// The name a key file is kept under, made from its own: every run of characters
// other than letters, digits, ".", "_" and "-" becomes one "-" (none left at the
// ends of the name or its extension), so "api-project-1 (1).json" is kept as
// "api-project-1-1.json"; a name left with nothing becomes "service-account.json",
// and a name without extension gets ".json".
std::string safe_key_file_name(std::string_view name);

// Gives the key file to use from now on: the source when it already lies in the
// keys folder, else the file of its safe name there (`safe_key_file_name`): copied
// when that name is free, reused when it already holds the same bytes, and
// otherwise kept as the first free (or equal) "name-2.json", "name-3.json", … so
// two different keys never share a file.
Result<std::filesystem::path> import_service_account_key(const std::filesystem::path& source,
                                                         const std::filesystem::path& keys_dir);

// The keys that the other recent projects (newest first) name, each file once,
// labelled with the newest project naming it.
std::vector<ServiceAccountKey> play_keys_from_recent_projects(
    const std::vector<std::string>& recent, const std::filesystem::path& current_project);

// Key files (".json", under 64 KiB) directly in the keys folder and then Downloads,
// each key once (equal bytes), the keys folder winning.
std::vector<ServiceAccountKey> find_service_account_candidates(
    const std::filesystem::path& keys_dir);

// Keeps the key file (`import_service_account_key`) and records it in the project's
// .env; gives the kept path. A failed .env write leaves the copy in place.
Result<std::filesystem::path> save_play_key_files(const std::filesystem::path& project_folder,
                                                  const std::filesystem::path& keys_dir,
                                                  const ServiceAccountKey& key);

}  // namespace mq
