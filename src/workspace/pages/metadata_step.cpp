/*
 * Draws the store-text page for one language at a time and supplies the small rules it rests on:
 * which language is edited, when a language counts as described, and how a text is measured
 * against its limit. The page reads the project, picks the edited language, and builds each field
 * from a pointer to a StoreText member. That same pointer finds the limit, reads the value and
 * tells the workspace setter what to save. The selected tab is the workspace's shared current
 * language, so no selection is kept here.
 */
#include "src/workspace/pages/metadata_step.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "src/core/text.h"
#include "src/workspace/checks/store_limits.h"
#include "src/workspace/mcp/catalogue.h"
#include "src/workspace/stores/store_languages.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/view/step_pages.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// The Play title is the app name; Google Play takes at most this many characters.
constexpr std::size_t kPlayTitleLimit = 30;

constexpr std::string_view kSupportUrlPlaceholder = "https://example.com/support";

// The project-file key of a store-text field, by which the limits table names it.
std::string_view field_key(StoreTextField field) {
  if (field == &StoreText::description) return "description";
  if (field == &StoreText::keywords) return "keywords";
  if (field == &StoreText::promo_text) return "promo_text";
  if (field == &StoreText::whats_new) return "whats_new";
  return "short_description";
}


// Texts are not trimmed here, so one made of spaces still counts as something to copy, although
// is_language_described would not accept it.
bool has_any_text(const StoreText& t) {
  return !t.description.empty() || !t.keywords.empty() || !t.promo_text.empty() || !t.whats_new.empty() ||
         !t.short_description.empty();
}

// Draws a tab that selects its language for the whole workspace, with a check icon when the caller
// found the language described.
ui::Node language_tab(const Ws& ws, const std::string& language, bool active, bool described) {
  ui::Node tab = ui::button()
                     .cls(active ? "lang-tab lang-tab-active" : "lang-tab")
                     .attr("type", "button")
                     .attr("data-lang", language)
                     .on_click([ws, language] { ws.current_language.set(language); })
                     .child(ui::span().cls("lang-tab-name").text(language_display_name(language)));
  if (described) tab.child(ui::span().cls("tab-done").child(check_icon()));
  return tab;
}

// Shown on another language's tab when the first language has something to
// start from: its five texts, untrimmed, replace all of this language's.
ui::Node copy_button(const Ws& ws, const ProjectState& s, const std::string& first, const std::string& edited) {
  // The first language has nothing to copy from itself, so its own tab gets no button.
  if (edited == first || s.store_texts.empty()) return ui::empty();
  auto source = s.store_texts.find(first);
  // An entry can exist with all its texts empty; copying that would only wipe the edited language.
  if (source == s.store_texts.end() || !has_any_text(source->second)) return ui::empty();
  const std::string name = language_display_name(first);
  return ui::button()
      .cls("btn btn-sm")
      .attr("type", "button")
      .attr("title", fmt::format("Start from the {} text, then translate", name))
      .on_click([ws, first, edited] { ws.set_store_text_entry(first, edited); })
      .text("Copy from " + name);
}

ui::Node support_url_field(const Ws& ws, const std::string& url) {
  // Both stores take only an absolute https address; anything else is kept as
  // typed and marked, so the Submit step's row and this field agree.
  const std::string_view typed = trim(url);
  // An empty or blank address is not marked as wrong. Spaces around the address are ignored by
  // this check, but the input still shows them and hands them to the setter.
  const bool bad = !typed.empty() && !is_https_url(typed);
  return ui::div()
      .cls("settings-field")
      .child(ui::div().cls("field-head").child(ui::label().text("Support URL")),
             ui::input()
                 .cls(bad ? "text-input input-invalid" : "text-input")
                 .attr("type", "text")
                 .attr("value", url)
                 .attr("placeholder", std::string(kSupportUrlPlaceholder))
                 .attr("aria-label", "Support URL")
                 .on_input([ws](const std::string& text) { ws.set_support_url(text); }),
             bad ? ui::p().cls("settings-hint hint-error").attr("role", "alert").text(
                       "Not an absolute https address (e.g. https://example.com/support): the stores refuse it.")
                 : ui::empty(),
             ui::p().cls("settings-hint").text("Same for every language. Required before App Review."));
}

ui::Node play_title_line(const std::string& app_name) {
  // Counted in code points, not bytes, so an accented letter stored as one code point counts once.
  // A name of exactly 30 passes and one of 31 is marked.
  const std::size_t count = code_point_count(app_name);
  return ui::p()
      .cls(count > kPlayTitleLimit ? "settings-hint hint-error" : "settings-hint")
      .text(fmt::format("The Play title is the App Name from the App step (\"{}\", {}/{}).", app_name, count,
                        kPlayTitleLimit));
}

}  // namespace

// With en-US and de listed and fr current, the answer is en-US. The workspace's selection is not
// changed by this; only what the page edits differs.
std::string edited_store_language(const std::vector<std::string>& locales, std::string_view current) {
  if (locales.empty()) return "en-US";
  if (std::find(locales.begin(), locales.end(), current) != locales.end()) return std::string(current);
  return locales.front();
}

