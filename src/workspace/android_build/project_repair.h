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

// In every Kotlin source and AndroidManifest.xml under `sources`: the default
// package replaced by the Android package, and in the manifests the label
// "@string/app_name" replaced by the app name (when not empty). Only changed files
// are written. Fails with the system's text of the first read or write failure.
Status patch_android_sources(const std::filesystem::path& sources, std::string_view default_package,
                             std::string_view android_package, std::string_view app_name);

// When the project has manual_assets/android_icons and `res` exists: deletes the
// generated launcher webp icons and the adaptive-icon files, then merges every
// mipmap-* folder of the project's icons into `res`. Gives the message to log, or
// nothing when there was nothing to do.
Result<std::optional<std::string>> apply_manual_icons(const std::filesystem::path& project_dir,
                                                      const std::filesystem::path& res);

// A command (not started) for `program` in `cwd` with CI=1, then the build's pairs,
// then ANDROID_HOME, ANDROID_SDK_ROOT (the SDK) and ANDROID_NDK_HOME (the NDK), so
// no pair can change those three.
platform::ProcessSpec android_command(const std::filesystem::path& program,
                                      const std::filesystem::path& cwd, const EnvPairs& env,
                                      const std::filesystem::path& sdk,
                                      const std::filesystem::path& ndk);

}  // namespace mq
