// Small helpers of the main module that builds, screenshot jobs, the project view
// and the MCP server share: terminal colour codes, the project's own build script,
// colours typed as hexadecimal, and whether a folder is a Dioxus project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mq {

// The text without ANSI escape sequences (CSI sequences whole, other escapes as
// ESC plus one character).
std::string strip_ansi(std::string_view text);

// The project's script for `name` ("build_android.sh" or a bare stem): the first
// of stem.cmd, stem.bat, stem.ps1, stem.sh that exists in `folder`.
std::optional<std::filesystem::path> find_build_script(const std::filesystem::path& folder,
                                                       std::string_view name);

// True when no script of the user's stands in the way: there is no script, or it
// is a ".sh" script that names the product (current or earlier name).
bool script_has_marker(const std::filesystem::path& folder, std::string_view name);

struct RgbaColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const RgbaColor&, const RgbaColor&) = default;
};

// "#RRGGBB" (any number of leading "#", further bytes ignored); alpha is 255.
std::optional<RgbaColor> parse_hex_color(std::string_view text);

// A folder holding "Dioxus.toml", or whose "Cargo.toml" mentions dioxus.
bool is_dioxus_project(const std::filesystem::path& folder);

}  // namespace mq
