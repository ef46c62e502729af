#include "src/workspace/accounts/play.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/accounts/key_folder.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

namespace {

// The search opens no file this large: a key file is a few kilobytes.
constexpr std::uintmax_t kCandidateSizeLimit = 65536;

// Whether two files hold the same bytes; an unreadable one equals nothing.
bool same_bytes(const fs::path& a, const fs::path& b) {
  const std::optional<std::string> left = read_file_bytes(a);
  if (!left) return false;
  const std::optional<std::string> right = read_file_bytes(b);
  return right && *left == *right;
}

// The file in the keys folder that keeps `source`: its own name when that is free
// or already holds these bytes, else the first free or equal "name-2.ext",
// "name-3.ext", … — a different key of the same name is never taken for this one.
fs::path keeping_destination(const fs::path& source, const fs::path& keys_dir, const fs::path& name) {
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  for (unsigned n = 1;; ++n) {
    const fs::path candidate =
        keys_dir / (n == 1 ? name.string() : stem + "-" + std::to_string(n) + extension);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    if (same_bytes(source, candidate)) return candidate;
  }
}

// `text` with every run of characters outside letters, digits, "." "_" and "-"
// made one "-", and no "-" left at either end.
std::string dashed(std::string_view text) {
  std::string out;
  bool replaced = false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (ok) {
      out += c;
      replaced = false;
    } else if (!replaced) {
      out += '-';
      replaced = true;
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

const std::string* string_field(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::optional<ServiceAccountKey> parse_service_account(const fs::path& path) {
  const std::optional<std::string> text = read_utf8_file(path);
  if (!text) return std::nullopt;
  Result<ParsedJson> parsed = parse_json_with_duplicates(*text);
  if (!parsed.ok() || !parsed->value.is_object()) return std::nullopt;
  const Json& object = parsed->value;
  const std::string* type = string_field(object, "type");
  if (type == nullptr || *type != "service_account") return std::nullopt;
  if (string_field(object, "private_key") == nullptr) return std::nullopt;
  const std::string* email = string_field(object, "client_email");
  if (email == nullptr) return std::nullopt;
  const std::string* project_id = string_field(object, "project_id");
  return ServiceAccountKey{path, *email, project_id ? *project_id : std::string(), ""};
}

std::string safe_key_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  std::string stem = dashed(has_extension ? name.substr(0, dot) : name);
  std::string extension = has_extension ? dashed(name.substr(dot + 1)) : std::string();
  // A stem of dots alone ("..", ".") would name no plain file.
  if (stem.find_first_not_of('.') == std::string::npos) stem = "service-account";
  if (extension.empty()) extension = "json";
  return stem + "." + extension;
}

Result<fs::path> import_service_account_key(const fs::path& source, const fs::path& keys_dir) {
  if (!parse_service_account(source)) {
    return make_error(
        fmt::format("{} isn't a Google service-account key (JSON)", path_text(source)));
  }
  if (source.has_parent_path() && path_equal(source.parent_path(), keys_dir)) return source;
  if (source.filename().empty()) return make_error("No file name");
  const fs::path name = safe_key_file_name(path_text(source.filename()));
  MQ_TRY(create_key_folders(keys_dir));
  const fs::path destination = keeping_destination(source, keys_dir, name);
  MQ_TRY(keep_key_copy(source, destination));
  return destination;
}

std::vector<ServiceAccountKey> play_keys_from_recent_projects(
    const std::vector<std::string>& recent, const fs::path& current_project) {
  std::vector<ServiceAccountKey> keys;
  for (const std::string& entry : recent) {
    const fs::path folder(entry);
    if (path_equal(folder, current_project)) continue;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    const std::optional<std::string> value = env_value(project_env(folder), kPlayKeySetting);
    if (!value) continue;
    std::optional<ServiceAccountKey> key = parse_service_account(platform::expand_home(*value));
    if (!key) continue;
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const ServiceAccountKey& k) {
      return path_equal(k.path, key->path);
    });
    if (seen) continue;
    key->project = project_folder_name(folder);
    keys.push_back(std::move(*key));
  }
  return keys;
}

std::vector<ServiceAccountKey> find_service_account_candidates(const fs::path& keys_dir) {
  const std::vector<fs::path> folders = {
      keys_dir,
      platform::downloads_dir().value_or(fs::path("Downloads")),
  };
  std::vector<ServiceAccountKey> found;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code size_ec;
      const std::uintmax_t size = fs::file_size(path, size_ec);
      if (size_ec || size >= kCandidateSizeLimit) continue;
      if (path.extension() != ".json") continue;
      // A key already listed (a kept copy, whatever its name) is listed once; a
      // different key that happens to share a name is a key of its own.
      const bool seen = std::any_of(found.begin(), found.end(), [&](const ServiceAccountKey& k) {
        return same_bytes(k.path, path);
      });
      if (seen) continue;
      std::optional<ServiceAccountKey> key = parse_service_account(path);
      if (key) found.push_back(std::move(*key));
    }
  }
  return found;
}

Result<fs::path> save_play_key_files(const fs::path& project_folder, const fs::path& keys_dir,
                                     const ServiceAccountKey& key) {
  Result<fs::path> kept = import_service_account_key(key.path, keys_dir);
  if (!kept.ok()) return kept;
  MQ_TRY(upsert_project_env(project_folder,
                            {EnvEntry{std::string(kPlayKeySetting), path_text(*kept)}}));
  return kept;
}

}  // namespace mq
