// The App step: the project's identity, its target platforms and its icon, with
// the Android package and source-control cards between them.
#include <string>
#include <vector>

#include "src/core/local_image_url.h"
#include "src/project/identifiers.h"
#include "src/workspace/pages/identifiers_card.h"
#include "src/workspace/pages/source_card.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/platform_buttons.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// A store identifier's row: what its rule refuses is shown, not saved.
ui::Node identifier_field(std::string label, std::string hint, ProjectText field, TextRule rule) {
  // Copied before label is moved into the props below; the label then also serves as the row's
  // key. That tells the iOS and Android rows apart when a platform change adds or removes one of
  // them, so labels have to differ within the card.
  std::string key = label;
  return ui::component(CheckedTextField,
                       CheckedTextFieldProps{std::move(label), "com.company.app", std::move(hint), field, rule})
      .key(std::move(key));
}

// Name and slug are plain fields, while the two store identifiers go through identifier_field,
// each with the rule of its own store. Every field is named by a pointer to a ProjectState member.
// A row whose platform is not targeted is left out, but its value in the project is not touched
// here.
ui::Node identity_card(const Ws& ws, PlatformType platform) {
  return ui::div().cls("card").child(
      ui::h2().text("Identity"),
      ui::div().cls("build-config-grid").child(
          labelled_text_field(ws, "App Name", "Tovik", "Display name shown under the icon and in the stores",
                              &ProjectState::app_name),
          labelled_text_field(ws, "Project Slug", "tovik", "Lowercase dx slug, e.g. \"tovik\"",
                              &ProjectState::project_slug),
          involves_ios(platform) ? identifier_field("iOS Bundle ID", "Must match the app in App Store Connect",
                                                    &ProjectState::ios_bundle_id, validate_ios_bundle_id)
                                 : ui::empty(),
          involves_android(platform)
              ? identifier_field("Android Package", "Must match the app in Google Play Console",
                                 &ProjectState::android_bundle_id, validate_android_package)
              : ui::empty()));
}

// The buttons get the current platform and ws, so the choice is made through them; this card
// itself only picks the hint. Desktop has a text of its own because it has no store to build for.
ui::Node platforms_card(const Ws& ws, PlatformType platform) {
  return ui::div().cls("card").child(
      ui::h2().text("Platforms"), ui::div().cls("platform-selector").children(platform_buttons(platform, ws)),
      ui::p().cls("settings-hint platform-hint")
          .text(platform == PlatformType::Desktop
                    ? "Desktop projects only use the screenshot steps \u2014 there is nothing to sign, build or "
                      "submit here."
                    : "Decides which bundles you build, which screenshot sizes you export and which stores you "
                      "submit to."));
}

// The path has to go through local_image_url before an img element can use it, while the text and
// its tooltip show it as it is stored.
ui::Node logo_preview(const Ws& ws, const std::string& logo) {
  return ui::div().cls("logo-preview").child(
      ui::img().cls("logo-thumb").attr("src", local_image_url(logo)).attr("alt", "Icon preview"),
      ui::div().cls("logo-info").child(
          ui::span().cls("logo-path").attr("title", logo).text(logo),
          ui::button()
              .cls("btn-remove")
              .attr("title", "Remove icon")
              .attr("aria-label", "Remove icon")
              .on_click([ws] { ws.clear_logo(); })
              .child(close_icon())));
}

// Two different paths meet here: logo is the icon that was chosen, if any, and logo_dest is where
// the build expects to find it. Without a chosen icon the preview is left out, yet the destination
// can still be edited.
ui::Node icon_card(const Ws& ws, const std::optional<std::string>& logo) {
  return ui::div().cls("card").child(
      ui::h2().text("App icon"),
      ui::p().cls("hint card-hint").text("Copied into the project, and written to the file below before every build."),
      ui::div().cls("logo-upload-row").child(
          ui::button().cls("btn").on_click([ws] { ws.choose_logo(); }).text("Choose Icon\u2026"),
          logo ? logo_preview(ws, *logo) : ui::empty()),
      labelled_text_field(ws, "Written to", "assets/icon.png",
                          "Where this project's build looks for the icon, relative to the project. Empty: not "
                          "copied.",
                          &ProjectState::logo_dest));
}

}  // namespace

// Reads the project once and builds the cards from that, so a change of platform redraws the
// identity rows, the Android package card and the platform hint together.
ui::Node AppStep() {
  const Ws ws = ui::use_context<Ws>();
  const ProjectState& state = ws.project.read();
  const PlatformType platform = state.platform_type;
  const std::optional<std::string> logo = state.logo_path;
  return ui::div().cls("step-app").child(
      identity_card(ws, platform), involves_android(platform) ? ui::component(IdentifiersCard) : ui::empty(),
      ui::component(SourceCard), platforms_card(ws, platform), icon_card(ws, logo));
}

}  // namespace mq
