// What a project folder holds for builds: the project's own build script, whether
// that script is one the program wrote, and whether the folder is a Dioxus project.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace mq {

// The project's script for `name` ("build_android.sh" or a bare stem): the first
// of stem.cmd, stem.bat, stem.ps1, stem.sh that exists in `folder`.
std::optional<std::filesystem::path> find_build_script(const std::filesystem::path& folder,
                                                       std::string_view name);

// True when no script of the user's stands in the way: there is no script, or it
// is a ".sh" script that names the product (current or earlier name).
bool script_has_marker(const std::filesystem::path& folder, std::string_view name);

// A folder holding "Dioxus.toml", or whose "Cargo.toml" mentions dioxus.
bool is_dioxus_project(const std::filesystem::path& folder);

}  // namespace mq
