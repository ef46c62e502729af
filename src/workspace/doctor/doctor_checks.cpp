/*
 * Diagnoses whether a machine and a project are ready for a build, as a list of pass or fail rows,
 * some carrying a fix to offer. The diagnosis gathers facts first, from the dx and rustup
 * commands, the project's Cargo.lock, Dioxus.toml and Gradle files, and the Android SDK folders,
 * then turns each fact into a row. Android rows are added just for platforms that involve Android.
 * Rows that concern Dioxus are built for other projects too and filtered out by label at the end.
 * Missing files, folders and tools mostly become empty values, so one absent piece doesn't stop
 * the remaining rows.
 */
#include "src/workspace/doctor/doctor_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/android_build/tool_lookup.h"
#include "src/workspace/java/gradle_java.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/mod/project_scripts.h"

namespace mq {

namespace {

constexpr std::string_view kTools = "Tools";
constexpr std::string_view kAndroid = "Android";
// The four row labels below also serve as keys: diagnose_environment removes rows by comparing
// against them, so a row must be built from the constant, not from a retyped string.
constexpr std::string_view kDxLabel = "Dioxus CLI (dx)";
constexpr std::string_view kDxMatchLabel = "dx matches the project";
constexpr std::string_view kTomlLabel = "Dioxus.toml";
constexpr std::string_view kRustTargetsLabel = "Rust Android targets";
constexpr std::string_view kSeparator = " \u00b7 ";
constexpr std::string_view kInstallDx = "install it with: cargo install dioxus-cli --locked";

// Walks the trimmed lines of a TOML text, calling `on_android(key, value)` for each
// "key = value" line of the [android] section (comments and lines without "=" are
// passed over). Stops when the callback returns false.
template <typename OnLine>
void walk_android_section(std::string_view toml, OnLine on_android) {
  bool in_android = false;
  for (std::string_view raw : split_lines(toml)) {
    std::string_view line = trim(raw);
    if (starts_with(line, "[")) {
      // The header must match exactly, so a subtable such as [android.signing] ends the section
      // and its keys aren't reported as [android] keys.
      in_android = line == "[android]";
      continue;
    }
    if (!in_android || starts_with(line, "#")) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!on_android(trim(line.substr(0, eq)), trim(line.substr(eq + 1)))) return;
  }
}

// Copies each line into its own string, because the views from split_lines point into `text`, and
// the caller's captured output is gone before the lines are used.
std::vector<std::string> split_output_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text)) lines.emplace_back(line);
  return lines;
}

// A missing or foreign dx fails under the dx label; a real Dioxus CLI gets the match label
// instead, so the list holds one dx row, not two.
DoctorCheck dx_row(const DxVersion& dx, const std::optional<std::string>& project_dioxus) {
  if (std::holds_alternative<DxNotFound>(dx)) {
    return {kTools, kDxLabel, false, fmt::format("dx not found — {}", kInstallDx), std::nullopt};
  }
  if (const auto* other = std::get_if<DxOtherTool>(&dx)) {
    return {kTools, kDxLabel, false,
            fmt::format("the dx found is {}'s, not the Dioxus CLI — {}", other->first_word, kInstallDx),
            std::nullopt};
  }
  // The other alternatives have returned above. One added to DxVersion needs its own branch before
  // this line, or std::get throws.
  const std::string& v = std::get<DioxusCli>(dx).version;
  // Without a dioxus version from Cargo.lock there is nothing to compare, so the row passes and
  // shows the dx version alone.
  if (!project_dioxus) return {kTools, kDxMatchLabel, true, fmt::format("dx {}", v), std::nullopt};
  if (v == *project_dioxus) {
    return {kTools, kDxMatchLabel, true, fmt::format("dx {}{}dioxus {}", v, kSeparator, *project_dioxus),
            std::nullopt};
  }
  // The fix carries the version of dx, not the project's: with dx 0.7.3 and a project on 0.7.1 it
  // holds 0.7.3.
  return {kTools, kDxMatchLabel, false,
          fmt::format("dx is {}, the project uses dioxus {} — dx refuses to bundle a different version", v,
                      *project_dioxus),
          DoctorFix{UseDioxusVersion{v}}};
}

// The error_code overload makes an unreadable or absent path count as false instead of throwing.
bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// For API 36 both "android-36" and "android-36.1" match. The dot in the second form keeps
// "android-360" from matching.
bool has_platform(const std::vector<std::string>& platforms, std::uint32_t api) {
  const std::string exact = fmt::format("android-{}", api);
  const std::string dotted = exact + ".";
  return std::any_of(platforms.begin(), platforms.end(),
                     [&](const std::string& name) { return name == exact || starts_with(name, dotted); });
}

