/*
 * Renders the top bar and, with it, the style element that carries the kit's stylesheet, so
 * mounting the header is what brings those styles into the page. The buttons are appended to one
 * right-hand group in a fixed order: settings, connect, feedback. The application's name and
 * version are read from the service at render time and may still be unknown, in which case the
 * texts have a gap and the link omits them.
 */
#include "desktop-kit/src/ui/header.h"

#include <fmt/format.h>

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/kit_style.h"
#include "src/core/text.h"

namespace kit {

namespace {

// The pieces join with nothing between them, so the spaces at their ends are part of the path:
// without the one after "-.33" on the first line, "-.33" and "1.65" would be read as -.331 and
// .65.
constexpr std::string_view kGearOutline =
    "M19.4 15a1.65 1.65 0 00.33 1.82l.06.06a2 2 0 010 2.83 2 2 0 01-2.83 0l-.06-.06a1.65 1.65 0 00-1.82-.33 "
    "1.65 1.65 0 00-1 1.51V21a2 2 0 01-2 2 2 2 0 01-2-2v-.09A1.65 1.65 0 009 19.4a1.65 1.65 0 00-1.82.33l-.06.06"
    "a2 2 0 01-2.83 0 2 2 0 010-2.83l.06-.06a1.65 1.65 0 00.33-1.82 1.65 1.65 0 00-1.51-1H3a2 2 0 01-2-2 2 2 0 01"
    "2-2h.09A1.65 1.65 0 004.6 9a1.65 1.65 0 00-.33-1.82l-.06-.06a2 2 0 010-2.83 2 2 0 012.83 0l.06.06a1.65 1.65 "
    "0 001.82.33H9a1.65 1.65 0 001-1.51V3a2 2 0 012-2 2 2 0 012 2v.09a1.65 1.65 0 001 1.51 1.65 1.65 0 001.82-.33"
    "l.06-.06a2 2 0 012.83 0 2 2 0 010 2.83l-.06.06a1.65 1.65 0 00-.33 1.82V9a1.65 1.65 0 001.51 1H21a2 2 0 012 2 "
    "2 2 0 01-2 2h-.09a1.65 1.65 0 00-1.51 1z";

// Neither path sets a fill or stroke; the stylesheet's .kit-icon rules draw them as outlines in
// the button's text colour. The icon is hidden from screen readers because the button has its own
// label.
ui::Node gear_icon() {
  return ui::svg::svg()
      .attr("viewBox", "0 0 24 24")
      .attr("aria-hidden", "true")
      .child(ui::svg::path().attr("d", "M12 15a3 3 0 100-6 3 3 0 000 6z"),
             ui::svg::path().attr("d", std::string(kGearOutline)));
}

std::string app_name() {
  const KitApp* app = service_app();
  return app ? std::string(app->name) : std::string();
}

}  // namespace

std::string feedback_url() {
  std::string url = std::string(kMakerSite) + "/en/contact?service=tools";
  if (const KitApp* app = service_app()) {
    // Encoding keeps the values inside their parameters: a name such as "A&B" becomes "A%26B"
    // instead of starting a new parameter.
    url += "&app=" + mq::percent_encode(app->name) + "&v=" + mq::percent_encode(app->version);
  }
  return url;
}

ui::Node Header(const HeaderProps& p) {
  const std::string name = app_name();
  ui::Node right = ui::div().cls("kit-right");
  // A filled slot replaces the button entirely, and on_settings is then not used.
  if (p.settings_slot.kind_ != ui::Node::Kind::Empty) {
    right.child(p.settings_slot);
  } else {
    // Unlike the connect button, this one is shown even without a callback, and a click then does
    // nothing.
    auto on_settings = p.on_settings;
    right.child(ui::button()
                    .cls("kit-btn kit-icon")
                    .attr("title", "Settings")
                    .attr("aria-label", "Settings")
                    .on_click([on_settings] {
                      if (on_settings) on_settings();
                    })
                    .child(gear_icon()));
  }
  if (p.on_connect) {
    right.child(ui::button()
                    .cls("kit-btn")
                    .attr("title", fmt::format("Use {} from Claude Desktop or Claude Code", name))
                    .on_click(p.on_connect)
                    .text("MCP"));
  } else {
    // Keeps the number of children the same with and without the button, so the feedback link
    // stays at the same position.
    right.child(ui::empty());
  }
  right.child(ui::a()
                  .cls("kit-btn")
                  .attr("href", feedback_url())
                  .attr("target", "_blank")
                  .attr("title", fmt::format("Ideas, bugs, questions: send them to the person who makes {}", name))
                  .text("Feedback"));
  return ui::fragment({ui::style().text(std::string(kit_stylesheet())),
                       ui::header().cls("kit-header").child(std::move(right))});
}

}  // namespace kit
