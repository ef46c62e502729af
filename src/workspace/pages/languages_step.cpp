// The Languages step: the project's store languages as tabs (add from the store
// table, remove any but English), and the current language's raw screenshots, one
// caption — a title and a short description — per screen.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/core/local_image_url.h"
#include "src/imaging/imaging_module.h"
#include "src/project/project_file.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/stores/store_languages.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

constexpr std::string_view kFirstLanguage = "en-US";  // the one language the page never removes

bool listed(const std::vector<std::string>& locales, std::string_view code) {
  return std::find(locales.begin(), locales.end(), code) != locales.end();
}

// Builds one tab from the project state and wires its two buttons. The handlers hold their own
// copies of the code and signals, because they run long after the references passed in here are
// gone.
ui::Node language_tab(const Ws& ws, ui::Signal<bool> picker_open, const ProjectState& state,
                      const std::string& code, bool active) {
  const std::string name = language_display_name(code);
  // Looked up with find because the state is const and a language may have no entry yet; such a
  // language shows a badge of 0.
  const auto sources = state.locale_sources.find(code);
  const std::size_t count = sources == state.locale_sources.end() ? 0 : sources->second.size();
  // The tab is a button of its own, so Tab reaches it and Enter chooses it; the
  // remove button sits beside it, not inside.
  ui::Node tab = ui::div().cls("lang-tab-item").key(code).child(
      ui::button()
          .cls(active ? "lang-tab lang-tab-active" : "lang-tab")
          .attr("type", "button")
          .attr("aria-pressed", active ? "true" : "false")
          .on_click([ws, picker_open, code] {
            // Choosing a tab also closes an open picker, so the dropdown does not stay over the
            // newly chosen language.
            picker_open.set(false);
            ws.current_language.set(code);
          })
          .child(ui::span().cls("lang-tab-name").text(name),
                 ui::span().cls(count > 0 ? "tab-badge" : "tab-badge tab-badge-empty").text(std::to_string(count))));
  // Leaving the button off this one tab is how the page keeps English; the click handler below
  // makes no check of its own.
  if (code != kFirstLanguage) {
    tab.child(ui::button()
                  .attr("type", "button")
                  .cls("lang-tab-remove")
                  .attr("title", "Remove language")
                  .attr("aria-label", fmt::format("Remove {}", name))
                  .on_click(
                      [ws, code] {
                        // The removal must come first: the list is read again afterwards, so the
                        // replacement is picked from the languages that are left. With en-US, de
                        // and fr listed and fr selected, removing fr selects en-US.
                        ws.remove_language(code);
                        // Removing a tab that is not selected leaves the selection where it was.
                        if (ws.current_language.peek() == code) {
                          const std::vector<std::string>& left = ws.project.peek().locales;
                          ws.current_language.set(left.empty() ? std::string(kFirstLanguage) : left.front());
                        }
                      },
                      {.stop_propagation = true})
                  .child(close_icon()));
  }
  return tab;
}

// Offers the store table's languages that the project does not list yet, in the table's order. A
// click on an item adds and selects that language; a click on the backdrop closes the picker and
// changes nothing else.
ui::Node language_picker(const Ws& ws, ui::Signal<bool> picker_open, const std::vector<std::string>& locales) {
  std::vector<ui::Node> items;
  for (const StoreLanguage& language : store_languages()) {
    if (listed(locales, language.code)) continue;
    // An owned copy, because the click handler needs the code after this loop has ended.
    const std::string code(language.code);
    items.push_back(ui::button()
                        .cls("lang-picker-item")
                        .key(code)
                        .on_click([ws, picker_open, code] {
                          // The language is added before it is selected, so the tab bar has been
                          // given the code by the time the selection points to it.
                          ws.add_language(code);
                          ws.current_language.set(code);
                          picker_open.set(false);
                        })
                        .child(ui::span().cls("lang-picker-name").text(std::string(language.name)),
                               ui::span().cls("lang-picker-code").text(code)));
  }
  // Said when nothing is left to offer, whatever else the project lists.
  const bool nothing_left = items.empty();
  // nothing_left is worked out before this expression because items is moved from inside it;
  // testing items.empty() here could see the emptied vector and claim that all languages were
  // added.
  return ui::fragment(
      {ui::div().cls("lang-picker-backdrop").on_click([picker_open] { picker_open.set(false); }),
       ui::div().cls("lang-picker-dropdown").children(std::move(items)).child(
           nothing_left ? ui::p().cls("lang-picker-empty").text("All languages added") : ui::empty())});
}

// One screenshot with its caption inputs. A component of its own with comparable
// props, so a keystroke in one caption renders that row and no other.
struct SourceItemProps {
  std::string language;
  // Zero-based, as the workspace setters take it; the page and the caption check use index + 1.
  std::size_t index = 0;
  std::string path;
  std::string title;
  std::string subtitle;
  // Compares every field, so a new field that affects the drawing is covered as soon as it is
  // added to the struct.
  bool operator==(const SourceItemProps&) const = default;
};

