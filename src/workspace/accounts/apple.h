// App Store Connect API keys: the forms of the Key ID and the Issuer ID, the .p8
// key file kept in the keys folder, keys already on this computer, and the three
// settings a project names its key with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace mq {

inline constexpr std::string_view kAscKeyIdSetting = "APP_STORE_CONNECT_API_KEY_KEY_ID";
inline constexpr std::string_view kAscIssuerIdSetting = "APP_STORE_CONNECT_API_KEY_ISSUER_ID";
inline constexpr std::string_view kAscKeyFileSetting = "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH";

// One key set-up, as the card saves it or as another project already uses it.
struct AscKey {
  std::string key_id;
  std::string issuer_id;
  std::filesystem::path key_file;
  std::string project;  // folder name of the recent project naming it; empty when typed in
  friend bool operator==(const AscKey&, const AscKey&) = default;
};

// A .p8 key file found on this computer.
struct AscKeyFile {
  std::filesystem::path path;
  std::string key_id;  // from the file name
  friend bool operator==(const AscKeyFile&, const AscKeyFile&) = default;
};

// Exactly ten characters, each A-Z or 0-9.
bool is_key_id(std::string_view text);

// Five "-"-separated groups of 8, 4, 4, 4 and 12 ASCII hexadecimal digits, nothing else.
bool is_issuer_id(std::string_view text);

// The Key ID of a file named "AuthKey_<Key ID>.p8" (case-sensitive); nothing otherwise.
std::optional<std::string> key_id_from_file_name(const std::filesystem::path& path);

// Whether the text holds the line that opens a PKCS#8 PEM private key.
bool has_private_key_marker(std::string_view text);

// Checks the chosen .p8 and gives the key file to use from now on: the source when
// it already lies in the keys folder, else "AuthKey_<Key ID>.p8" there (copied when
// that name is free, otherwise the file already there).
Result<std::filesystem::path> read_p8_key(const std::filesystem::path& source,
                                          std::string_view key_id,
                                          const std::filesystem::path& keys_dir);

// The keys that the other recent projects (newest first) name, each Key ID once,
// skipping the open project, missing folders and missing key files.
std::vector<AscKey> asc_keys_from_recent_projects(const std::vector<std::string>& recent,
                                                  const std::filesystem::path& open_project);

// .p8 files named "AuthKey_<Key ID>.p8" in the keys folder, Downloads,
// ~/.appstoreconnect/private_keys and ~/private_keys (not recursive), each Key ID
// once, the first folder winning.
std::vector<AscKeyFile> find_asc_key_candidates(const std::filesystem::path& keys_dir);

// Keeps the key file (`read_p8_key`) and writes the Key ID, the Issuer ID and the
// kept path into the project's .env; gives the kept path. A failed .env write
// leaves the copy in place.
Result<std::filesystem::path> save_asc_key_files(const std::filesystem::path& project_folder,
                                                 const std::filesystem::path& keys_dir,
                                                 const AscKey& key);

}  // namespace mq
