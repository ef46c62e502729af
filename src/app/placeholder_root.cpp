/*
 * Renders a heading and a button whose label follows one click counter: 0 gives "Click", 1
 * "Clicked 1 time", 2 "Clicked 2 times". The click handler raises the counter by one.
 */
#include "src/app/placeholder_root.h"

#include <string>

#include "src/app/local_image.h"
#include "ui/hooks.h"

namespace mq {

ui::Node PlaceholderRoot() {
  ui::use_asset_handler("localimg", serve_local_image);
  auto clicks = ui::use_signal(0);
  int n = clicks.read();
  std::string label = n == 0 ? "Click" : "Clicked " + std::to_string(n) + (n == 1 ? " time" : " times");
  return ui::div().cls("placeholder").attr("style", "padding: var(--s5)").child(
      ui::h1().text("Marquelind"),
      ui::button().cls("btn").id("placeholder-click").on_click([clicks] { clicks.set(clicks.peek() + 1); }).text(label));
}

}  // namespace mq
