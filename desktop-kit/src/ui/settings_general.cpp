/*
 * Builds the settings section as a fragment that holds the stylesheet and the rows. The theme is
 * read once while building, and that one value marks the active button and goes into both click
 * handlers, which leave the change itself to theme_toggle.
 */
#include "desktop-kit/src/ui/settings_general.h"

#include <fmt/format.h>

#include <string>

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/kit_style.h"

namespace kit {

ui::Node SettingsGeneral(const SettingsGeneralProps& p) {
  const ThemeState theme = p.theme;
  const bool light = theme.light.read();
  // Only the option not in force switches; the one already on leaves `chosen` alone.
  auto pick = [theme, light](bool want_light) {
    return [theme, light, want_light] {
      if (light != want_light) theme_toggle(theme);
    };
  };
  ui::Node general = ui::div().cls("kit-set-general").child(
      ui::div().cls("kit-set-row").child(
          ui::span().cls("kit-set-label").text("Appearance"),
          ui::div().cls("kit-set-seg").child(
              ui::button().cls(light ? "" : "kit-on").on_click(pick(false)).text("Dark"),
              ui::button().cls(light ? "kit-on" : "").on_click(pick(true)).text("Light"))));
  const KitApp* app = service_app();
  // Without an app record, or with an empty version, the row is left out instead of showing a name
  // and a bare "v".
  if (app && !app->version.empty()) {
    general.child(ui::div().cls("kit-set-row").child(
        ui::span().cls("kit-set-label").text("Version"),
        ui::span().cls("kit-set-muted").text(fmt::format("{} v{}", app->name, app->version))));
  }
  return ui::fragment({ui::style().text(std::string(kit_stylesheet())), std::move(general)});
}

}  // namespace kit
