// The Languages step over a temporary project: the tabs, the add-language list,
// the screenshots of the current language with their captions, and what a
// keystroke in one caption costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/stores/store_languages.h"
#include "src/workspace/view/step_pages.h"
#include "tests/support/workspace_fixture.h"
#include "tests/workspace/pages/page_helpers.h"

namespace mq {
namespace {

using Strings = std::vector<std::string>;

TEST(LanguageDisplayName, TheTableOrTheCodeItself) {
  EXPECT_EQ(language_display_name("fr-FR"), "French");
  EXPECT_EQ(language_display_name("zh-Hans"), "Chinese (Simplified)");
  EXPECT_EQ(language_display_name("fr-fr"), "fr-fr");  // case counts
  EXPECT_EQ(language_display_name("xx-YY"), "xx-YY");
  EXPECT_EQ(language_display_name(""), "");
  EXPECT_EQ(store_languages().size(), 10u);
}

class LanguagesStepTest : public test::WorkspaceTest {
 protected:
  void open(const ProjectState& project = {}) {
    write_project(project);
    mount([] { return ui::component(LanguagesStep); });
  }
  Strings tab_names() { return test::texts_of(host(), ".lang-tab .lang-tab-name"); }
  std::string active_tab() {
    const ui::DomNode* tab = host().find(".lang-tab-active .lang-tab-name");
    return tab ? tab->text() : "<none>";
  }
  Strings offers() { return test::texts_of(host(), ".lang-picker-dropdown .lang-picker-name"); }
  bool all_added_shown() { return host().find("p.lang-picker-empty") != nullptr; }
  void toggle_list() { ASSERT_TRUE(host().click("button.lang-tab-add")); }
  Strings titles() {
    Strings out;
    for (const ui::DomNode* n : host().find_all("input[placeholder=\"Title (e.g. Welcome)\"]")) {
      out.push_back(n->attr("value").value_or(""));
    }
    return out;
  }
};

TEST_F(LanguagesStepTest, TabsListAndScreensInOneScenario) {
  open();
  EXPECT_EQ(tab_names(), Strings{"English"});
  EXPECT_EQ(active_tab(), "English");
  EXPECT_EQ(host().find(".lang-tab .tab-badge")->attr("class"), "tab-badge tab-badge-empty");
  EXPECT_EQ(host().find(".lang-tab .tab-badge")->text(), "0");
  EXPECT_EQ(host().find("button.lang-tab-remove"), nullptr);
  EXPECT_EQ(host().find("p.source-empty")->text(),
            "Add the raw app screenshots for English to get started. Titles and descriptions become the captions "
            "on manual screenshots.");
  EXPECT_EQ(host().find("p.lang-tab-images-hint")->text(), "Images here belong to English only.");

  // Nine offers, in the table's order; choosing French makes it current and saves.
  toggle_list();
  EXPECT_EQ(host().find("button.lang-tab-add")->attr("class"), "lang-tab-add lang-tab-add-open");
  const Strings offered = offers();
  ASSERT_EQ(offered.size(), 9u);
  EXPECT_EQ(offered.front(), "Arabic");
  EXPECT_EQ(offered.back(), "Chinese (Simplified)");
  EXPECT_FALSE(all_added_shown());
  ASSERT_TRUE(test::click_text(host(), "button.lang-picker-item", "Frenchfr-FR"));
  EXPECT_EQ(read_project().locales, (Strings{"en-US", "fr-FR"}));
  EXPECT_EQ(active_tab(), "French");
  // Each tab is a button of its own (Tab reaches it, Enter chooses it), with the
  // remove button beside it rather than inside.
  for (const ui::DomNode* tab : host().find_all(".lang-tab-item > .lang-tab")) {
    EXPECT_EQ(tab->tag(), "button");
    EXPECT_EQ(tab->attr("type"), "button");
  }
  EXPECT_EQ(host().find(".lang-tab button"), nullptr);
  EXPECT_EQ(host().find_all(".lang-tab-item > .lang-tab").size(), 2u);
  EXPECT_EQ(host().find(".lang-tab-active")->attr("aria-pressed"), "true");
  EXPECT_NE(host().find(".lang-tab-item > button.lang-tab-remove[aria-label=\"Remove French\"]"), nullptr);
  EXPECT_EQ(host().find(".lang-picker-dropdown"), nullptr);
  EXPECT_EQ(host().find("p.lang-tab-images-hint")->text(), "Images here belong to French only.");

  // A title typed on screen 3 of a language without captions pads its list to three.
  (void)ws().change_project([](ProjectState& s) { s.locale_sources["fr-FR"] = {"/s/1.png", "/s/2.png", "/s/3.png"}; });
  host().settle();
  EXPECT_EQ(host().find_all(".source-item").size(), 3u);
  EXPECT_EQ(host().find(".lang-tab-active .tab-badge")->text(), "3");
  EXPECT_EQ(host().find_all("img.source-thumb")[1]->attr("alt"), "Source screenshot 2");
  EXPECT_EQ(host().find_all("img.source-thumb")[1]->attr("src"), "/localimg/%2Fs%2F2.png");
  ASSERT_TRUE(test::input_at(host(), "input[placeholder=\"Title (e.g. Welcome)\"]", 2, "Third"));
  EXPECT_EQ(read_project().locale_texts.at("fr-FR"),
            (std::vector<CaptionPair>{{"", ""}, {"", ""}, {"Third", ""}}));
  ASSERT_TRUE(test::input_at(host(), "input[placeholder=\"Short description\u2026\"]", 1, "second"));

  // Removing screen 1 moves the later screens up with their captions.
  ASSERT_TRUE(host().click("button[aria-label=\"Remove image 1\"]"));
  ProjectState saved = read_project();
  EXPECT_EQ(saved.locale_sources.at("fr-FR"), (Strings{"/s/2.png", "/s/3.png"}));
  EXPECT_EQ(saved.locale_texts.at("fr-FR"), (std::vector<CaptionPair>{{"", "second"}, {"Third", ""}}));
  EXPECT_EQ(host().find(".lang-tab-active .tab-badge")->text(), "2");
  EXPECT_EQ(test::texts_of(host(), ".source-index"), (Strings{"1.", "2."}));
  EXPECT_EQ(titles(), (Strings{"", "Third"}));

  // Removing the current language makes English current; its data stays in the file.
  ASSERT_TRUE(host().click("button[aria-label=\"Remove French\"]"));
  saved = read_project();
  EXPECT_EQ(saved.locales, Strings{"en-US"});
  EXPECT_EQ(saved.locale_sources.at("fr-FR").size(), 2u);
  EXPECT_EQ(ws().current_language.peek(), "en-US");
  EXPECT_EQ(active_tab(), "English");

  // Added again, French comes back with its screens and captions.
  toggle_list();
  ASSERT_TRUE(test::click_text(host(), "button.lang-picker-item", "Frenchfr-FR"));
  EXPECT_EQ(titles(), (Strings{"", "Third"}));

  // A tab click changes the current language and saves nothing; removing a
  // language that is not current leaves the current one alone.
  ASSERT_TRUE(test::click_text(host(), ".lang-tab", "English0"));
  EXPECT_EQ(active_tab(), "English");
  ws().add_language("hi");
  host().settle();
  ASSERT_TRUE(host().click("button[aria-label=\"Remove Hindi\"]"));
  EXPECT_EQ(ws().current_language.peek(), "en-US");

  // "All languages added" exactly when nothing is left to offer.
  for (const StoreLanguage& language : store_languages()) ws().add_language(language.code);
  host().settle();
  toggle_list();
  EXPECT_TRUE(offers().empty());
  EXPECT_TRUE(all_added_shown());
  toggle_list();
  ws().add_language("xx-YY");  // written by hand: eleven codes, nothing to offer
  host().settle();
  toggle_list();
  EXPECT_TRUE(all_added_shown());
  ASSERT_TRUE(host().click(".lang-picker-backdrop"));
  EXPECT_EQ(host().find(".lang-picker-dropdown"), nullptr);
  ws().remove_language("ur");  // ten codes, one of them not in the table: Urdu is offered
  host().settle();
  toggle_list();
  EXPECT_EQ(offers(), Strings{"Urdu"});
  EXPECT_FALSE(all_added_shown());

  // The hand-written code shows as itself and can be removed.
  EXPECT_EQ(tab_names().back(), "xx-YY");
  ASSERT_TRUE(host().click("button[aria-label=\"Remove xx-YY\"]"));
  EXPECT_EQ(read_project().locales.size(), 9u);
}

TEST_F(LanguagesStepTest, AKeystrokeInOneCaptionCostsTheSameWithFiftyScreens) {
  const auto screens = [](std::size_t n) {
    ProjectState s;
    for (std::size_t i = 0; i < n; ++i) s.locale_sources["en-US"].push_back("/s/" + std::to_string(i) + ".png");
    return s;
  };
  const auto keystroke_ops = [&](std::size_t index) {
    EXPECT_TRUE(test::input_at(host(), "input[placeholder=\"Title (e.g. Welcome)\"]", index, "W"));
    return host().last_patch().size();
  };
  open(screens(2));
  const std::size_t with_two = keystroke_ops(1);
  (void)ws().change_project([&](ProjectState& s) { s = screens(50); });
  host().settle();
  ASSERT_EQ(host().find_all(".source-item").size(), 50u);
  const std::size_t with_fifty = keystroke_ops(49);
  EXPECT_EQ(with_fifty, with_two);
  EXPECT_LE(with_fifty, 4u);
  EXPECT_EQ(read_project().locale_texts.at("en-US")[49].first, "W");
}

}  // namespace
}  // namespace mq
