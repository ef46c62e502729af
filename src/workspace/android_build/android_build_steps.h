// The built-in Android build of a Dioxus project, step by step: checks of the SDK,
// NDK, `dx` and the upload key; `dx` generating a fresh Gradle project; the repair
// of that project; Gradle; and the result left in the project folder. The two long
// runs (`dx` and Gradle) stream through the job's runner; the steps here run on the
// job's own thread. See android_build.h for the whole build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "src/core/result.h"
#include "src/workspace/android_build/project_repair.h"
#include "src/workspace/runner/job_log.h"

namespace mq {

// What one built-in Android build is asked to make.
struct AndroidBuildRequest {
  std::filesystem::path project_dir;
  std::string app_name;          // becomes the manifest label
  std::string project_slug;      // names dx's output folder and the built file
  std::string android_package;   // the application id
  std::string version;           // the version name
  std::uint32_t android_version_code = 0;
  std::optional<std::filesystem::path> keystore_path;  // the upload keystore (release)
  std::string key_alias;
  EnvPairs env;                  // the build's environment for child programs
  bool debug_apk = false;        // true: debug APK; false: signed release bundle
};

// The folders and files of one build, worked out by the checks.
struct AndroidBuildPlan {
  AndroidBuildRequest request;
  std::filesystem::path sdk;
  std::filesystem::path ndk;
  std::filesystem::path output_dir;  // target/dx/<slug>/release/android
  std::filesystem::path gradle_dir;  // its "app" folder, the Gradle project
};

// The module build file, resources and sources of the generated project.
std::filesystem::path module_build_file(const AndroidBuildPlan& plan);
// The file the build leaves in the project folder: <slug>_release.aab or
// <slug>-debug.apk.
std::filesystem::path android_build_result(const AndroidBuildPlan& plan);

// Checks the slug, the Android package, the SDK and NDK, `dx` and its version against the project's Dioxus
// version, and for a release the upload key. Logs the build's first lines.
Result<AndroidBuildPlan> check_android_build(AndroidBuildRequest request, const JobLog& log);

// Deletes the previous Android output folder (a failure to delete is ignored).
// Fails, deleting nothing, when the folder, links resolved, leads outside the
// project: "{path} leads outside the project folder ({target}); nothing was written".
Status clean_android_output(const AndroidBuildPlan& plan, const JobLog& log);

// `dx bundle` (release) or `dx build` (debug) with the SDK environment; the name the
// runner gives it; and the line logged before it. The debug build's environment
// holds no signing password.
platform::ProcessSpec dx_command(const AndroidBuildPlan& plan);
std::string_view dx_run_name(const AndroidBuildPlan& plan);
std::string dx_log_line(const AndroidBuildPlan& plan);
// The line logged when `dx` failed: the build goes on, the repair decides.
std::string dx_failure_line(std::string_view failure);

// Repairs the generated project: icons, package, versions, signing, label. Every
// file it deletes or writes is checked to stay inside the project before the first
// one is touched.
Status repair_android_project(const AndroidBuildPlan& plan, const JobLog& log);

// The Gradle wrapper run ("bundleRelease", or "clean assembleDebug", without the
// signing passwords) and its line.
platform::ProcessSpec gradle_command(const AndroidBuildPlan& plan);
std::string gradle_log_line(const AndroidBuildPlan& plan);

// Takes Gradle's output into the project folder: the release bundle after its
// signature verifies, or the newest debug APK, re-signed with the debug key when
// that is possible. Shows the result in the file manager. The file left in the
// project and the signing's scratch copy must stay inside the project.
Result<std::filesystem::path> finish_android_build(const AndroidBuildPlan& plan, const JobLog& log);

// Aligns an APK and signs it with the Android SDK's debug keystore into `dest`;
// false when the build tools or the debug keystore are missing or a tool failed.
bool sign_debug_apk(const std::filesystem::path& apk, const std::filesystem::path& sdk,
                    const std::filesystem::path& dest, const JobLog& log);

// Opens the folder holding the file in the desktop's file manager (xdg-open,
// detached, without waiting); failures are ignored.
void reveal_in_explorer(const std::filesystem::path& file);

}  // namespace mq