// Draws one row from its props alone, apart from the workspace taken from the context. Edits go to
// the workspace setters, addressed by language and index, and come back as new props from the
// parent.
ui::Node SourceItem(const SourceItemProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const std::size_t n = p.index + 1;
  // Copied out of the props so that the handlers below can capture them by value and outlive this
  // call.
  const std::string language = p.language;
  const std::size_t index = p.index;
  // The generation run refuses a caption no installed font can draw; said here as it is typed.
  // Without the image library nothing can be generated either: that is said instead.
  const Result<const ImagingModule*> images = imaging();
  // Holds the text of the one warning line: the caption check's answer when the image library
  // loaded, otherwise the load error. An empty optional means that no line is drawn.
  const std::optional<std::string> undrawable =
      images ? (*images)->undrawable_caption(p.language, static_cast<std::uint32_t>(n), p.title,
                                             p.subtitle)
             : std::optional<std::string>(images.error());
  return ui::div().cls("source-item").child(
      ui::img().cls("source-thumb").attr("src", local_image_url(p.path)).attr("alt",
                                                                             fmt::format("Source screenshot {}", n)),
      ui::div().cls("source-item-right").child(
          ui::div().cls("source-info").child(ui::span().cls("source-index").text(fmt::format("{}.", n)),
                                             ui::span().cls("source-path").attr("title", p.path).text(p.path)),
          ui::div().cls("manual-inputs").child(
              ui::input()
                  .cls("text-input small-input")
                  .attr("placeholder", "Title (e.g. Welcome)")
                  .attr("value", p.title)
                  .on_input([ws, language, index](const std::string& text) {
                    // Each keystroke hands over the whole title, not the change to it.
                    ws.set_caption_title(language, index, text);
                  }),
              ui::input()
                  .cls("text-input small-input")
                  .attr("placeholder", "Short description\u2026")
                  .attr("value", p.subtitle)
                  .on_input([ws, language, index](const std::string& text) {
                    ws.set_caption_subtitle(language, index, text);
                  })),
          undrawable ? ui::p().cls("settings-hint hint-error caption-undrawable").text(*undrawable)
                     : ui::empty()),
      ui::button()
          .cls("btn-remove")
          .attr("title", "Remove image")
          .attr("aria-label", fmt::format("Remove image {}", n))
          .on_click([ws, language, index] { ws.remove_screen(language, index); })
          .child(close_icon()));
}

// Pairs the language's images with its captions by position and gives each pair its own
// SourceItem. The order of the two lists therefore carries meaning: moving an entry in one without
// the other would put a caption on the wrong screen.
ui::Node screenshots(const ProjectState& state, const std::string& language) {
  const std::vector<std::string> sources = locale_sources_for(state, language);
  if (sources.empty()) {
    return ui::p().cls("source-empty").text(
        fmt::format("Add the raw app screenshots for {} to get started. Titles and descriptions become the "
                    "captions on manual screenshots.",
                    language_display_name(language)));
  }
  const std::vector<CaptionPair> captions = locale_texts_for(state, language);
  std::vector<ui::Node> items;
  items.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SourceItemProps props{language, i, sources[i], {}, {}};
    // The caption list may be shorter than the image list. With three images and one caption, the
    // second and third rows get empty inputs instead of a read past the end.
    if (i < captions.size()) {
      props.title = captions[i].first;
      props.subtitle = captions[i].second;
    }
    // The key is the position, not the path, so the same image listed twice still gives two
    // distinct keys. When an earlier row goes, the later screens move up into its key and are
    // redrawn because their props differ.
    items.push_back(ui::component(SourceItem, std::move(props)).key(std::to_string(i)));
  }
  return ui::div().cls("source-list").children(std::move(items));
}

}  // namespace

// Puts the tab bar above the current language's images. The picker's open state lives in a signal
// here because the tabs, the add button and the picker itself all change it.
ui::Node LanguagesStep() {
  const Ws ws = ui::use_context<Ws>();
  const auto picker_open = ui::use_signal(false);
  const ProjectState& state = ws.project.read();
  const std::string current = ws.current_language.read();
  const bool open = picker_open.read();

  std::vector<ui::Node> tabs;  // the bar's children: the tabs, then the add button and the images row
  // Two more than the languages: the add button and the images row are pushed after the tabs.
  tabs.reserve(state.locales.size() + 2);
  for (const std::string& code : state.locales) tabs.push_back(language_tab(ws, picker_open, state, code, code == current));

  // The picker sits in the same wrapper as its button and is built only while it is open. The
  // button's handler peeks at the signal at click time, so it toggles the present state and not
  // the one captured at render.
  ui::Node add_wrapper = ui::div().cls("lang-tab-add-wrapper").child(
      ui::button()
          .cls(open ? "lang-tab-add lang-tab-add-open" : "lang-tab-add")
          .attr("title", "Add language")
          .attr("aria-label", "Add language")
          .on_click([picker_open] { picker_open.set(!picker_open.peek()); })
          .child(plus_icon()),
      open ? language_picker(ws, picker_open, state.locales) : ui::empty());

  // The add button here takes no language, so the hint beside it names the selected one, to show
  // where new images belong.
  ui::Node right = ui::div().cls("lang-tab-bar-right").child(ui::div().cls("lang-tab-bar-right-inner").child(
      ui::div().cls("lang-tab-images-row").child(
          ui::button().cls("btn btn-sm").on_click([ws] { ws.add_screenshots(); }).text("Add Images\u2026")),
      ui::p().cls("lang-tab-images-hint")
          .text(fmt::format("Images here belong to {} only.", language_display_name(current)))));

  tabs.push_back(std::move(add_wrapper));
  tabs.push_back(std::move(right));
  return ui::div().cls("card card-screenshots").child(ui::div().cls("lang-tab-bar").children(std::move(tabs)),
                                                      screenshots(state, current));
}

}  // namespace mq
