// The Version step: the store version with its three bump buttons, the next build
// numbers of each platform, and whether a release build raises its number itself.
#include <fmt/format.h>

#include <array>
#include <string>

#include "src/core/text.h"
#include "src/workspace/mod/version.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// Google Play takes version codes up to this number.
constexpr std::uint32_t kVersionCodeMax = 2100000000u;

// Takes the place of the usage hint while is_valid_version rejects the text, so its wording must
// agree with what that function accepts.
constexpr std::string_view kVersionError = "Use one to three numbers separated by dots, e.g. 1.2 or 1.2.0.";

struct Bump {
  std::string_view label;
  VersionPart part;
};
// The buttons appear in this order. The array size is spelled out, so a further entry needs the 3
// raised as well.
constexpr std::array<Bump, 3> kBumps{{{"Major", VersionPart::Major},
                                      {"Minor", VersionPart::Minor},
                                      {"Patch", VersionPart::Patch}}};

// Where the store version is used, by the platforms the project builds for.
std::string version_usage(PlatformType platform) {
  const bool ios = involves_ios(platform);
  const bool android = involves_android(platform);
  // Without this return, a project for neither platform would get a sentence that breaks off at
  // "Used as .".
  if (!ios && !android) return "What users see in the stores.";
  std::string text = "What users see in the stores. Used as ";
  if (ios) text += "CFBundleShortVersionString and the App Store Connect version";
  // The joining words are added only when both names appear: iOS alone gives "Used as
  // CFBundleShortVersionString and the App Store Connect version.", Android alone "Used as Android
  // versionName.".
  if (ios && android) text += ", and ";
  if (android) text += "Android versionName";
  return text + ".";
}

// Shows the version from the state it is given and sends edits back through the handle. The
// handlers run after this function has returned, so they capture the handle by value.
ui::Node version_card(const Ws& ws, const ProjectState& state) {
  // Checked on the trimmed text; the stored text stays as typed.
  const std::string trimmed(trim(state.version));
  // This one result decides the field's style, whether there are bump buttons, and which hint
  // stands below, so the three cannot disagree.
  const bool valid = is_valid_version(trimmed);
  ui::Node row = ui::div().cls("number-row").child(
      ui::input()
          .cls(valid ? "text-input settings-short-input" : "text-input settings-short-input input-invalid")
          .attr("placeholder", "1.0.0")
          .attr("value", state.version)
          .on_input([ws](const std::string& text) { ws.set_version_input(text); }));
  // bump_version is only ever given text that passed the check. While the text is invalid the
  // buttons are missing altogether, not disabled.
  if (valid) {
    for (const Bump& bump : kBumps) {
      // Worked out at render time from the trimmed text, so the tooltip and the click use the same
      // value. The click handler needs its own copy because this string ends with the loop pass.
      std::string next = bump_version(trimmed, bump.part);
      row.child(ui::button()
                    .cls("btn btn-sm")
                    .attr("title", fmt::format("Bump to {}", next))
                    .on_click([ws, next] { ws.set_version_value(next); })
                    .child(plus_icon())
                    .text(std::string(bump.label)));
    }
  }
  return ui::div().cls("card").child(
      ui::h2().text("Version"), ui::div().cls("settings-field").child(std::move(row)),
      valid ? ui::p().cls("settings-hint").text(version_usage(state.platform_type))
            : ui::p().cls("settings-hint hint-error").text(std::string(kVersionError)));
}

// A platform the project does not build for leaves an empty node in the grid; the checkbox is
// shown whatever the platforms. In each field call, the value and the member pointer must name the
// same field. Only the Android field is given an upper limit.
ui::Node build_numbers_card(const Ws& ws, const ProjectState& state) {
  return ui::div().cls("card").child(
      ui::h2().text("Next build numbers"),
      ui::p().cls("hint card-hint").text("Each upload needs a higher number than the last, even for the same version."),
      ui::div().cls("build-config-grid").child(
          involves_ios(state.platform_type)
              ? labelled_number_field(ws, "iOS build (CFBundleVersion)", "Used by the next Build iOS IPA",
                                      state.ios_build_number, &ProjectState::ios_build_number)
              : ui::empty(),
          involves_android(state.platform_type)
              ? labelled_number_field(ws, "Android versionCode", "Used by the next Build AAB",
                                      state.android_version_code, &ProjectState::android_version_code,
                                      kVersionCodeMax)
              : ui::empty()),
      ui::label().cls("toggle-row").child(
          ui::input()
              .attr("type", "checkbox")
              .flag("checked", state.auto_increment_build)
              .on_change([ws](const std::string& flag) { ws.set_auto_increment_build(flag); }),
          ui::span().text("Increase the build number after each successful release build")));
}

}  // namespace

ui::Node VersionStep() {
  const Ws ws = ui::use_context<Ws>();
  // Read once, so that both cards are built from the same copy of the project.
  const ProjectState state = ws.project.read();
  return ui::div().cls("step-version").child(version_card(ws, state), build_numbers_card(ws, state));
}

}  // namespace mq