bool is_language_described(const std::map<std::string, StoreText>& store_texts, std::string_view language,
                           PlatformType platform) {
  // The map's keys are std::string with the default ordering, so the view has to become a string
  // for the lookup.
  auto entry = store_texts.find(std::string(language));
  if (entry == store_texts.end() || trim(entry->second.description).empty()) return false;
  // Reached only with a filled description. A project without Android is done at that point; with
  // Android, a short description of spaces alone still counts as missing.
  return !involves_android(platform) || !trim(entry->second.short_description).empty();
}

std::size_t store_text_limit(StoreTextField field) {
  const std::string_view key = field_key(field);
  for (const StoreTextLimit& l : kStoreTextLimits) {
    if (l.field == key) return l.limit;
  }
  // Returned when the table has no row for the key. With a limit of 0, char_counter marks any
  // non-empty text as over, so every field shown here needs a row in the table.
  return 0;
}

CharCounter char_counter(std::string_view text, std::size_t limit) {
  const std::size_t count = code_point_count(text);
  // A text exactly at the limit is still within it: 30 of 30 keeps the plain class, 31 of 30 gets
  // the extra one.
  return {fmt::format("{}/{}", count, limit), count > limit ? "char-count char-over" : "char-count"};
}

ui::Node store_text_field(const Ws& ws, const std::string& language, std::string_view label, std::string_view hint,
                          std::size_t limit, int rows, StoreTextField field) {
  const ProjectState& s = ws.project.read();
  // A language without stored texts reads as an empty field; drawing it creates no entry.
  auto entry = s.store_texts.find(language);
  const std::string text = entry == s.store_texts.end() ? std::string() : entry->second.*field;
  CharCounter counter = char_counter(text, limit);

  // Holds the language and the member pointer by value, so the input goes on saving to the
  // language it was drawn for.
  auto save = [ws, language, field](const std::string& value) { ws.set_store_text_field(language, field, value); };
  ui::Node control = rows == 1 ? ui::input().cls("text-input").attr("type", "text")
                               : ui::textarea().cls("text-input").attr("rows", std::to_string(rows));
  // Set after the choice above so that both kinds of control get the same value, label and save
  // handler.
  control.attr("value", text).attr("aria-label", std::string(label)).on_input(std::move(save));

  return ui::div()
      .cls("settings-field")
      .child(ui::div()
                 .cls("field-head")
                 .child(ui::label().text(std::string(label)),
                        ui::span().cls(std::move(counter.cls)).text(std::move(counter.text))),
             std::move(control), ui::p().cls("settings-hint").text(std::string(hint)));
}

ui::Node MetadataStep() {
  const Ws ws = ui::use_context<Ws>();
  const ProjectState& s = ws.project.read();
  const std::string current = ws.current_language.read();
  // Left empty when the project lists no language, while the edited language then falls back to
  // en-US.
  const std::string first = s.locales.empty() ? std::string() : s.locales.front();
  const std::string edited = edited_store_language(s.locales, current);
  const PlatformType platform = s.platform_type;
  const bool android = involves_android(platform);

  std::vector<ui::Node> tabs;
  tabs.reserve(s.locales.size() + 1);
  for (const std::string& language : s.locales) {
    // Compared with the edited language, not the workspace's current one, so the marked tab is the
    // one whose texts are shown even when the current language is not in the project.
    tabs.push_back(
        language_tab(ws, language, language == edited, is_language_described(s.store_texts, language, platform))
            .key(language));
  }
  tabs.push_back(ui::div().cls("lang-tab-bar-right").child(copy_button(ws, s, first, edited)));

  // Ties label, limit and stored value to one member pointer, so they cannot disagree. It captures
  // by reference and must be called only during this render.
  auto field = [&](std::string_view label, std::string_view hint, int rows, StoreTextField f) {
    return store_text_field(ws, edited, label, hint, store_text_limit(f), rows, f);
  };
  const std::string_view whats_new_hint =
      android ? "App Store release notes, and Play release notes (Play keeps the first 500 characters)."
              : "Release notes for this version.";

  std::vector<ui::Node> page;
  page.push_back(ui::div()
                     .cls("card card-screenshots")
                     .child(ui::div().cls("lang-tab-bar").children(std::move(tabs)),
                            ui::div()
                                .cls("meta-body")
                                .child(field("Description", "Shown on the product page in both stores.", 8,
                                             &StoreText::description),
                                       field("What's new", whats_new_hint, 4, &StoreText::whats_new))));
  // This test and the Android one below are independent, so a project for both stores gets both
  // cards.
  if (involves_ios(platform)) {
    page.push_back(ui::div().cls("card").child(
        ui::h2().text("App Store"),
        field("Keywords", "Comma-separated, no spaces needed. Not shown to users.", 1, &StoreText::keywords),
        field("Promotional text", "Can be changed any time without a new version.", 2, &StoreText::promo_text),
        support_url_field(ws, s.support_url)));
  }
  if (android) {
    page.push_back(ui::div().cls("card").child(
        ui::h2().text("Google Play"),
        field("Short description", "The one-liner under the app name.", 1, &StoreText::short_description),
        play_title_line(s.app_name)));
  }
  return ui::fragment(std::move(page));
}

}  // namespace mq
