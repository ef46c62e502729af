#include "src/workspace/mod/scan_identity.h"

#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "src/project/project_state.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/mod/key_value_lines.h"
#include "src/workspace/mod/project_reads.h"
#include "src/workspace/mod/scan_lookups.h"
#include "src/workspace/mod/version.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

using Candidate = std::optional<std::string>;

bool is_blank(std::string_view text) { return trim(text).empty(); }

bool usable(const Candidate& c) { return c && !is_blank(*c); }

// The first usable candidate; later ones are not looked at.
Candidate first_usable(std::initializer_list<std::function<Candidate()>> candidates) {
  for (const auto& candidate : candidates) {
    Candidate value = candidate();
    if (usable(value)) return value;
  }
  return std::nullopt;
}

Candidate env_entry(const EnvMap& env, const std::string& key) {
  const auto it = env.find(key);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// The text of the `app_name` string resource, entities left as written.
Candidate strings_xml_app_name(std::string_view xml) {
  const auto name = xml.find("name=\"app_name\"");
  if (name == std::string_view::npos) return std::nullopt;
  const auto gt = xml.find('>', name);
  if (gt == std::string_view::npos) return std::nullopt;
  const auto lt = xml.find('<', gt);
  if (lt == std::string_view::npos) return std::nullopt;
  const std::string_view value = trim(xml.substr(gt + 1, lt - gt - 1));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

struct FolderEntries {
  std::vector<std::string> names;
  bool any_ending_with(std::initializer_list<std::string_view> endings) const {
    for (const auto& n : names) {
      for (auto e : endings) {
        if (ends_with(n, e)) return true;
      }
    }
    return false;
  }
  bool any_named(std::string_view name) const {
    for (const auto& n : names) {
      if (n == name) return true;
    }
    return false;
  }
};

FolderEntries list_entries(const fs::path& folder) {
  FolderEntries entries;
  for (const fs::path& entry : folder_entries(folder)) entries.names.push_back(path_text(entry.filename()));
  return entries;
}

bool is_folder(const fs::path& p) {
  ReadTrail::note(p);
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The folders of "target/dx" that hold a "release" build.
std::vector<std::string> dx_build_folders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& entry : folder_entries(folder / "target" / "dx")) {
    if (is_folder(entry / "release")) names.push_back(path_text(entry.filename()));
  }
  return names;
}

// The Cargo package name, unless a single dx build folder of another name says
// what `dx` actually builds.
Candidate build_name(const std::string& cargo, const std::vector<std::string>& build_folders) {
  const Candidate package = toml_section_value(cargo, "package", "name");
  bool package_among_folders = false;
  for (const auto& f : build_folders) package_among_folders |= package && f == *package;
  if (usable(package) && (build_folders.empty() || package_among_folders)) return package;
  if (build_folders.size() == 1 && !is_blank(build_folders.front())) return build_folders.front();
  if (usable(package)) return package;
  return std::nullopt;
}

// A name read from the project's files is used below "target/dx" only when it is
// one plain path component.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool fill_identity_from_files(ProjectState& state, const fs::path& folder) {
  const bool fresh = is_blank(state.app_name) && is_blank(state.project_slug) &&
                     is_blank(state.ios_bundle_id) && is_blank(state.android_bundle_id);

  // The listing first: within a ProjectReadsOnce it spares looking for the files
  // it shows are not there.
  const FolderEntries entries = list_entries(folder);
  const std::string dioxus = project_text_or_empty(folder, "Dioxus.toml");
  const std::string cargo = project_text_or_empty(folder, "Cargo.toml");
  const std::string ios_script = project_text_or_empty(folder, "build_ios_distribution.sh");
  const std::string android_script = project_text_or_empty(folder, "build_android_release.sh");
  const std::string appfile = project_text_or_empty(folder, "fastlane/Appfile");
  const EnvMap env = project_env(folder);
  const std::string xcode = find_xcode_project(folder);
  const std::string gradle = find_gradle_file(folder);
  const std::string strings_xml =
      project_text_or_empty(folder, "app/src/main/res/values/strings.xml");

  const Candidate build = build_name(cargo, dx_build_folders(folder));
  const bool build_in_path = build && is_plain_component(*build);
  const fs::path release =
      build_in_path ? folder / "target" / "dx" / *build / "release" : fs::path();
  const std::string generated_gradle =
      build_in_path ? project_text_or_empty(release, "android/app/app/build.gradle.kts")
                    : std::string();

  const Candidate dioxus_bundle = first_usable({
      [&] { return toml_section_value(dioxus, "bundle", "identifier"); },
      [&] { return toml_section_value(dioxus, "mobile", "bundle_identifier"); },
  });

  const Candidate app_name = first_usable({
      [&] { return env_line_value(ios_script, "DISPLAY_NAME"); },
      [&] { return toml_section_value(dioxus, "mobile", "title"); },
      [&] { return toml_section_value(dioxus, "bundle", "name"); },
      [&] { return env_line_value(ios_script, "APP_NAME"); },
      [&] { return toml_section_value(dioxus, "application", "name"); },
      [&] { return parse_build_settings(xcode, "INFOPLIST_KEY_CFBundleDisplayName"); },
      [&] { return strings_xml_app_name(strings_xml); },
  });

  const Candidate ios_bundle = first_usable({
      [&] { return env_line_value(ios_script, "BUNDLE_ID"); },
      [&] { return gradle_setting(appfile, "app_identifier"); },
      [&] { return env_entry(env, "APP_IDENTIFIER"); },
      [&] { return dioxus_bundle; },
      [&] { return parse_build_settings(xcode, "PRODUCT_BUNDLE_IDENTIFIER"); },
  });

  const Candidate android_bundle = first_usable({
      [&] { return key_value_line(generated_gradle, "applicationId"); },
      [&] { return env_entry(env, "ANDROID_PACKAGE_NAME"); },
      [&] { return gradle_setting(appfile, "package_name"); },
      [&] { return env_line_value(android_script, "NEW_PACKAGE"); },
      [&] { return toml_section_value(dioxus, "android", "package"); },
      [&] { return dioxus_bundle; },
      [&] { return read_key_value(gradle, "applicationId"); },
      [&] { return read_key_value(gradle, "namespace"); },
  });

  // Only the first version found counts, and only when it is a store version.
  Candidate version = first_usable({
      [&] { return env_line_value(ios_script, "VERSION"); },
      [&] { return toml_section_value(dioxus, "mobile.ios", "version"); },
      [&] { return toml_section_value(dioxus, "android", "version_name"); },
      [&] { return env_line_value(android_script, "V_NAME"); },
      [&] { return parse_build_settings(xcode, "MARKETING_VERSION"); },
      [&] { return read_key_value(gradle, "versionName"); },
  });
  if (version && !is_valid_version(*version)) version.reset();

  const bool ios_sign = (build_in_path && is_folder(release / "ios")) ||
                        entries.any_ending_with({".ipa"}) || !ios_script.empty() ||
                        !xcode.empty() || entries.any_ending_with({".xcworkspace"}) ||
                        entries.any_named("Entitlements.plist");
  const bool android_sign = (build_in_path && is_folder(release / "android")) ||
                            entries.any_ending_with({".aab", ".apk"}) || !android_script.empty() ||
                            !gradle.empty();

  bool changed = false;
  auto fill = [&](std::string& field, const Candidate& value) {
    if (is_blank(field) && value) {
      field = *value;
      changed = true;
    }
  };
  // Values found in the sources follow the same rules as typed ones: one that
  // breaks its rule is left for the user to fill in. A name far longer than a typed
  // one could make the record too large to save, and every load of the project
  // would then fail on the sync's save.
  auto valid = [](const Candidate& value, const std::function<Status(std::string_view)>& rule) {
    return value && rule(*value) ? value : Candidate();
  };
  fill(state.app_name, valid(app_name, check_app_name));
  fill(state.project_slug, valid(build, [](std::string_view text) {
         return check_text_field("The project slug", text);
       }));
  fill(state.ios_bundle_id, valid(ios_bundle, validate_ios_bundle_id));
  fill(state.android_bundle_id, valid(android_bundle, validate_android_package));

  if (fresh && changed) {
    if (ios_sign && !android_sign) state.platform_type = PlatformType::Ios;
    if (android_sign && !ios_sign) state.platform_type = PlatformType::Android;
    if (version && *version != state.version) state.version = *version;
  }
  return changed;
}

