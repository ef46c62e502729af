// The Screenshots step: the store sizes to export, the settings of the two styles,
// the two generate buttons, a failed run's message and the last run's results.
// The page keeps no state: it draws the project and the Screenshots status of
// `Ws`, and every edit goes through a `Ws` setter, which saves at once.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/imaging/export_targets.h"
#include "src/project/project_file.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/stores/store_languages.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

using Phase = GenerationState::Phase;

// Chips show at most this many characters of a prompt; longer ones are cut to
// kChipKeep and end in "…".
constexpr std::size_t kChipLength = 60;
// The 57 characters kept and the ellipsis make 58, which stays under the length limit.
constexpr std::size_t kChipKeep = 57;

ui::Node monitor_icon() { return line_icon({"M3 4h18v12H3z", "M8 20h8", "M12 16v4"}); }
ui::Node image_icon() { return line_icon({"M4 4h16v16H4z", "M4 16l4.5-4.5 3 3 3.5-3.5L20 15"}); }
ui::Node sparkle_icon() { return line_icon({"M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z"}); }


// The prompt as its chip shows it; characters are Unicode scalar values.
std::string chip_text(std::string_view prompt) {
  std::size_t characters = 0;
  std::size_t cut = prompt.size();
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    // In UTF-8 each byte after a character's first has 10 as its top two bits, so skipping those
    // bytes counts characters.
    if ((static_cast<unsigned char>(prompt[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Reached at the first byte of the 58th character, so the substring ends between characters
    // and never splits one.
    if (characters == kChipKeep) cut = i;
    ++characters;
  }
  // A prompt of 58 to 60 characters has set the cut by now, but is still returned whole.
  if (characters <= kChipLength) return std::string(prompt);
  return std::string(prompt.substr(0, cut)) + "…";
}

// A colour typed into the hex field: "#" added when missing; stored only as a
// full "#RRGGBB" (letter case kept).
std::optional<std::string> typed_hex_colour(std::string_view value) {
  // Typing 3b82f6 gives #3b82f6. The size test below then works on the completed form, so a short
  // form such as #38F is refused, not expanded.
  std::string colour = value.starts_with('#') ? std::string(value) : "#" + std::string(value);
  if (colour.size() != 7) return std::nullopt;
  for (std::size_t i = 1; i < colour.size(); ++i) {
    // The cast is needed because isxdigit is undefined for a negative char, which a byte of
    // non-ASCII input can be. The loop starts after the "#", so a second "#" is refused here.
    if (!std::isxdigit(static_cast<unsigned char>(colour[i]))) return std::nullopt;
  }
  return colour;
}

// Names the languages without images in the project's own order and offers the way to the step
// that adds them. It draws nothing once each listed language has an image.
ui::Node missing_notice(const Ws& ws, const ProjectState& state) {
  std::vector<std::string> names;
  for (const std::string& language : state.locales) {
    if (locale_sources_for(state, language).empty()) names.push_back(language_display_name(language));
  }
  if (names.empty()) return ui::empty();
  return ui::div().cls("card notice-card").child(
      ui::p().child(warning_icon()).text(fmt::format("No source images yet for: {}.", fmt::join(names, ", "))),
      ui::button()
          .cls("btn btn-sm")
          .on_click([ws] { ws.go_to_step(WorkspaceStep::Languages); })
          .text("Go to Languages"));
}

// Draws one checkbox per export size. The index i ties three things together: the table row, the
// stored flag and the setter's argument. Reordering a target table would therefore attach saved
// flags to different sizes.
ui::Node target_list(const Ws& ws, std::string_view group, std::span<const ExportTarget> targets,
                     const std::vector<bool>& flags, ProjectFlags setter) {
  ui::Node list = ui::div().cls("export-targets");
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ExportTarget& target = targets[i];
    // The id links the label to its checkbox. The group is part of it because several lists can be
    // on the page at once: the first iOS size is chk-ios-0 and the first Android one
    // chk-android-0.
    const std::string id = fmt::format("chk-{}-{}", group, i);
    // A size without a stored flag counts as on. With the single flag false and three sizes, the
    // first box is clear and the other two are checked, so a size added at the end of a table
    // starts out selected.
    list.child(ui::div().cls("export-target-row").child(
        ui::input()
            .attr("type", "checkbox")
            .id(id)
            .flag("checked", i >= flags.size() || flags[i])
            .on_change([ws, setter, i](const std::string& value) { ws.set_bool_field(setter, i, value); }),
        ui::label()
            .cls("export-target-label")
            .attr("for", id)
            .child(ui::span().cls("export-target-name").text(std::string(target.label)),
                   ui::span().cls("export-target-dim").text(fmt::format("{}×{}", target.width, target.height)))));
  }
  return list;
}

// The iOS or Android section: its export switch, and its sizes while it is on.
ui::Node store_section(const Ws& ws, std::string_view group, std::string_view label, bool on,
                       void (Ws::*set_export)(std::string_view) const, std::span<const ExportTarget> targets,
                       const std::vector<bool>& flags, ProjectFlags setter) {
  // Has no index, so it cannot clash with the ids that target_list makes for the same group.
  const std::string id = fmt::format("chk-{}", group);
  return ui::div().cls("export-section").child(
      ui::div().cls("export-platform-header").child(
          ui::input()
              .attr("type", "checkbox")
              .id(id)
              .flag("checked", on)
              .on_change([ws, set_export](const std::string& value) { (ws.*set_export)(value); }),
          ui::label()
              .attr("for", id)
              .cls(fmt::format("export-platform-label export-{}-label", group))
              .text(std::string(label))),
      on ? target_list(ws, group, targets, flags, setter) : ui::empty());
}

ui::Node sizes_card(const Ws& ws, const ProjectState& state) {
  ui::Node grid = ui::div().cls("export-settings-grid");
  // Not an else chain: a desktop project that also has a mobile export switched on gets that
  // section too.
  if (state.platform_type == PlatformType::Desktop) {
    grid.child(ui::div().cls("export-section").child(
        ui::div().cls("export-platform-header").child(
            ui::span().cls("export-platform-label").child(monitor_icon()).text("Desktop")),
        target_list(ws, "desktop", kDesktopExportTargets, state.desktop_targets, &ProjectState::desktop_targets),
        ui::p().cls("settings-hint").text("Run your desktop app, take screenshots, and add them in the Languages step.")));
  }
  // The second condition keeps the section visible while its export is still on, even if the
  // platform no longer involves iOS; otherwise there would be no switch left to turn it off.
  // Android below follows the same rule.
  if (involves_ios(state.platform_type) || state.export_ios) {
    grid.child(store_section(ws, "ios", "iOS", state.export_ios, &Ws::set_export_ios, kIosExportTargets,
                             state.ios_targets, &ProjectState::ios_targets));
  }
  if (involves_android(state.platform_type) || state.export_android) {
    grid.child(store_section(ws, "android", "Android", state.export_android, &Ws::set_export_android,
                             kAndroidExportTargets, state.android_targets, &ProjectState::android_targets));
  }
  return ui::div().cls("card export-settings-card").child(ui::h2().text("Sizes"), std::move(grid));
}

constexpr std::string_view kColourError = "Not saved: use a colour as #RRGGBB, e.g. #3B82F6.";

struct ColourFieldProps {
  std::string name;
  // Points to the project member to edit. ColourField dereferences it without a test, so the null
  // default must be replaced before the props are used.
  ProjectText field = nullptr;
  std::string placeholder;
  friend bool operator==(const ColourFieldProps&, const ColourFieldProps&) = default;
};

// A colour as the system's picker and as "#RRGGBB" text; text that is no colour
// is not stored and says so under the field.
ui::Node ColourField(const ColourFieldProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto refused = ui::use_signal(std::optional<Refusal>());
  // Read through the member pointer on each render, so a colour set with the picker also reaches
  // the text input.
  const std::string value = ws.project.read().*p.field;
  const std::optional<Refusal>& refusal = refused.read();
  return ui::div().cls("color-field").child(
      ui::label().text(p.name),
      ui::div().cls("color-picker-row").child(
          ui::input()
              .attr("type", "color")
              .attr("value", value)
              .on_input([ws, refused, field = p.field](const std::string& v) {
                accept_input(refused);
                // The browser's colour input yields a full "#rrggbb" value, so it is stored
                // without going through typed_hex_colour.
                ws.set_text_field(field, v);
              }),
          ui::input()
              .attr("type", "text")
              .cls(refusal ? "hex-input input-invalid" : "hex-input")
              .attr("value", shown_value(refusal, value))
              .attr("placeholder", p.placeholder)
              .attr("maxlength", "7")
              .on_input([ws, refused, field = p.field](const std::string& v) {
                // Half-typed text goes this way too: at #3B8 the project keeps its earlier colour,
                // and only the seventh character lets a new one through.
                std::optional<std::string> colour = typed_hex_colour(v);
                if (!colour) {
                  // The typed text is handed over with the message because the input shows its
                  // value through shown_value; with the stored colour alone, a redraw would
                  // overwrite what is being typed.
                  refuse_input(refused, v, std::string(kColourError));
                  return;
                }
                accept_input(refused);
                ws.set_field_with(field, std::move(*colour));
              })
              .on_change([refused](const std::string&) { leave_input(refused); })),
      error_line(refusal ? std::optional<std::string>(refusal->error) : std::nullopt));
}

// The key is the label, so the names used side by side must differ.
ui::Node colour_field(std::string_view name, ProjectText field, std::string_view placeholder) {
  return ui::component(ColourField, ColourFieldProps{std::string(name), field, std::string(placeholder)})
      .key(std::string(name));
}

ui::Node theme_history(const Ws& ws, const std::vector<std::string>& history) {
  if (history.empty()) return ui::empty();
  ui::Node chips = ui::div().cls("theme-chips");
  // Only the chip's face is shortened. Its title and its click handler carry the full prompt, so
  // choosing a chip restores text that the chip does not show.
  for (const std::string& prompt : history) {
    chips.child(ui::button()
                    .cls("theme-chip")
                    .attr("title", prompt)
                    .on_click([ws, prompt] { ws.set_theme_prompt_value(prompt); })
                    .text(chip_text(prompt)));
  }
  return ui::div().cls("theme-history").child(ui::p().cls("theme-history-label").text("Recent:"), std::move(chips));
}

// The two styles keep separate settings: the manual one uses the two colours, the AI one the
// prompt. Changing either here starts no run.
ui::Node style_cards(const Ws& ws, const ProjectState& state) {
  return ui::div().cls("style-cards").child(
      ui::div().cls("card").child(
          ui::h2().text("Manual style"),
          ui::p().cls("hint card-hint").text("Captions from the Languages step on your colours. Screens alternate between the two."),
          ui::div().cls("color-inputs").child(
              colour_field("Primary", &ProjectState::primary_color, "#3B82F6"),
              colour_field("Secondary", &ProjectState::secondary_color, "#FFFFFF"))),
      ui::div().cls("card").child(
          ui::h2().text("AI style"),
          ui::p().cls("hint card-hint").text("Describe the background; fal.ai draws a device frame and your screenshot goes inside it."),
          ui::textarea()
              .cls("text-input theme-textarea")
              .attr("placeholder", "e.g. dark cyberpunk neon interface with glitch effects…")
              .attr("rows", "3")
              .attr("value", state.theme_prompt)
              .on_input([ws](const std::string& v) { ws.set_theme_prompt(v); }),
          theme_history(ws, state.theme_history)));
}

ui::Node generate_row(const Ws& ws, const GenerationState& status) {
  // One flag disables both buttons, so neither run can be started from this page while the other
  // is going.
  const bool busy = status.is_generating();
  ui::Node manual = ui::button().cls("btn btn-generate btn-manual").flag("disabled", busy).on_click([ws] {
    ws.start_manual_generation();
  });
  // The spinner goes only on the button whose run is active; the other is disabled but keeps its
  // usual icon and label.
  if (status.phase == Phase::GeneratingManual) {
    manual.child(ui::span().cls("spinner spinner-dark")).text(" Generating…");
  } else {
    manual.child(image_icon()).text("Generate Manual");
  }
  ui::Node ai = ui::button().cls("btn btn-primary btn-generate").flag("disabled", busy).on_click([ws] {
    ws.start_ai_generation();
  });
  // An AI run has two phases, and both are tested so that the spinner stays until the second has
  // ended too.
  if (status.phase == Phase::GeneratingAi || status.phase == Phase::Compositing) {
    ai.child(ui::span().cls("spinner")).text(" Generating AI…");
  } else {
    ai.child(sparkle_icon()).text("Generate with AI");
  }
  return ui::div().cls("generate-row").child(std::move(manual), std::move(ai));
}

ui::Node error_card(const Ws& ws, const GenerationState& status) {
  // The card depends on the phase alone, so the Dismiss button makes it vanish by putting a
  // default GenerationState back into the job.
  if (status.phase != Phase::Failed) return ui::empty();
  return ui::div()
      .cls("card error-card")
      .attr("role", "alert")
      .child(ui::p().child(warning_icon()).text(status.message),
             ui::button()
                 .cls("btn btn-dismiss")
                 .on_click([ws] { ws.job(JobKind::Screenshots).state.set(GenerationState{}); })
                 .text("Dismiss"));
}

// Draws from the project and not from the job's status, so dismissing an error or a failed run's
// message does not by itself take the results away.
ui::Node results_card(const ProjectState& state) {
  ui::Node card = ui::div().cls("card").child(ui::h2().text("Results"));
  // Previews and saved files are tested separately, so the placeholder can stand above a list of
  // files.
  if (state.generated_urls.empty()) {
    card.child(ui::p().cls("output-empty").text("Generated screenshots will appear here."));
  } else {
    ui::Node grid = ui::div().cls("preview-grid");
    for (std::size_t i = 0; i < state.generated_urls.size(); ++i) {
      const std::size_t n = i + 1;
      grid.child(ui::div().cls("preview-item").child(
          ui::p().cls("preview-label").text(fmt::format("Screen {}", n)),
          ui::img()
              .cls("preview-img")
              .attr("src", state.generated_urls[i])
              .attr("alt", fmt::format("Generated screenshot {}", n))));
    }
    card.child(std::move(grid));
  }
  // Each entry is a pair of label and path. The list sits in a details element, closed at first,
  // so a long one does not push the page down.
  if (!state.output_paths.empty()) {
    ui::Node files = ui::details().cls("saved-files").child(
        ui::summary().text(fmt::format("{} saved files", state.output_paths.size())));
    for (const OutputEntry& entry : state.output_paths) {
      files.child(ui::div().cls("output-row").child(ui::span().cls("output-label").text(entry.first),
                                                    ui::span().cls("output-path").text(entry.second)));
    }
    card.child(std::move(files));
  }
  return card;
}

}  // namespace

// Reads the project and the job status once and hands both to the helpers, so all the cards of one
// render show the same state. The notice and the error card are empty nodes when they have nothing
// to say, which keeps the order of the parts fixed.
ui::Node ScreenshotsStep() {
  const Ws ws = ui::use_context<Ws>();
  const ProjectState& state = ws.project.read();
  const GenerationState& status = ws.job_state<JobKind::Screenshots>();
  return ui::fragment({missing_notice(ws, state), sizes_card(ws, state), style_cards(ws, state),
                       generate_row(ws, status), error_card(ws, status), results_card(state)});
}

}  // namespace mq
