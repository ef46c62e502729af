/*
 * Converts the per-user settings record to and from JSON and keeps it on disk. A load first looks
 * for a record held by this thread's SettingsReadOnce, then goes through the kept file reads to
 * settings_from_json, and falls back to the defaults if that yields nothing. A save serialises
 * first, then moves an unparsable old file aside, writes the new one and brings the held record in
 * line with the outcome.
 */
#include "src/project/settings.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <set>

#include "platform/known_folders.h"
#include "src/core/environment.h"
#include "src/core/file_stamp.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/project/project_file.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Thrown from inside the field loop of settings_from_json and caught there, so a bad value ends
// the whole read as an error result.
struct ReadError {
  std::string text;
};

std::string read_text(const std::string& key, const Json& v) {
  if (!v.is_string()) throw ReadError{fmt::format("invalid type for `{}`, expected a string", key)};
  return v.get<std::string>();
}

// The full parser is the test, so valid JSON that lacks a required field also counts as unreadable
// when save_settings decides what to keep aside.
bool parses_as_settings(std::string_view text) { return settings_from_json(text).ok(); }

bool unreadable_file(const fs::path& path) { return file_unreadable(path, parses_as_settings); }

}  // namespace

Settings default_settings() {
  Settings s;
  if (auto key = env_text("FAL_KEY")) s.fal_key = std::move(*key);
  return s;
}

fs::path settings_path() {
  const fs::path base = platform::config_dir().value_or(fs::path("."));
  const fs::path folder = base / "framequill";
  // A folder that cannot be created raises no error here; the path is returned all the same.
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder / "settings.json";
}

// A new field needs a line here, a name in kKeys and a branch in settings_from_json; without the
// kKeys entry a repeated key would go unnoticed.
Result<std::string> settings_to_json(const Settings& s) {
  Json j = Json::object();
  j["fal_key"] = s.fal_key;
  j["phone_style"] = s.phone_style;
  j["inference_steps"] = s.inference_steps;
  // Set before the loop so that an empty list is still written as an array.
  j["recent_projects"] = Json::array();
  for (const auto& p : s.recent_projects) j["recent_projects"].push_back(p);
  j["apple_identity"] = s.apple_identity;
  j["provisioning_profile"] = s.provisioning_profile;
  j["ios_short_version"] = s.ios_short_version;
  j["android_keystore_path"] = s.android_keystore_path;
  j["keys_dir"] = s.keys_dir;
  j["last_backup_at"] = s.last_backup_at;
  j["last_backup_path"] = s.last_backup_path;
  j["java_home"] = s.java_home;
  return dump_file_json(j);
}

Result<Settings> settings_from_json(std::string_view text) {
  static const std::set<std::string, std::less<>> kKeys = {
      "fal_key", "phone_style", "inference_steps", "recent_projects", "apple_identity",
      "provisioning_profile", "ios_short_version", "android_keystore_path", "keys_dir",
      "last_backup_at", "last_backup_path", "java_home"};
  MQ_ASSIGN_OR_RETURN(auto parsed, parse_json_with_duplicates(text));
  for (const DuplicateKey& d : parsed.duplicates) {
    if (d.object.empty() && kKeys.count(d.key)) {
      return make_error(fmt::format("duplicate field `{}`", d.key));
    }
  }
  const Json& root = parsed.value;
  if (!root.is_object()) return make_error("invalid type, expected struct Settings");
  Settings s;
  // The defaults would hide a missing field: 28 steps could come from the file or from the struct.
  // The flags record what was really present.
  bool has_fal_key = false, has_steps = false;
  try {
    // An unknown key matches no branch and is skipped, so the next save drops it from the file.
    for (const auto& [key, v] : root.items()) {
      if (key == "fal_key") {
        s.fal_key = read_text(key, v);
        has_fal_key = true;
      } else if (key == "phone_style") {
        s.phone_style = read_text(key, v);
      } else if (key == "inference_steps") {
        // The range is checked in 64 bits before narrowing: 4294967295 passes, while 4294967296 is
        // refused instead of wrapping to 0. Negative numbers and fractions fail the type test.
        if (!v.is_number_unsigned() ||
            v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
          throw ReadError{"invalid value for `inference_steps`, expected u32"};
        }
        s.inference_steps = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        has_steps = true;
      } else if (key == "recent_projects") {
        if (!v.is_array()) throw ReadError{"invalid type for `recent_projects`, expected a sequence"};
        s.recent_projects.clear();
        for (const Json& e : v) s.recent_projects.push_back(read_text(key, e));
      } else if (key == "apple_identity") {
        s.apple_identity = read_text(key, v);
      } else if (key == "provisioning_profile") {
        s.provisioning_profile = read_text(key, v);
      } else if (key == "ios_short_version") {
        s.ios_short_version = read_text(key, v);
      } else if (key == "android_keystore_path") {
        s.android_keystore_path = read_text(key, v);
      } else if (key == "keys_dir") {
        s.keys_dir = read_text(key, v);
      } else if (key == "last_backup_at") {
        s.last_backup_at = read_text(key, v);
      } else if (key == "last_backup_path") {
        s.last_backup_path = read_text(key, v);
      } else if (key == "java_home") {
        s.java_home = read_text(key, v);
      }
    }
  } catch (const ReadError& e) {
    return make_error(e.text);
  }
  // Only presence counts: an empty `fal_key` string is accepted.
  if (!has_fal_key) return make_error("missing field `fal_key`");
  if (!has_steps) return make_error("missing field `inference_steps`");
  return s;
}

namespace {
// The innermost live scope of this thread, or null when there is none.
thread_local SettingsReadOnce* t_read_once = nullptr;
}  // namespace

// Scopes nest by remembering the one they replace, so they must end in reverse order and on the
// thread that began them.
SettingsReadOnce::SettingsReadOnce() : outer_(t_read_once) { t_read_once = this; }

SettingsReadOnce::~SettingsReadOnce() { t_read_once = outer_; }

namespace {

// The settings this process last read from the file.
KeptFileReads<Settings> g_kept_settings(1);

// FAL_KEY matters only in the fallback: a file that parses keeps its own `fal_key`, even an empty
// one.
Settings read_settings_file(const fs::path& path) {
  std::optional<Settings> read =
      g_kept_settings.read(path, [](std::string_view text) -> std::optional<Settings> {
        Result<Settings> parsed = settings_from_json(text);
        if (!parsed) return std::nullopt;
        return std::move(parsed).value();
      });
  return read ? std::move(*read) : default_settings();
}

}  // namespace

Settings load_settings() {
  if (t_read_once && t_read_once->record_) return *t_read_once->record_;
  Settings settings = read_settings_file(settings_path());
  // Defaults are held too, so a missing file is not looked up again within the scope.
  if (t_read_once) t_read_once->record_ = settings;
  return settings;
}

// Serialising comes first, so a record that cannot be turned into text leaves both the file and
// the held record untouched.
Status save_settings(const Settings& settings) {
  MQ_ASSIGN_OR_RETURN(auto text, settings_to_json(settings));
  const fs::path path = settings_path();
  // A settings file that cannot be parsed is kept beside the new one, not lost.
  if (unreadable_file(path)) keep_unreadable_aside(path, kWarningPrefix);
  Status written = write_file_atomic(path, text);
  // What a later load in the same unit of work gives: the record written, or,
  // when the write failed, the file as it is.
  if (t_read_once) {
    if (written) {
      t_read_once->record_ = settings;
    } else {
      t_read_once->record_.reset();
    }
  }
  return written;
}

}  // namespace mq
