/*
 * Fills the unset version fields of a project state, each from its own chain of sources, and
 * reports whether anything was set. Blank text or a number of 0 means unset, and a filled number
 * is never 0, so later calls leave it alone. The profile check compares against the iOS bundle id
 * already in the state, so that id has to be filled beforehand.
 */
#include "src/workspace/mod/scan_versions.h"

#include <optional>
#include <string>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/checks/provisioning.h"
#include "src/workspace/mod/key_value_lines.h"
#include "src/workspace/mod/project_reads.h"
#include "src/workspace/mod/scan_lookups.h"
#include "src/workspace/mod/version.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The record holds the next number to use: the one found plus one, never wrapping.
std::uint32_t next_after(const std::optional<std::string>& found) {
  // "41" gives 42; nothing found, or text that is no 32-bit number, gives 1.
  if (!found) return 1;
  const auto n = parse_u32(*found);
  return n ? saturating_increment(*n) : 1;
}

}  // namespace

bool sync_build_numbers_from_files(ProjectState& state, const fs::path& folder,
                                   const Settings& settings) {
  // Dioxus.toml is read only when a blank field asks for it: a project whose
  // numbers are all set (every load after the first) reads nothing here.
  std::optional<std::string> dioxus_text;
  // Both the version and the Android code may ask for this text; the optional keeps the first
  // read, even an empty one.
  auto dioxus = [&]() -> const std::string& {
    if (!dioxus_text) dioxus_text = project_text_or_empty(folder, "Dioxus.toml");
    return *dioxus_text;
  };
  bool changed = false;

  if (trim(state.version).empty()) {
    const auto from_dioxus = line_value(dioxus(), "version_name");
    state.version =
        from_dioxus && is_valid_version(*from_dioxus) ? *from_dioxus : settings.ios_short_version;
    // The settings' version is checked too, so the field ends up valid whichever source supplied
    // it.
    if (!is_valid_version(state.version)) state.version = "1.0.0";
    changed = true;
  }

  if (state.ios_build_number == 0) {
    // This file outranks the Xcode project, which is searched only when the trimmed text does not
    // parse as a number.
    const std::string text = project_text_or_empty(folder, "build_number.txt");
    if (const auto n = parse_u32(trim(text))) {
      state.ios_build_number = saturating_increment(*n);
    } else {
      state.ios_build_number =
          next_after(parse_build_settings(find_xcode_project(folder), "CURRENT_PROJECT_VERSION"));
    }
    changed = true;
  }

  if (state.android_version_code == 0) {
    auto candidate = line_value(dioxus(), "version_code");
    // Gradle is asked only when Dioxus.toml has no such line; a value found there decides even if
    // it does not parse.
    if (!candidate) candidate = read_key_value(find_gradle_file(folder), "versionCode");
    state.android_version_code = next_after(candidate);
    changed = true;
  }

  if (state.provisioning_profile.empty() && !settings.provisioning_profile.empty()) {
    const auto profile = read_provisioning_profile(fs::path(settings.provisioning_profile));
    // A profile that does not fit leaves the field empty, so the next call tries again.
    if (profile && profile_matches_bundle(profile->app_id, state.ios_bundle_id)) {
      state.provisioning_profile = settings.provisioning_profile;
      changed = true;
    }
  }
  return changed;
}

}  // namespace mq
