// The project file record: everything the program keeps about one app project,
// and its exact JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

namespace mq {

enum class PlatformType { Desktop, Ios, Android, IosAndroid };

std::string_view platform_type_text(PlatformType t);
std::optional<PlatformType> platform_type_from_text(std::string_view text);
inline bool involves_ios(PlatformType t) {
  return t == PlatformType::Ios || t == PlatformType::IosAndroid;
}
inline bool involves_android(PlatformType t) {
  return t == PlatformType::Android || t == PlatformType::IosAndroid;
}

// A caption: (title, subtitle).
using CaptionPair = std::pair<std::string, std::string>;
// An exported file: (label, path).
using OutputEntry = std::pair<std::string, std::string>;

struct StoreText {
  std::string description;
  std::string keywords;
  std::string promo_text;
  std::string whats_new;
  std::string short_description;
  friend bool operator==(const StoreText&, const StoreText&) = default;
};

struct ReleaseRecord {
  std::string at;  // "YYYY-MM-DD HH:MM", UTC
  std::string platform;
  std::string version;
  std::uint32_t build = 0;
  std::string action;
  friend bool operator==(const ReleaseRecord&, const ReleaseRecord&) = default;
};

// Paths are kept as their UTF-8 text. Maps are keyed by store language code.
struct ProjectState {
  std::vector<std::string> source_paths;
  std::map<std::string, std::vector<std::string>> locale_sources;
  std::vector<CaptionPair> manual_texts;
  std::map<std::string, std::vector<CaptionPair>> locale_texts;
  std::string primary_color;
  std::string secondary_color;
  std::string theme_prompt;
  std::vector<std::string> theme_history;
  std::string locale = "en-US";
  std::vector<std::string> locales = {"en-US"};
  std::vector<std::string> generated_urls;
  std::vector<OutputEntry> output_paths;
  std::optional<std::string> logo_path;
  std::string logo_dest = "assets/icon.png";
  std::string app_name;
  std::string project_slug;
  std::string bundle_id;  // legacy: read, never written
  std::string ios_bundle_id;
  std::string android_bundle_id;
  PlatformType platform_type = PlatformType::IosAndroid;
  bool export_ios = true;
  bool export_android = true;
  std::vector<bool> ios_targets = {true, true, true, true};
  std::vector<bool> android_targets = {true, true};
  std::vector<bool> desktop_targets = {true, true, true};
  std::string version;
  std::uint32_t ios_build_number = 0;
  std::uint32_t android_version_code = 0;
  bool auto_increment_build = true;
  std::string provisioning_profile;
  std::string ios_artifact_path;
  std::string android_artifact_path;
  std::map<std::string, StoreText> store_texts;
  std::string support_url;
  bool exempt_encryption = false;
  std::string play_track = "internal";
  std::string play_release_status = "draft";
  std::vector<ReleaseRecord> releases;
  std::string android_key_alias;

  friend bool operator==(const ProjectState&, const ProjectState&) = default;
};

// The caps on what one text field of the record holds: the app name (shown under
// the icon and sent to both stores) at most 255 characters, any other text at most
// 64 KiB, far past every store's limit. A longer text is refused where it is typed,
// so that no edit can grow the file past what a reader takes.
inline constexpr std::size_t kAppNameMaxChars = 255;
inline constexpr std::size_t kTextFieldMaxBytes = std::size_t{64} << 10;

// Fails, naming `label` and the cap, when `text` is longer than the cap of its field.
// The app name and the key alias, which are written into Gradle, manifest and
// script files, are also refused when they hold a control character.
Status check_app_name(std::string_view text);
Status check_key_alias(std::string_view text);
Status check_text_field(std::string_view label, std::string_view text);

// The record as pretty JSON text (38 keys in declaration order, no `bundle_id`, no
// final line break). Fails only on a path that is not valid UTF-8.
Result<std::string> project_state_to_json(const ProjectState& state);

// A whole record from JSON text, or the reader's error; never a partial record.
Result<ProjectState> project_state_from_json(std::string_view text);

}  // namespace mq
