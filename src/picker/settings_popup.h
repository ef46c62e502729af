// The modal "Settings" window: the screenshot generation's three settings, the
// kit's general section (theme and version) and where the settings file lives.
// Every edit rewrites the settings file at once (the number of steps when its
// field is left or Enter is pressed); there is no Save button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop-kit/src/ui/theme.h"
#include "ui/node.h"

namespace mq {

struct SettingsPopupProps {
  kit::ThemeState theme;
  std::function<void()> on_close;
  // The root's close callback is stable; the theme's handles are what count.
  bool operator==(const SettingsPopupProps& other) const { return theme == other.theme; }
};

ui::Node SettingsPopup(const SettingsPopupProps& props);

// The inference steps a typed text stores: an unsigned 32-bit number clamped to
// 10–50, or nothing (the stored value stays) when the text is no such number.
std::optional<std::uint32_t> inference_steps_from_text(std::string_view text);

}  // namespace mq
