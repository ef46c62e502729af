// The doctor's scan: whether this machine can build the open project (the Dioxus
// CLI and its version, the [android] section of Dioxus.toml, the Android SDK, a
// Java for the project's Gradle, the Rust Android targets), as a list of rows, each
// possibly carrying the fix its button runs. The scan blocks: run it on the pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "src/project/project_state.h"

namespace mq {

// The Rust targets an Android build compiles for, in the order they are reported.
inline constexpr std::string_view kRustAndroidTargets[] = {
    "aarch64-linux-android", "armv7-linux-androideabi", "x86_64-linux-android", "i686-linux-android"};

// The target API level assumed when the project states none that can be read.
inline constexpr std::uint32_t kDefaultTargetApi = 36;

// What a row's fix button does.
struct AddRustTargets {
  std::vector<std::string_view> targets;
  friend bool operator==(const AddRustTargets&, const AddRustTargets&) = default;
};
struct UseDioxusVersion {
  std::string version;
  friend bool operator==(const UseDioxusVersion&, const UseDioxusVersion&) = default;
};
struct OpenAndroidStudio {
  friend bool operator==(const OpenAndroidStudio&, const OpenAndroidStudio&) = default;
};
struct FixDioxusToml {
  friend bool operator==(const FixDioxusToml&, const FixDioxusToml&) = default;
};
struct UseJava {
  std::string home;  // empty: the automatic choice
  std::uint32_t major = 0;
  friend bool operator==(const UseJava&, const UseJava&) = default;
};
using DoctorFix = std::variant<AddRustTargets, UseDioxusVersion, OpenAndroidStudio, FixDioxusToml, UseJava>;

// One row of the doctor.
struct DoctorCheck {
  std::string_view group;  // "Tools" or "Android"
  std::string_view label;
  bool ok = false;
  std::string detail;
  std::optional<DoctorFix> fix;
  friend bool operator==(const DoctorCheck&, const DoctorCheck&) = default;
};

// The rows for the project folder and its platforms, in display order. Never fails:
// what cannot be run or read yields the row that says so.
std::vector<DoctorCheck> diagnose_environment(const std::filesystem::path& project, PlatformType platform);

// The command's standard output followed by its standard error (invalid UTF-8
// replaced); nothing when it cannot be started or exits with another code than 0.
std::optional<std::string> capture_output(const platform::ProcessSpec& command);

// What the [android] section of a Dioxus.toml text holds that dx 0.7 rejects or
// ignores, in the order of its lines.
std::vector<std::string> android_toml_issues(std::string_view toml);

// The target API level the project states (Dioxus.toml for a Dioxus project, else
// the Gradle files), or 36.
std::uint32_t target_api_level(const std::filesystem::path& project, bool dioxus);

// The names of a folder's entries in listing order, without those beginning with
// "." and those that cannot be read; empty for a folder that cannot be listed.
std::vector<std::string> dir_entry_names(const std::filesystem::path& folder);

// The first run of ASCII digits in the text (empty when there is none).
std::string_view first_digit_run(std::string_view text);

// The Java to install for a Gradle version: 21 from Gradle 8.5 on, else 17.
std::uint32_t recommended_java(std::uint32_t gradle_major, std::uint32_t gradle_minor);

}  // namespace mq
