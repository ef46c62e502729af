// The Store text step in the headless host over a workspace: which language it
// edits, the tabs and their marks, the Copy rule, the counters against the
// stores' limits, and every keystroke saved to the project file.
#include "src/workspace/pages/metadata_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/view/step_pages.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

// Fields not set here keep the values of default_project_state(). An empty `locales` is a valid
// argument and gives a project without languages.
ProjectState texts_project(PlatformType platform, std::vector<std::string> locales) {
  ProjectState s = default_project_state();
  s.app_name = "Harbour";
  s.version = "1.2.0";
  s.platform_type = platform;
  s.locales = std::move(locales);
  return s;
}

// Tests that loop over cases call open() and then leave() in every pass, so one fixture object
// serves several projects. Checks read either the drawn page through host() or the saved file
// through read_project().
class MetadataStepTest : public test::WorkspaceTest {
 protected:
  // Loading puts English first among the languages, so the languages are set
  // once the project is open.
  void open(const ProjectState& s, std::string current = "") {
    write_project(s);
    mount([] { return ui::component(MetadataStep); });
    (void)ws().change_project([&](ProjectState& p) { p.locales = s.locales; });
    // The page was first drawn with the languages as loaded; settling here lets it redraw with the
    // test's own list before a check looks at it.
    host().settle();
    // An empty `current` leaves the workspace's own choice of language in place. Otherwise the
    // code is set directly instead of by a tab click, so a code that has no tab, such as de-DE,
    // can be current too.
    if (!current.empty()) {
      ws().current_language.set(std::move(current));
      host().settle();
    }
  }
  std::string text_of(std::string_view selector) {
    const ui::DomNode* n = host().find(selector);
    return n ? n->text() : "<none>";
  }
  std::vector<std::string> tab_names() {
    std::vector<std::string> out;
    for (const ui::DomNode* n : host().find_all("button.lang-tab")) out.push_back(n->text());
    return out;
  }
  // Looked up anew on every call, so the answer fits the page after the latest event; nullptr
  // means that no Copy button is drawn.
  const ui::DomNode* copy_button() { return host().find("div.lang-tab-bar-right button"); }
};

TEST_F(MetadataStepTest, TheEditedLanguageAndTheCopyButton) {
  struct Case {
    std::string what;
    std::vector<std::string> locales;
    std::string current;
    std::map<std::string, StoreText> texts;
    std::string active;  // the active tab's name, "" for none
    std::string copy;    // the Copy button's text, "" for none
  };
  // StoreText is filled by position: the description comes first, the keywords second and the
  // short description last.
  const StoreText keywords_only{"", "boats, harbour", "", "", ""};
  const StoreText blank_description{"   ", "", "", "", ""};
  // The page edits the current language if the project lists it, otherwise the first one: de-DE is
  // not listed, so English is active. Copy appears when the edited language is not the first and
  // the first has at least one text that is not empty. Blanks are not trimmed for this, so a
  // description of three spaces is enough to offer it.
  const Case cases[] = {
      {"current language not in the project", {"en-US", "fr-FR"}, "de-DE", {{"en-US", keywords_only}}, "English", ""},
      {"another language", {"en-US", "fr-FR"}, "fr-FR", {{"en-US", keywords_only}}, "French", "Copy from English"},
      {"the first language's texts all empty", {"en-US", "fr-FR"}, "fr-FR", {{"en-US", StoreText{}}}, "French", ""},
      {"the first language has no entry", {"en-US", "fr-FR"}, "fr-FR", {{"fr-FR", keywords_only}}, "French", ""},
      {"a description of blanks still counts",
       {"en-US", "fr-FR"},
       "fr-FR",
       {{"en-US", blank_description}},
       "French",
       "Copy from English"},
      {"a code outside the table keeps its code",
       {"pt-BR", "fr-FR"},
       "fr-FR",
       {{"pt-BR", keywords_only}},
       "French",
       "Copy from pt-BR"},
      {"no languages", {}, "en-US", {{"en-US", keywords_only}}, "", ""},
  };
  for (const Case& c : cases) {
    ProjectState s = texts_project(PlatformType::Ios, c.locales);
    // The texts go in before open(), which writes them to the project file and afterwards sets
    // nothing but the languages.
    s.store_texts = c.texts;
    open(s, c.current);
    EXPECT_EQ(host().find_all("button.lang-tab").size(), c.locales.size()) << c.what;
    const ui::DomNode* active = host().find("button.lang-tab-active");
    EXPECT_EQ(active ? active->text() : "", c.active) << c.what;
    EXPECT_EQ(copy_button() ? copy_button()->text() : "", c.copy) << c.what;
    // Falling back to the first language is a matter of display: with de-DE current, the English
    // tab is active while current_language still says de-DE.
    EXPECT_EQ(ws().current_language.peek(), c.current) << c.what << ": drawing changes no language";
    leave();
  }
}