std::string join_names(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// The JAVA_HOME a build of the project would see: the project's .env files when
// they name it (even empty), else the process environment.
std::optional<std::string> java_home_hint(const std::filesystem::path& project) {
  const EnvMap env = load_env_files({project / ".env", project / "fastlane" / ".env"});
  if (auto it = env.find("JAVA_HOME"); it != env.end()) return it->second;
  return env_text("JAVA_HOME");
}

// Judges the Java that java_report settles on for this project against the project's Gradle
// version. The row fails when there is no install, or when java_fit_note still has an objection to
// the one reported.
DoctorCheck java_row(const std::filesystem::path& project) {
  const GradleVersion gradle = gradle_version_of_project(project);
  const JavaReport report = java_report(project, java_home_hint(project));
  const std::uint32_t recommended = recommended_java(gradle.major, gradle.minor);

  std::optional<std::string> problem;
  if (!report.install) {
    problem = fmt::format("No Java found — install Java {} in the Java card below (Android Studio also ships one)",
                          recommended);
  } else if (auto note = java_fit_note(*report.install, gradle.major, gradle.minor)) {
    problem = fmt::format("{}, and no installed Java fits — install Java {} in the Java card below", *note,
                          recommended);
  }

  // A passing row can carry a fix too: when the chosen Java doesn't fit this Gradle but the report
  // found another that does, the fix offers that one's major version.
  std::optional<DoctorFix> fix;
  if (const auto chosen = chosen_java();
      chosen && java_fit_note(*chosen, gradle.major, gradle.minor) && report.install && !problem) {
    fix = UseJava{"", report.install->major};
  }

  // A problem takes precedence, then the report's notes, and the plain "works with Gradle" text is
  // used when there is neither.
  std::string detail;
  if (problem) {
    detail = *problem;
  } else if (!report.notes.empty()) {
    detail = fmt::format("{}", fmt::join(report.notes, kSeparator));
  } else {
    detail = fmt::format("Java {}{}{}{}works with Gradle {}.{}", report.install->version, kSeparator,
                         report.install->source, kSeparator, gradle.major, gradle.minor);
  }
  return {kAndroid, "Java", !problem, std::move(detail), std::move(fix)};
}

}  // namespace

// Runs a copy of the command with both streams captured and returns stdout followed by stderr. A
// command that can't start and one that exits with a failure both give nothing, so callers can't
// tell the two apart.
std::optional<std::string> capture_output(const platform::ProcessSpec& command) {
  platform::ProcessSpec spec = command;
  spec.capture_output = true;
  spec.discard_stderr = false;
  auto ran = platform::run_process(spec);
  if (!ran || !ran->status.success()) return std::nullopt;
  return utf8_lossy(ran->out) + utf8_lossy(ran->err);
}

std::vector<std::string> android_toml_issues(std::string_view toml) {
  std::vector<std::string> issues;
  std::optional<std::uint32_t> target_sdk;
  walk_android_section(toml, [&](std::string_view key, std::string_view value) {
    if (key == "permissions" && starts_with(value, "[")) {
      issues.emplace_back("permissions = [...] is rejected by dx 0.7.10 (INTERNET is added anyway)");
    } else if (key == "min_sdk_version") {
      issues.emplace_back("min_sdk_version is ignored by dx 0.7 — it's min_sdk");
    } else if (key == "target_sdk_version") {
      issues.emplace_back("target_sdk_version is ignored by dx 0.7 — it's target_sdk");
    } else if (key == "target_sdk") {
      // Judged after the walk, so its issue comes last whatever the key's place in the file. A
      // value that doesn't parse leaves this empty and raises no issue.
      target_sdk = parse_u32(value);
    }
    return true;
  });
  if (target_sdk && *target_sdk < kDefaultTargetApi) {
    issues.push_back(fmt::format("target_sdk = {} — Google Play requires 36 for updates", *target_sdk));
  }
  return issues;
}

std::uint32_t target_api_level(const std::filesystem::path& project, bool dioxus) {
  if (dioxus) {
    std::optional<std::uint32_t> level;
    walk_android_section(read_text_or_empty(project / "Dioxus.toml"),
                         [&](std::string_view key, std::string_view value) {
                           if (key == "target_sdk") level = parse_u32(value);
                           // Stops at the first target_sdk that parses; a value that doesn't lets
                           // the walk go on to a later one.
                           return !level;
                         });
    return level.value_or(kDefaultTargetApi);
  }
  // The first readable file decides, app module before project root. If it has no targetSdk line,
  // the default is returned and the later files aren't consulted.
  for (const char* name : {"app/build.gradle.kts", "app/build.gradle", "build.gradle.kts", "build.gradle"}) {
    const std::optional<std::string> text = read_utf8_file(project / name);
    if (!text) continue;
    for (std::string_view line : split_lines(*text)) {
      // The prefix also covers targetSdkVersion. "targetSdkVersion 34" gives 34, while a line
      // naming a variable without digits falls back to the default.
      if (!starts_with(trim_start(line), "targetSdk")) continue;
      return parse_u32(first_digit_run(line)).value_or(kDefaultTargetApi);
    }
    return kDefaultTargetApi;
  }
  return kDefaultTargetApi;
}

// Names come in directory order, unsorted. An absent folder gives an empty list, which the
// diagnosis reads as "not installed".
std::vector<std::string> dir_entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Dot entries are skipped so that a stray hidden file such as .DS_Store doesn't pass for an
    // installed NDK or build tools version.
    if (!is_valid_utf8(name) || starts_with(name, ".")) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// "targetSdk = 36" gives "36". Without digits both iterators end at text.end() and the result is
