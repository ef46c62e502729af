/*
 * Flips the theme signal after marking the choice as the user's.
 */
#include "desktop-kit/src/ui/theme.h"

namespace kit {

void theme_toggle(const ThemeState& theme) {
  theme.chosen.set(true);
  theme.light.set(!theme.light.peek());
}

}  // namespace kit
