// The starting files of a new Dioxus app: Cargo.toml, Dioxus.toml, a one-screen
// src/main.rs, an empty assets folder, a .gitignore, and for iOS an entitlements
// file and a build-number file. The project file itself is written by the caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/project/project_state.h"

namespace mq {

// Writes the app's files into `dir` (created with any missing parents). Fails with
// the first step's message ("Cannot create src/: …", "Cannot write Cargo.toml: …");
// what was written before stays. A slug that is not one safe folder name, and for
// iOS a bundle id the entitlements plist cannot hold, is refused before anything
// is created. An existing .gitignore is kept.
Status scaffold_project(const std::filesystem::path& dir, std::string_view name,
                        std::string_view slug, std::string_view bundle_id, PlatformType platform);

// A Rust string literal, quotes included, whose braces read literally in rsx's
// formatted text.
std::string rsx_text_literal(std::string_view text);

}  // namespace mq
