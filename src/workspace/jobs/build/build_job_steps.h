// The parts of a build job that decide rather than wait: where the logo goes, which
// script runs and whether it is the user's own, the environment the build's
// programs get, and how the project's own script is started. See build_job.h for
// the job that strings them together.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "src/core/result.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/android_build/android_build_steps.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/jobs/build/build_inputs.h"

namespace mq {

// What the build does with the project's logo.
struct LogoPlan {
  enum class Kind { Skip, NotAFolder, OutsideProject, Convert };
  Kind kind = Kind::Skip;
  std::filesystem::path source;
  std::filesystem::path dest;
  std::string shown;  // the destination as the project states it (trimmed)
};

// Convert when the project names a logo and a destination inside its folder whose
// parent folder exists.
LogoPlan plan_logo(const BuildInputs& inputs);

// The log line for a logo that is not copied, or nothing.
std::optional<std::string> logo_skip_line(const LogoPlan& plan);

// The found script, when it is the user's own rather than one this run wrote.
bool is_own_script(const std::optional<std::filesystem::path>& found, std::string_view script,
                   const std::vector<std::string>& created);
std::string own_script_line(const std::filesystem::path& found);

// The environment of the build's programs: the project's .env pairs first, then the
// project's values and the signing values for keys the .env files leave out.
struct BuildEnvironment {
  EnvPairs pairs;
  std::optional<std::string> java_home_hint;  // .env's JAVA_HOME, else the process's
};
BuildEnvironment build_environment(const BuildInputs& inputs, const EnvMap& env_map,
                                   const AndroidSigning& signing,
                                   const std::optional<std::string>& process_java_home);

// The log lines of a Java report and the JAVA_HOME and PATH pairs of its JDK, put in
// front of `base_path` (the .env's PATH, else the tool PATH).
std::vector<std::string> java_report_log_lines(const JavaReport& report);
void add_java_pairs(EnvPairs& pairs, const JavaReport& report, const std::string& base_path);

// The PATH the Java pair builds on.
std::string base_path_value(const EnvMap& env_map);

// Whether the built-in Android build runs instead of a script.
bool uses_builtin_android_build(std::string_view script, bool is_dioxus, bool own_script);

// The arguments of the built-in build from the job's values.
AndroidBuildRequest android_build_request(const BuildInputs& inputs, const EnvPairs& pairs,
                                          bool debug_apk);

// The bash that runs .sh scripts: `bash` on the tool PATH.
std::optional<std::filesystem::path> find_git_bash();

// The command for the project's own script (run from the project folder with CI=1
// and the build's pairs over this process's environment), or why it cannot run.
Result<platform::ProcessSpec> project_script_command(const BuildInputs& inputs, std::string_view script,
                                                     const std::optional<std::filesystem::path>& found,
                                                     bool is_dioxus, const EnvPairs& pairs);

}  // namespace mq