// English holds just keywords, and French holds the other four texts. A copy that merged or
// skipped empty texts would leave "Une appli" in place, so the empty French description afterwards
// proves a full replacement.
TEST_F(MetadataStepTest, CopyReplacesAllFiveTextsAndTabsSwitchTheLanguage) {
  ProjectState s = texts_project(PlatformType::Ios, {"en-US", "fr-FR"});
  s.store_texts["en-US"] = StoreText{"", "boats, harbour", "", "", ""};
  s.store_texts["fr-FR"] = StoreText{"Une appli", "", "Promo", "Corrections", "Court"};
  open(s, "en-US");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"English", "French"}));
  // English is the first language and the one being edited, so there is nothing to copy from.
  EXPECT_EQ(copy_button(), nullptr);

  ASSERT_TRUE(host().click("button.lang-tab[data-lang=fr-FR]"));
  EXPECT_EQ(ws().current_language.peek(), "fr-FR");
  EXPECT_EQ(text_of("button.lang-tab-active"), "French");
  EXPECT_EQ(host().find("textarea[aria-label=Description]")->attr("value"), "Une appli");
  ASSERT_NE(copy_button(), nullptr);
  EXPECT_EQ(copy_button()->attr("title"), "Start from the English text, then translate");
  EXPECT_EQ(copy_button()->attr("class"), "btn btn-sm");

  ASSERT_TRUE(host().click("div.lang-tab-bar-right button"));
  // The file is compared as a whole StoreText, and the next check makes sure that the control on
  // the page was emptied along with it.
  EXPECT_EQ(read_project().store_texts.at("fr-FR"), (StoreText{"", "boats, harbour", "", "", ""}));
  EXPECT_EQ(host().find("textarea[aria-label=Description]")->attr("value"), "");
}

// With no tab to choose, the typed text is stored under en-US. The at() call throws if that entry
// was not created, which fails the test.
TEST_F(MetadataStepTest, WithoutLanguagesTypingEditsEnglish) {
  open(texts_project(PlatformType::Ios, {}));
  EXPECT_TRUE(host().find_all("button.lang-tab").empty());
  EXPECT_EQ(copy_button(), nullptr);
  ASSERT_TRUE(host().input("textarea[aria-label=Description]", "Boats"));
  EXPECT_EQ(read_project().store_texts.at("en-US").description, "Boats");
}

TEST_F(MetadataStepTest, CountersCountCharactersAndKeepTextsOverTheLimit) {
  // A project for both stores puts every control named in the table on one page, so the loop needs
  // no second open().
  open(texts_project(PlatformType::IosAndroid, {"en-US"}));
  struct Case {
    std::string field;  // the control's label
    std::string text;
    std::string counter;
    std::string cls;
  };
  std::string four_emoji;
  // This character takes four bytes in UTF-8, so four of them are 16 bytes; the expected counter
  // of 4 shows that characters are counted and not bytes.
  for (int i = 0; i < 4; ++i) four_emoji += "\U0001F6A2";
  // A limit is inclusive: 4000 of 4000 is fine and 4001 is marked as over. Blanks count as well:
  // two spaces, 79 letters and one more space make 82 of 80.
  const Case cases[] = {
      {"Description", std::string(4000, 'a'), "4000/4000", "char-count"},
      {"Description", std::string(4001, 'a'), "4001/4000", "char-count char-over"},
      {"What's new", four_emoji, "4/4000", "char-count"},
      {"Keywords", std::string(101, 'k'), "101/100", "char-count char-over"},
      {"Promotional text", std::string(170, 'p'), "170/170", "char-count"},
      {"Short description", "  " + std::string(79, 's') + " ", "82/80", "char-count char-over"},
  };
  // The cases type into the same open page one after another, so the second Description text, with
  // 4001 characters, is the one found in the file after the loop.
  for (const Case& c : cases) {
    const std::string control = "[aria-label=\"" + c.field + "\"]";
    ASSERT_TRUE(host().input(control, c.text)) << c.field;
    const ui::DomNode* field = host().find(control)->parent();
    const ui::DomNode* counter = nullptr;
    // The counter has no label of its own. It is recognised as the span whose grandparent is the
    // field around the control, which rules out the counters of other fields.
    for (const ui::DomNode* n : host().find_all("div.settings-field span")) {
      if (n->parent()->parent() == field) counter = n;
    }
    ASSERT_NE(counter, nullptr) << c.field;
    EXPECT_EQ(counter->text(), c.counter) << c.field;
    EXPECT_EQ(counter->attr("class"), c.cls) << c.field;
  }
  const StoreText saved = read_project().store_texts.at("en-US");
  EXPECT_EQ(saved.description, std::string(4001, 'a'));  // kept whole, never cut
  EXPECT_EQ(saved.whats_new, four_emoji);
  EXPECT_EQ(saved.short_description, "  " + std::string(79, 's') + " ");  // not trimmed

  ASSERT_TRUE(host().input("input[aria-label=\"Support URL\"]", " https://harbour.test/help"));
  EXPECT_EQ(read_project().support_url, " https://harbour.test/help");
  EXPECT_EQ(host().find("input[aria-label=\"Support URL\"]")->attr("value"), " https://harbour.test/help");
}

