// Paths a project's settings give: a path typed relative to the project folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace mq {

// A path typed relative to the project: trimmed, "~/" expanded, joined to the
// project folder unless absolute; nothing for an empty text.
std::optional<std::filesystem::path> resolve_in_project(const std::filesystem::path& folder,
                                                        std::string_view text);

}  // namespace mq
