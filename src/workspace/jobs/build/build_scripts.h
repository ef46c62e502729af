// The four bash build scripts written into a Dioxus project before each build. They
// carry the project's identity, version and build numbers, and are the names by
// which a build is asked for. A script whose text does not name the product is the
// user's own and is never replaced.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/workspace/jobs/build/build_inputs.h"

namespace mq {

inline constexpr std::string_view kIosScript = "build_ios_distribution.sh";
inline constexpr std::string_view kReleaseScript = "build_android_release.sh";
inline constexpr std::string_view kAndroidScript = "build_android.sh";
inline constexpr std::string_view kApkScript = "build_apk.sh";
inline constexpr std::array<std::string_view, 4> kBuildScriptNames = {kIosScript, kReleaseScript,
                                                                       kAndroidScript, kApkScript};

// The second line of every written script.
inline constexpr std::string_view kScriptHeader =
    "# Written by Marquelind before each build \u2014 edits here are replaced.";

// True when a text names the product, under its current or its earlier name.
bool has_product_marker(std::string_view text);

struct BuildScript {
  std::string_view name;
  std::string text;
};

// The four scripts for these values, in the order of kBuildScriptNames, each with
// the header as its second line. Fails, naming the value, when one holds a NUL
// byte (no script can hold it) or the app name a control character the manifest
// label cannot hold.
Result<std::vector<BuildScript>> compose_build_scripts(const BuildInputs& inputs);

// Writes the scripts into a Dioxus project folder: a missing one is written, a
// marked one replaced, one of the user's (unmarked, or not UTF-8 text) left alone,
// and so is one whose path leads outside the project folder.
// Gives the names written. Writes nothing for another kind of project, or when the
// slug cannot name a folder. Fails, writing nothing, only when the scripts cannot
// be composed (compose_build_scripts); a script that cannot be written is skipped.
Result<std::vector<std::string>> write_build_scripts(const BuildInputs& inputs);

// Fails when one of the scripts `write_build_scripts` would replace (a marked one)
// is reached through a link that leads outside the project folder: a cloned
// project must not get the build to rewrite a file elsewhere. A link out to a
// script of the user's own is left alone and is no failure.
Status check_build_scripts_inside(const BuildInputs& inputs);

}  // namespace mq
