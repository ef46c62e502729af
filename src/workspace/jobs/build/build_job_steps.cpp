/*
 * Turns a build's inputs into decisions and data for `run_build_job`: what happens to the logo,
 * whose script runs, and with which environment. The functions share no state; what links them is
 * the list of pairs. `build_environment` starts it, `add_java_pairs` appends to it, and
 * `android_build_request` or `project_script_command` reads it last. A key may stand in the list
 * more than once and its last pair wins, so the order of these calls decides the values.
 */
#include "src/workspace/jobs/build/build_job_steps.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "platform/tool_path.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/mod/project_paths.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Reads on to the end instead of stopping at the first match. With ANDROID_KEYSTORE_PATH as ""
// from `.env` and then "/k/app.jks" from the settings, the result is "/k/app.jks", the same value
// a script gets from `project_script_command`.
std::optional<std::string> last_pair(const EnvPairs& pairs, std::string_view name) {
  std::optional<std::string> value;
  for (const auto& [k, v] : pairs) {
    if (k == name) value = v;
  }
  return value;
}

}  // namespace

// A project without a logo, or with a destination that does not resolve, leaves `kind` at Skip,
// and `logo_skip_line` stays silent about it. The two refusals below are reported.
LogoPlan plan_logo(const BuildInputs& inputs) {
  LogoPlan plan;
  if (!inputs.logo_path) return plan;
  plan.shown = std::string(trim(inputs.logo_dest));
  const auto dest = resolve_in_project(inputs.project_dir, plan.shown);
  if (!dest) return plan;
  plan.source = *inputs.logo_path;
  plan.dest = *dest;
  // The logo is written over whatever the destination names, so the destination
  // must not reach outside the project.
  if (!check_inside_project(inputs.project_dir, plan.dest)) {
    plan.kind = LogoPlan::Kind::OutsideProject;
    return plan;
  }
  // Taking the error code keeps a failed lookup from throwing: it reads as "not a folder". Only
  // the parent is checked, since the logo file itself need not exist yet.
  std::error_code ec;
  if (plan.dest.has_parent_path() && !fs::is_directory(plan.dest.parent_path(), ec)) {
    plan.kind = LogoPlan::Kind::NotAFolder;
    return plan;
  }
  plan.kind = LogoPlan::Kind::Convert;
  return plan;
}

// Convert gives no line here because its message depends on how the conversion ends, which
// `run_build_job` reports.
std::optional<std::string> logo_skip_line(const LogoPlan& plan) {
  switch (plan.kind) {
    case LogoPlan::Kind::NotAFolder:
      return fmt::format("🖼️  Logo not copied — {} isn't a folder in this project", plan.shown);
    case LogoPlan::Kind::OutsideProject:
      return fmt::format("🖼️  Logo not copied — {} is outside this project folder", plan.shown);
    case LogoPlan::Kind::Skip:
    case LogoPlan::Kind::Convert:
      break;
  }
  return std::nullopt;
}

// Compares with the names written in this run. A build_apk.sh that `write_build_scripts` passed
// over is missing from `created` and so counts as the user's own.
bool is_own_script(const std::optional<fs::path>& found, std::string_view script,
                   const std::vector<std::string>& created) {
  if (!found) return false;
  const fs::path ext = found->extension();
  // Only .sh files are ever written, so a build_apk.cmd is the user's own even when build_apk.sh
  // was created in the same run.
  if (ext.empty() || ext == ".sh") {
    for (const std::string& name : created) {
      if (name == script) return false;
    }
  }
  return true;
}

std::string own_script_line(const fs::path& found) {
  return fmt::format(
      "📌 Using your own {} as it is — Marquelind only rewrites scripts it wrote. The App, Version "
      "and Accounts steps reach it through the environment.",
      path_text(found.filename()));
}

BuildEnvironment build_environment(const BuildInputs& in, const EnvMap& env_map,
                                   const AndroidSigning& signing,
                                   const std::optional<std::string>& process_java_home) {
  BuildEnvironment env;
  for (const auto& [key, value] : env_map) env.pairs.emplace_back(key, value);
  auto add_unless_set = [&](std::string_view key, const std::string& value) {
    // The key alone decides: a `.env` line with an empty VERSION still keeps the project's version
    // out. Signing keys follow a different rule below.
    if (env_map.count(std::string(key)) == 0) env.pairs.emplace_back(std::string(key), value);
  };
  const std::pair<std::string_view, std::string> values[] = {
      {"MARQUELIND", "1"},
      {"APP_NAME", in.app_name},
      {"PROJECT_SLUG", in.project_slug},
      {"VERSION", in.version},
      {"BUILD_NUMBER", std::to_string(in.ios_build_number)},
      {"VERSION_CODE", std::to_string(in.android_version_code)},
      {"IOS_BUNDLE_ID", in.ios_bundle_id},
      {"ANDROID_PACKAGE_NAME", in.android_package},
      {"SIGNING_IDENTITY", in.signing_identity},
      {"PROVISIONING_PROFILE", in.provisioning_profile},
  };
  for (const auto& [key, value] : values) {
    // A blank value is left out, so a script sees the variable as unset rather than empty. The
    // numbers are never blank: a build number of 0 is passed as "0".
    if (!trim(value).empty()) add_unless_set(key, value);
  }
  // A signing key that `.env` leaves empty counts as unset, as `android_signing` reads
  // it: the value found elsewhere (the settings, the keyring) is added after the empty
  // pair and wins, so the build gets what the blocker checked.
  auto add_signing = [&](std::string_view key, const std::string& value) {
    const auto it = env_map.find(std::string(key));
    if (it == env_map.end() || it->second.empty()) env.pairs.emplace_back(std::string(key), value);
  };
  if (signing.keystore_path) add_signing("ANDROID_KEYSTORE_PATH", path_text(*signing.keystore_path));
  add_signing("ANDROID_KEY_ALIAS", signing.key_alias);
  if (signing.keystore_password) add_signing("ANDROID_KEYSTORE_PASSWORD", *signing.keystore_password);

  // A JAVA_HOME in `.env` is taken even when empty; the process's own value counts only when the
  // key is absent.
  if (auto it = env_map.find("JAVA_HOME"); it != env_map.end()) {
    env.java_home_hint = it->second;
  } else {
    env.java_home_hint = process_java_home;
  }
  return env;
}

