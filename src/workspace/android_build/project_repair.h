// Repairs of the Android project that `dx` generates, made before Gradle runs:
// package and app name in the sources and manifests, the project's own launcher
// icons, and the command that runs `dx` or the Gradle wrapper with the SDK and NDK.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "src/core/result.h"

namespace mq {

// The build's environment for child programs: (name, value) pairs in order, a later
// pair of the same name winning.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// One file the repair writes, with its new text.
struct FileEdit {
  std::filesystem::path path;
  std::string text;
};

// The app name as the manifest's android:label value holds it (XML-escaped), or
// why it cannot hold it ("The app name cannot go into AndroidManifest.xml: …").
Result<std::string> manifest_label_text(std::string_view app_name);

// What patch_android_sources writes: in every Kotlin source and AndroidManifest.xml
// under `sources`, the default package replaced by the Android package, and in the
// manifests the label "@string/app_name" replaced by the app name (when not empty,
// XML-escaped). Only changed files are listed. Fails with the system's text of the
// first read failure, and before reading anything when the app name holds a
// control character XML cannot hold.
Result<std::vector<FileEdit>> android_source_edits(const std::filesystem::path& sources,
                                                   std::string_view default_package,
                                                   std::string_view android_package,
                                                   std::string_view app_name);

// Writes the edits after checking that every one of them stays inside `project_dir`
// with its links resolved: one that leads out fails with check_inside_project's
// text before any file is written.
Status write_edits_in_project(const std::filesystem::path& project_dir,
                              const std::vector<FileEdit>& edits);

// android_source_edits written by write_edits_in_project.
Status patch_android_sources(const std::filesystem::path& project_dir,
                             const std::filesystem::path& sources, std::string_view default_package,
                             std::string_view android_package, std::string_view app_name);

// The project's own launcher icons taking the place of the generated ones.
struct IconReplacement {
  std::vector<std::filesystem::path> removed;  // generated webp icons, adaptive-icon files
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copied;  // from, to
};

// When the project has manual_assets/android_icons and `res` exists: the generated
// launcher webp icons and the adaptive-icon files to delete, and every file of the
// icons' mipmap-* folders with its place in `res`. Nothing when there is nothing to do.
Result<std::optional<IconReplacement>> plan_manual_icons(const std::filesystem::path& project_dir,
                                                         const std::filesystem::path& res);

// Every path the replacement deletes or writes.
std::vector<std::filesystem::path> touched_paths(const IconReplacement& icons);

// Deletes and copies as planned; stops at the first failed copy with the system's text.
Status apply_icon_replacement(const IconReplacement& icons);

// Plans the icons, checks every path they touch stays inside `project_dir`, and
// applies them. Gives the message to log, or nothing when there was nothing to do.
Result<std::optional<std::string>> apply_manual_icons(const std::filesystem::path& project_dir,
                                                      const std::filesystem::path& res);

// The message logged after the project's icons were put in place.
inline constexpr std::string_view kManualIconsMessage = "Icons replaced with manual_assets/android_icons";

// A command (not started) for `program` in `cwd` with CI=1, then the build's pairs,
// then ANDROID_HOME, ANDROID_SDK_ROOT (the SDK) and ANDROID_NDK_HOME (the NDK), so
// no pair can change those three.
platform::ProcessSpec android_command(const std::filesystem::path& program,
                                      const std::filesystem::path& cwd, const EnvPairs& env,
                                      const std::filesystem::path& sdk,
                                      const std::filesystem::path& ndk);

}  // namespace mq
