// The kit's "General" settings section: the Appearance switch between the dark
// and the light theme, and the application's version.
#pragma once

#include "desktop-kit/src/ui/theme.h"
#include "ui/node.h"

namespace kit {

struct SettingsGeneralProps {
  ThemeState theme;
  bool operator==(const SettingsGeneralProps&) const = default;
};

ui::Node SettingsGeneral(const SettingsGeneralProps& props);

}  // namespace kit