std::vector<std::string> java_report_log_lines(const JavaReport& report) {
  std::vector<std::string> lines;
  for (const std::string& note : report.notes) lines.push_back(fmt::format("⚠️  {}", note));
  if (report.install) {
    lines.push_back(fmt::format("☕ Java {} ({}) · {}", report.install->version, report.install->source,
                                path_text(report.install->home)));
  }
  return lines;
}

std::string base_path_value(const EnvMap& env_map) {
  if (auto it = env_map.find("PATH"); it != env_map.end()) return it->second;
  return platform::tool_path();
}

// Must run after `build_environment`: the pairs go at the end, where they override a JAVA_HOME or
// PATH from `.env`. Home /opt/jdk and base path /usr/bin give PATH=/opt/jdk/bin:/usr/bin. Without
// an install, nothing changes.
void add_java_pairs(EnvPairs& pairs, const JavaReport& report, const std::string& base_path) {
  if (!report.install) return;
  const std::string home = path_text(report.install->home);
  const std::string bin = path_text(report.install->home / "bin");
  pairs.emplace_back("JAVA_HOME", home);
  // A folder whose name holds the list separator cannot stand in a PATH list.
  if (bin.find(':') != std::string::npos) {
    pairs.emplace_back("PATH", base_path);
  } else {
    std::string path = bin;
    // An empty base path gets no separator, because an empty PATH entry means the current folder.
    if (!base_path.empty()) path.append(":").append(base_path);
    pairs.emplace_back("PATH", std::move(path));
  }
}

bool uses_builtin_android_build(std::string_view script, bool is_dioxus, bool own_script) {
  return (script == "build_apk.sh" || script == "build_android_release.sh") && is_dioxus && !own_script;
}

AndroidBuildRequest android_build_request(const BuildInputs& in, const EnvPairs& pairs, bool debug_apk) {
  AndroidBuildRequest r;
  r.project_dir = in.project_dir;
  r.app_name = in.app_name;
  r.project_slug = in.project_slug;
  r.android_package = in.android_package;
  r.version = in.version;
  r.android_version_code = in.android_version_code;
  // No shell reads this value, so a leading "~" has to be expanded here. Without a pair the
  // request keeps its default path.
  if (auto path = last_pair(pairs, "ANDROID_KEYSTORE_PATH")) r.keystore_path = platform::expand_home(*path);
  r.key_alias = last_pair(pairs, "ANDROID_KEY_ALIAS").value_or("");
  r.env = pairs;
  r.debug_apk = debug_apk;
  return r;
}

std::optional<fs::path> find_git_bash() {
  return platform::find_program("bash", platform::tool_path());
}

// The checks run from the general to the particular, so a missing iOS script is reported as
// missing before the platform is mentioned.
Result<platform::ProcessSpec> project_script_command(const BuildInputs& in, std::string_view script,
                                                     const std::optional<fs::path>& found, bool is_dioxus,
                                                     const EnvPairs& pairs) {
  // The messages build other file names from the stem: "build_apk.sh" gives "build_apk", hence
  // build_apk.cmd and build_apk.ps1.
  std::string_view stem = script;
  if (ends_with(stem, ".sh")) stem.remove_suffix(3);
  if (!found) {
    if (is_dioxus) return make_error(fmt::format("{} not found in project directory", script));
    return make_error(fmt::format(
        "{0} is not in the project folder. Marquelind's own build scripts build Dioxus projects, so it "
        "writes none into this one — put your own {1}.sh (or {1}.cmd, or {1}.ps1) there and it runs as "
        "it is, or build the app yourself and copy the .ipa or .aab into the project folder.",
        script, stem));
  }
  if (script.find("ios") != std::string_view::npos) return make_error("iOS builds need a Mac with Xcode.");

  const std::string display = path_text(found->filename());
  const std::string full = path_text(*found);
  const std::string ext = found->extension().string();
  platform::ProcessSpec spec;
  if (ext == ".cmd" || ext == ".bat") {
    spec.argv = {"cmd", "/C", full};
  } else if (ext == ".ps1") {
    // Bypass lets an unsigned script run whatever the machine's policy. The script path must come
    // straight after -File, as PowerShell hands everything behind it to the script.
    spec.argv = {"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", full};
  } else {
    const auto bash = find_git_bash();
    if (!bash) {
      return make_error(fmt::format(
          "{0} needs bash and this computer has none on PATH. Install it with the system's package "
          "manager (sudo apt install bash), put a {1}.cmd or {1}.ps1 next to it, or delete the "
          "script to let Marquelind build Android itself.",
          display, stem));
    }
    spec.argv = {bash->string(), full};
  }
  spec.cwd = in.project_dir;
  // Set before the pairs, so a CI value in `.env` replaces it. The loop assigns by key, which
  // makes the last of several equal keys win.
  spec.env.insert_or_assign("CI", std::string("1"));
  for (const auto& [key, value] : pairs) spec.env[key] = value;
  return spec;
}

}  // namespace mq
