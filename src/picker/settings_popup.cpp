/*
 * Draws the settings dialog and stores edits in the shared settings and on disk. The text fields
 * save on each input event through edit_settings, while the steps field keeps its text in a draft
 * signal and gives it to commit_steps when the field is left or Enter is pressed. commit_steps
 * stores a number or records the text as refused, then drops the draft so that the stored value
 * shows again. SettingsPopup makes both signals and passes them down.
 */
#include "src/picker/settings_popup.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "desktop-kit/src/ui/escape.h"
#include "desktop-kit/src/ui/settings_general.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// These limits feed the input's min and max as well as the clamp. The hint under the field spells
// out the same range as plain text and has to change with them.
constexpr std::uint32_t kMinSteps = 10;
constexpr std::uint32_t kMaxSteps = 50;

// Changes the shared settings and writes the whole record; a failed write keeps
// the change in memory only.
template <typename F>
void edit_settings(const SettingsSignal& settings, F&& change) {
  // The guard lives until the function returns, so the change and the save work on the same
  // record.
  auto guard = settings.write();
  change(*guard);
  (void)save_settings(*guard);
}

ui::Node field(std::string label, ui::Node input, std::string hint) {
  return ui::div().cls("settings-field").child(ui::label().text(std::move(label)), std::move(input),
                                               ui::p().cls("settings-hint").text(std::move(hint)));
}

// Stores the typed steps clamped (or keeps the stored value and says why when the
// text is no number), and shows the stored value again.
void commit_steps(const SettingsSignal& settings, const ui::Signal<std::optional<std::string>>& draft,
                  const ui::Signal<std::optional<std::string>>& refused, const std::string& text) {
  const std::optional<std::uint32_t> steps = inference_steps_from_text(text);
  if (steps) {
    edit_settings(settings, [&](Settings& s) { s.inference_steps = *steps; });
    // Takes away the message an earlier bad entry left.
    refused.set(std::nullopt);
  } else {
    refused.set(text);  // nothing changes, nothing is written
  }
  // Done in both cases, because the field shows the draft as long as there is one: after "75" it
  // turns to 50, after unreadable text back to the earlier number.
  draft.set(std::nullopt);
}

// The number field shows the text as typed, so "3" then "0" reads 30; it is
// clamped and saved when the field is left (change) or Enter is pressed.
ui::Node steps_field(const SettingsSignal& settings, std::uint32_t stored,
                     const ui::Signal<std::optional<std::string>>& draft,
                     const ui::Signal<std::optional<std::string>>& refused) {
  // An empty draft differs from no draft: a field the user has just cleared must stay empty, and
  // the stored number returns once the draft is gone.
  const std::optional<std::string>& typed = draft.read();
  ui::Node input = ui::input()
                       .cls("text-input")
                       .attr("type", "number")
                       .attr("min", std::to_string(kMinSteps))
                       .attr("max", std::to_string(kMaxSteps))
                       .attr("value", typed ? *typed : std::to_string(stored))
                       .on_input([draft](const std::string& text) { draft.set(text); })
                       .on_change([settings, draft, refused](const std::string& text) {
                         commit_steps(settings, draft, refused, text);
                       })
                       .on_keydown([settings, draft, refused](const std::string& key) {
                         if (key != "Enter") return;
                         // The event carries the key, not the field's text, so the text comes from
                         // the draft. With no draft nothing was typed since the last commit, and
                         // Enter does nothing.
                         const std::optional<std::string> text = draft.peek();
                         if (text) commit_steps(settings, draft, refused, *text);
                       });
  ui::Node node = field("Inference Steps", std::move(input), "More steps = better quality but slower (10–50)");
  // Stays visible while the user types again, until a readable number is committed. Empty text has
  // its own wording, as there is nothing to quote.
  if (const std::optional<std::string>& bad = refused.read()) {
    node.child(ui::p().cls("settings-hint hint-error").attr("role", "alert").text(
        bad->empty() ? fmt::format("No number typed — kept {}", stored)
                     : fmt::format("“{}” can't be read as a number of steps — kept {}", *bad, stored)));
  }
  return node;
}

}  // namespace

std::optional<std::uint32_t> inference_steps_from_text(std::string_view text) {
  const std::optional<std::uint32_t> steps = parse_u32(text);
  // Refusal is for text the parser cannot read; a number out of range is still accepted and
  // adjusted below.
  if (!steps) return std::nullopt;
  // "3" gives 10, "30" stays 30 and "75" gives 50.
  return std::clamp(*steps, kMinSteps, kMaxSteps);
}

ui::Node SettingsPopup(const SettingsPopupProps& p) {
  const auto settings = ui::use_context<SettingsSignal>();
  // Escape uses the same callback as the backdrop and the × button.
  kit::use_escape(p.on_close);
  auto on_close = p.on_close;
  // Shared by the two click handlers, so the test for an empty callback is in one place; calling
  // an empty std::function throws.
  auto close = [on_close] {
    if (on_close) on_close();
  };
  // Used for drawing. The handlers capture the signal instead of this reference, since they run
  // after the call has returned.
  const Settings& current = settings.read();
  // The steps as typed, until the field is left or Enter is pressed; then the
  // text that could not be kept, to say why.
  const ui::Signal<std::optional<std::string>> steps_draft = ui::use_signal(std::optional<std::string>{});
  const ui::Signal<std::optional<std::string>> steps_refused = ui::use_signal(std::optional<std::string>{});

  ui::Node body = ui::div().cls("modal-body").child(
      ui::p().cls("settings-section-title").text("Screenshot Generation"),
      field("fal.ai API Key",
            ui::input()
                .cls("text-input")
                .attr("type", "password")
                .attr("placeholder", "Enter your fal.ai API key")
                .attr("value", current.fal_key)
                .on_input([settings](const std::string& text) {
                  // Saves the whole record on each input event, so closing the popup needs no save
                  // step. Capturing text by reference works because edit_settings calls the lambda
                  // before it returns.
                  edit_settings(settings, [&](Settings& s) { s.fal_key = text; });
                }),
            "Create a key at fal.ai/dashboard/keys (sign in, then \"Add key\")."),
      field("Device Style",
            ui::input()
                .cls("text-input")
                .attr("placeholder", "modern smartphone")
                .attr("value", current.phone_style)
                .on_input([settings](const std::string& text) {
                  // Stored as typed, without trimming. The placeholder is only a suggestion for an
                  // empty field and is not saved.
                  edit_settings(settings, [&](Settings& s) { s.phone_style = text; });
                }),
            "e.g. modern smartphone, iPhone 16, iPad Pro"),
      steps_field(settings, current.inference_steps, steps_draft, steps_refused),
      ui::p().cls("settings-section-title").text("General"),
      ui::component(kit::SettingsGeneral, kit::SettingsGeneralProps{p.theme}),
      ui::div().cls("settings-field settings-path").child(
          ui::p().cls("settings-hint").text("Config: " + utf8_lossy(path_text(settings_path())))));

  // Backdrop and popup are siblings, not parent and child, so a click inside the popup does not
  // bubble to the backdrop and close it.
  return ui::fragment(
      {ui::div().cls("settings-backdrop").on_click(close),
       ui::div()
           .cls("settings-popup settings-popup-wide")
           .attr("role", "dialog")
           .attr("aria-modal", "true")
           .attr("aria-label", "Settings")
           .child(ui::div().cls("modal-head").child(
                      ui::h2().text("Settings"),
                      ui::button().cls("modal-close").attr("title", "Close").on_click(close).text("×")),
                  std::move(body))});
}

}  // namespace mq
