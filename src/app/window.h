// The window's configuration: title, icon drawn in code, inner size and the page
// head holding the viewport meta element and the application stylesheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace mq {

constexpr int kIconSide = 64;

// The 64 × 64 RGBA icon: a disc with a blue-to-violet gradient and two white
// rounded cards, the second lower and to the right.
std::vector<std::uint8_t> window_icon_pixels();
std::optional<platform::IconImage> window_icon();

// The viewport meta element followed by a style element with the stylesheet.
std::string custom_head();

platform::WindowConfig window_config();

}  // namespace mq