// an empty view. The view points into `text`, which must outlive it.
std::string_view first_digit_run(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto start = std::find_if(text.begin(), text.end(), is_digit);
  const auto stop = std::find_if_not(start, text.end(), is_digit);
  return text.substr(static_cast<std::size_t>(start - text.begin()), static_cast<std::size_t>(stop - start));
}

std::uint32_t recommended_java(std::uint32_t gradle_major, std::uint32_t gradle_minor) {
  // Only two answers are possible: a Gradle that runs up to Java 24 gets 21, one that stops at 19
  // gets 17.
  return highest_java_for(gradle_major, gradle_minor) >= 21 ? 21 : 17;
}

std::vector<DoctorCheck> diagnose_environment(const std::filesystem::path& project, PlatformType platform) {
  const bool dioxus = is_dioxus_project(project);

  std::vector<std::string> installed_targets;
  // Other projects keep this value, since dx isn't run for them; the failing row it produces is
  // removed at the end.
  DxVersion dx = DxNotFound{};
  if (dioxus) {
    if (auto listed = capture_output({.argv = {"rustup", "target", "list", "--installed"}})) {
      installed_targets = split_output_lines(*listed);
    }
    dx = parse_dx_version(capture_output({.argv = {find_dx().string(), "--version"}}));
  }
  std::optional<std::string> project_dioxus;
  if (auto lock = read_utf8_file(project / "Cargo.lock")) project_dioxus = dioxus_version_in_lock(*lock);

  std::vector<DoctorCheck> rows;
  rows.push_back(dx_row(dx, project_dioxus));

  if (involves_android(platform)) {
    const std::vector<std::string> toml_issues = android_toml_issues(read_text_or_empty(project / "Dioxus.toml"));
    if (toml_issues.empty()) {
      rows.push_back({kAndroid, kTomlLabel, true, "[android] settings fine for dx 0.7", std::nullopt});
    } else {
      rows.push_back({kAndroid, kTomlLabel, false, fmt::format("{}", fmt::join(toml_issues, kSeparator)), DoctorFix{FixDioxusToml{}}});
    }

    const std::filesystem::path sdk = find_android_sdk();
    const std::string sdk_text = path_text(sdk);
    const std::uint32_t api = target_api_level(project, dioxus);
    // If the SDK folder doesn't exist these three lists are empty, so the NDK, platform and build
    // tools rows fail along with the SDK row.
    const std::vector<std::string> ndks = dir_entry_names(sdk / "ndk");
    const std::vector<std::string> platforms = dir_entry_names(sdk / "platforms");
    const std::vector<std::string> build_tools = dir_entry_names(sdk / "build-tools");
    DoctorCheck java = java_row(project);

    std::vector<std::string_view> missing;
    // If rustup couldn't be run, installed_targets is empty and every target counts as missing.
    for (std::string_view target : kRustAndroidTargets) {
      if (std::find(installed_targets.begin(), installed_targets.end(), target) == installed_targets.end()) {
        missing.push_back(target);
      }
    }

    const DoctorFix studio = OpenAndroidStudio{};
    if (is_folder(sdk)) {
      rows.push_back({kAndroid, "Android SDK", true, sdk_text, std::nullopt});
    } else {
      rows.push_back({kAndroid, "Android SDK", false,
                      fmt::format("Not found at {} — install Android Studio", sdk_text), studio});
    }
    if (!ndks.empty()) {
      rows.push_back({kAndroid, "NDK", true, join_names(ndks), std::nullopt});
    } else {
      rows.push_back({kAndroid, "NDK", false, "Missing — SDK Manager → SDK Tools → NDK (Side by side)", studio});
    }
    if (has_platform(platforms, api)) {
      rows.push_back({kAndroid, "Target platform", true, fmt::format("Android API {} installed", api),
                      std::nullopt});
    } else {
      rows.push_back({kAndroid, "Target platform", false,
                      fmt::format("API {} missing — SDK Manager → SDK Platforms", api), studio});
    }
    if (!build_tools.empty()) {
      rows.push_back({kAndroid, "Build tools", true, join_names(build_tools), std::nullopt});
    } else {
      rows.push_back({kAndroid, "Build tools", false, "Missing — SDK Manager → SDK Tools", studio});
    }
    rows.push_back(std::move(java));
    if (missing.empty()) {
      rows.push_back({kAndroid, kRustTargetsLabel, true, "Installed", std::nullopt});
    } else {
      // The names are copied for the message before the next statement moves `missing` into the
      // fix.
      std::vector<std::string> names(missing.begin(), missing.end());
      rows.push_back({kAndroid, kRustTargetsLabel, false, "Missing: " + join_names(names),
                      DoctorFix{AddRustTargets{std::move(missing)}}});
    }
  }

  if (!dioxus) {
    std::erase_if(rows, [](const DoctorCheck& row) {
      return row.label == kDxLabel || row.label == kDxMatchLabel || row.label == kTomlLabel ||
             row.label == kRustTargetsLabel;
    });
  }
  return rows;
}

}  // namespace mq
