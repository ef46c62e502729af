// The theme as the application keeps it: whether the light theme is on, and
// whether the user picked a theme since the program started. The root owns both
// signals; the kit's components get copies of the handles and keep nothing of their own.
#pragma once

#include "ui/signal.h"

namespace kit {

struct ThemeState {
  ui::Signal<bool> light;   // false: the dark theme
  ui::Signal<bool> chosen;  // while false the application follows the desktop's setting
  friend bool operator==(const ThemeState&, const ThemeState&) = default;
};

// The user's switch: `chosen` becomes true, then `light` its opposite.
void theme_toggle(const ThemeState& theme);

}  // namespace kit
