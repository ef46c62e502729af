// The per-user settings file "settings.json" in the configuration folder
// "framequill".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace mq {

struct Settings {
  std::string fal_key;
  std::string phone_style = "modern smartphone";
  std::uint32_t inference_steps = 28;
  std::vector<std::string> recent_projects;
  std::string apple_identity;
  std::string provisioning_profile;
  std::string ios_short_version = "1.0";
  std::string android_keystore_path;
  std::string keys_dir;
  std::string last_backup_at;
  std::string last_backup_path;
  std::string java_home;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The defaults; `fal_key` comes from the FAL_KEY environment variable.
Settings default_settings();

// <config folder>/framequill/settings.json (creating the folder), or
// ./framequill/settings.json when there is no configuration folder.
std::filesystem::path settings_path();

Result<std::string> settings_to_json(const Settings& settings);
Result<Settings> settings_from_json(std::string_view text);

// The file's record, or the defaults when it is missing or cannot be used.
Settings load_settings();

// Writes the whole record; the failure is returned (callers may ignore it).
Status save_settings(const Settings& settings);

// While alive, load_settings on this thread reads the file once and then gives
// that record, and save_settings keeps the record it wrote: one unit of work (an
// MCP tool call) sees one record without reading the file each time it asks.
class SettingsReadOnce {
 public:
  SettingsReadOnce();
  ~SettingsReadOnce();
  SettingsReadOnce(const SettingsReadOnce&) = delete;
  SettingsReadOnce& operator=(const SettingsReadOnce&) = delete;

 private:
  friend Settings load_settings();
  friend Status save_settings(const Settings& settings);
  SettingsReadOnce* outer_;
  std::optional<Settings> record_;
};

}  // namespace mq
