// Paths and names a project's settings give: a path typed relative to the project
// folder, and the alias of the project's upload key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/project/project_state.h"

namespace mq {

// A path typed relative to the project: trimmed, "~/" expanded, joined to the
// project folder unless absolute; nothing for an empty text.
std::optional<std::filesystem::path> resolve_in_project(const std::filesystem::path& folder,
                                                        std::string_view text);

// The project's upload-key alias: the same rule as `default_key_alias` (the
// trimmed `android_key_alias`, else the trimmed `project_slug` in keytool's case).
std::string project_key_alias(const ProjectState& state);

}  // namespace mq
