#include "src/workspace/accounts/apple.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/accounts/key_folder.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

namespace {

constexpr std::string_view kFilePrefix = "AuthKey_";
constexpr std::string_view kFileSuffix = ".p8";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_existing_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

bool is_key_id(std::string_view text) {
  return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool is_issuer_id(std::string_view text) {
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < std::size(kGroups); ++g) {
    if (g > 0) {
      if (at >= text.size() || text[at] != '-') return false;
      ++at;
    }
    for (std::size_t i = 0; i < kGroups[g]; ++i, ++at) {
      if (at >= text.size() || !is_hex_digit(text[at])) return false;
    }
  }
  return at == text.size();
}

std::optional<std::string> key_id_from_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;
  if (name.size() != kFilePrefix.size() + 10 + kFileSuffix.size()) return std::nullopt;
  if (!starts_with(name, kFilePrefix) || !ends_with(name, kFileSuffix)) return std::nullopt;
  std::string id = name.substr(kFilePrefix.size(), 10);
  if (!is_key_id(id)) return std::nullopt;
  return id;
}

bool has_private_key_marker(std::string_view text) {
  return text.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos;
}

Result<fs::path> read_p8_key(const fs::path& source, std::string_view key_id,
                             const fs::path& keys_dir) {
  const std::optional<std::string> text = read_utf8_file(source);
  if (!text || !has_private_key_marker(*text)) {
    return make_error(fmt::format("{} isn't an App Store Connect key (.p8)", path_text(source)));
  }
  if (source.has_parent_path() && path_equal(source.parent_path(), keys_dir)) return source;
  // The Key ID becomes the copy's file name.
  if (!is_safe_path_component(key_id)) {
    return make_error(fmt::format("\"{}\" isn't a Key ID", key_id));
  }
  MQ_TRY(create_key_folders(keys_dir));
  const fs::path destination =
      keys_dir / fmt::format("{}{}{}", kFilePrefix, key_id, kFileSuffix);
  MQ_TRY(keep_key_copy(source, destination));
  return destination;
}

std::vector<AscKey> asc_keys_from_recent_projects(const std::vector<std::string>& recent,
                                                  const fs::path& open_project) {
  std::vector<AscKey> keys;
  for (const std::string& entry : recent) {
    const fs::path folder(entry);
    if (path_equal(folder, open_project) || !is_existing_folder(folder)) continue;
    const EnvMap env = project_env(folder);
    const std::optional<std::string> key_id = env_value(env, kAscKeyIdSetting);
    const std::optional<std::string> issuer_id = env_value(env, kAscIssuerIdSetting);
    const std::optional<std::string> file = env_value(env, kAscKeyFileSetting);
    if (!key_id || !issuer_id || !file) continue;
    const fs::path key_file = platform::expand_home(*file);
    if (!is_existing_file(key_file)) continue;
    const bool seen = std::any_of(keys.begin(), keys.end(),
                                  [&](const AscKey& k) { return k.key_id == *key_id; });
    if (seen) continue;
    keys.push_back(AscKey{*key_id, *issuer_id, key_file, project_folder_name(folder)});
  }
  return keys;
}

std::vector<AscKeyFile> find_asc_key_candidates(const fs::path& keys_dir) {
  const fs::path home = platform::home_dir().value_or(fs::path());
  const std::vector<fs::path> folders = {
      keys_dir,
      platform::downloads_dir().value_or(fs::path("Downloads")),
      home / ".appstoreconnect" / "private_keys",
      home / "private_keys",
  };
  std::vector<AscKeyFile> found;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::optional<std::string> key_id = key_id_from_file_name(path);
      if (!key_id) continue;
      const bool seen = std::any_of(found.begin(), found.end(),
                                    [&](const AscKeyFile& f) { return f.key_id == *key_id; });
      if (seen) continue;
      // Only plain files are opened: a pipe of that name would block the search.
      if (!is_existing_file(path)) continue;
      const std::optional<std::string> text = read_utf8_file(path);
      if (!text || !has_private_key_marker(*text)) continue;
      found.push_back(AscKeyFile{path, std::move(*key_id)});
    }
  }
  return found;
}

Result<fs::path> save_asc_key_files(const fs::path& project_folder, const fs::path& keys_dir,
                                    const AscKey& key) {
  Result<fs::path> kept = read_p8_key(key.key_file, key.key_id, keys_dir);
  if (!kept.ok()) return kept;
  MQ_TRY(upsert_project_env(project_folder,
                            {EnvEntry{std::string(kAscKeyIdSetting), key.key_id},
                             EnvEntry{std::string(kAscIssuerIdSetting), key.issuer_id},
                             EnvEntry{std::string(kAscKeyFileSetting), path_text(*kept)}}));
  return kept;
}

}  // namespace mq