// A support URL the stores would refuse is kept as typed and marked as such.
TEST_F(MetadataStepTest, ASupportUrlThatIsNoHttpsAddressIsMarked) {
  ProjectState s;
  s.platform_type = PlatformType::Ios;
  s.locales = {"en-US"};
  open(s);
  const std::string field = "input[aria-label=\"Support URL\"]";
  const std::string error =
      "Not an absolute https address (e.g. https://example.com/support): the stores refuse it.";
  struct Case {
    std::string typed;
    bool marked;
  };
  for (const Case& c : {Case{"http://harbour.test/help", true}, Case{"harbour.test/help", true},
                        Case{"https://", true}, Case{"", false}, Case{" https://harbour.test/help ", false}}) {
    ASSERT_TRUE(host().input(field, c.typed));
    EXPECT_EQ(read_project().support_url, c.typed);
    EXPECT_EQ(text_of(".settings-field .hint-error"), c.marked ? error : "<none>") << c.typed;
    EXPECT_EQ(host().find(field)->attr("class"), c.marked ? "text-input input-invalid" : "text-input") << c.typed;
  }
}

TEST_F(MetadataStepTest, CardsAndHintsFollowThePlatform) {
  struct Case {
    PlatformType platform;
    std::vector<std::string> headings;
    std::string whats_new_hint;
  };
  const std::string short_hint = "Release notes for this version.";
  const std::string play_hint =
      "App Store release notes, and Play release notes (Play keeps the first 500 characters).";
  // The longer hint appears whenever Google Play is among the targets, with or without the App
  // Store. A desktop project has no store card but still shows the release notes field.
  const Case cases[] = {
      {PlatformType::Desktop, {}, short_hint},
      {PlatformType::Ios, {"App Store"}, short_hint},
      {PlatformType::Android, {"Google Play"}, play_hint},
      {PlatformType::IosAndroid, {"App Store", "Google Play"}, play_hint},
  };
  for (const Case& c : cases) {
    open(texts_project(c.platform, {"en-US"}));
    std::vector<std::string> headings;
    for (const ui::DomNode* n : host().find_all("div.card h2")) headings.push_back(n->text());
    EXPECT_EQ(headings, c.headings) << platform_type_text(c.platform);
    // The hint is found by position, as the last child of the element that holds the control; a
    // node added after it would break this check.
    EXPECT_EQ(host().find("[aria-label=\"What's new\"]")->parent()->children().back()->text(), c.whats_new_hint);
    EXPECT_EQ(host().find_all("div.meta-body div.settings-field").size(), 2u);
    leave();
  }
}

// On iOS a description is enough for a tab's mark; with Google Play the short description is
// needed too. French is never marked, because its description is two blanks, and blanks do not
// count here, unlike in the Copy rule.
TEST_F(MetadataStepTest, TabMarksAndThePlayTitleLine) {
  struct Case {
    PlatformType platform;
    std::string app_name;
    bool marked;              // en-US has a description and an empty short description
    std::string title_class;  // "" when there is no Google Play card
  };
  // The Play title may have 30 characters, so a name of 30 keeps the plain hint class and one of
  // 31 turns it into an error.
  const Case cases[] = {
      {PlatformType::Ios, std::string(31, 'n'), true, ""},
      {PlatformType::Android, std::string(30, 'n'), false, "settings-hint"},
      {PlatformType::IosAndroid, std::string(31, 'n'), false, "settings-hint hint-error"},
  };
  for (const Case& c : cases) {
    ProjectState s = texts_project(c.platform, {"en-US", "fr-FR"});
    s.app_name = c.app_name;
    s.store_texts["en-US"] = StoreText{"Boats", "", "", "", ""};
    s.store_texts["fr-FR"] = StoreText{"  ", "", "", "", "Court"};
    open(s);
    const auto marks = host().find_all("button.lang-tab span.tab-done");
    EXPECT_EQ(marks.size(), c.marked ? 1u : 0u) << platform_type_text(c.platform);
    const ui::DomNode* title = nullptr;
    for (const ui::DomNode* n : host().find_all("p.settings-hint")) {
      // Several hints share the class, so the title line is told apart by how its text begins.
      if (n->text().starts_with("The Play title")) title = n;
    }
    if (c.title_class.empty()) {
      EXPECT_EQ(title, nullptr);
    } else {
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->attr("class"), c.title_class);
      // size() counts bytes, which equals the number of characters here because the names are
      // plain ASCII; a name of 31 letters gives "31/30".
      EXPECT_EQ(title->text(), "The Play title is the App Name from the App step (\"" + c.app_name + "\", " +
                                   std::to_string(c.app_name.size()) + "/30).");
    }
    leave();
  }
}

}  // namespace
}  // namespace mq