// A scan that filled nothing, with what it read: while none of that changes, a
// scan of a project with the same blank fields fills nothing again. (One that
// filled a field is saved, and that field is no longer blank.)
struct FruitlessScan {
  fs::path folder;
  unsigned blank_fields = 0;
  std::vector<fs::path> ambient_folders;
  ReadRecord reads;
};

std::mutex g_fruitless_mutex;
std::vector<FruitlessScan> g_fruitless_scans;

unsigned blank_fields(const ProjectState& state) {
  return (is_blank(state.app_name) ? 1u : 0u) | (is_blank(state.project_slug) ? 2u : 0u) |
         (is_blank(state.ios_bundle_id) ? 4u : 0u) | (is_blank(state.android_bundle_id) ? 8u : 0u);
}

}  // namespace

bool sync_identity_from_files(ProjectState& state, const fs::path& folder) {
  // Only a blank field is ever filled, and the rest follows a filled one: with
  // none blank the files cannot change anything, so none is read.
  const unsigned blank = blank_fields(state);
  if (blank == 0) return false;
  const std::vector<fs::path> ambient = ambient_env_folders();
  {
    std::lock_guard lock(g_fruitless_mutex);
    for (const FruitlessScan& scan : g_fruitless_scans) {
      if (scan.folder == folder && scan.blank_fields == blank && scan.ambient_folders == ambient &&
          scan.reads.unchanged()) {
        return false;
      }
    }
  }
  bool changed = false;
  ReadRecord reads;
  {
    const ReadTrail trail;
    changed = fill_identity_from_files(state, folder);
    reads = trail.record();
  }
  if (changed || !reads.complete()) return changed;
  std::lock_guard lock(g_fruitless_mutex);
  std::erase_if(g_fruitless_scans,
                [&](const FruitlessScan& scan) { return scan.folder == folder; });
  // A server works on a few projects at a time; the oldest scan is dropped first.
  if (g_fruitless_scans.size() >= 8) g_fruitless_scans.erase(g_fruitless_scans.begin());
  g_fruitless_scans.push_back(FruitlessScan{folder, blank, ambient, std::move(reads)});
  return false;
}

}  // namespace mq
