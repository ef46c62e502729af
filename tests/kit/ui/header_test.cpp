// The kit's header bar, its Feedback address, the general settings section and
// the theme switch, rendered in the headless host with and without a known
// application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/header.h"
#include "desktop-kit/src/ui/kit_style.h"
#include "desktop-kit/src/ui/settings_general.h"
#include "desktop-kit/src/ui/theme.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// Renders the header bar and the general settings section in a headless host and compares the
// resulting elements, texts and link with exact values. What they show of the application comes
// from the KitApp that a ScopedServiceApp puts in force, with nullptr for a kit that knows none,
// so a test that depends on it declares that guard before it mounts or asks for the address.
// Clicks go through host.click with a CSS selector, and their effect is read back from counters or
// from the theme's two signals.
kit::KitApp app_named(std::string_view name, std::string_view version) {
  kit::KitApp app;
  app.id = "marquelind";
  app.name = name;
  app.version = version;
  app.data_name = "framequill";
  return app;
}

TEST(FeedbackUrl, NamesTheApplicationOnceTheKitKnowsIt) {
  {
    // The inner scope ends this guard before the loop below puts other applications in force.
    kit::ScopedServiceApp none(nullptr);
    EXPECT_EQ(kit::feedback_url(), "https://ortavela.com/en/contact?service=tools");
  }
  struct Case {
    std::string_view name, version, query;
  };
  // Name and version are escaped byte by byte: a bare "&" would start a new parameter, "#" would
  // end the query, and "+" can be read as a space. "Tom & Jerry #1" becomes
  // Tom%20%26%20Jerry%20%231, and the "é" of "Café" is two UTF-8 bytes, hence %C3%A9.
  for (const Case& c : {Case{"Marquelind", "0.1.68", "service=tools&app=Marquelind&v=0.1.68"},
                        Case{"My App 2", "1.0", "service=tools&app=My%20App%202&v=1.0"},
                        Case{"Tom & Jerry #1", "2.0+beta", "service=tools&app=Tom%20%26%20Jerry%20%231&v=2.0%2Bbeta"},
                        Case{"Café", "1", "service=tools&app=Caf%C3%A9&v=1"}}) {
    // Declared before the guard that takes its address, so it is destroyed after it.
    const kit::KitApp app = app_named(c.name, c.version);
    kit::ScopedServiceApp known(&app);
    EXPECT_EQ(kit::feedback_url(), "https://ortavela.com/en/contact?" + std::string(c.query)) << c.name;
  }
}

struct Clicks {
  int settings = 0;
  int connect = 0;
};

TEST(Header, DrawsTheSettingsAndConnectButtonsAndTheFeedbackLink) {
  const kit::KitApp app = app_named("Marquelind", "0.1.68");
  kit::ScopedServiceApp known(&app);
  ui::TestHost host;
  Clicks clicks;
  // The first property is left empty here, which makes the header draw its own gear button; the
  // third is the connect handler, without which the MCP button is missing.
  host.mount(ui::component(kit::Header, kit::HeaderProps{{}, [&] { ++clicks.settings; }, [&] { ++clicks.connect; }}));

  const ui::DomNode* style = host.find("style");
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->text(), kit::kit_stylesheet());
  // The child selector takes the direct children whatever their tag, in document order, so an
  // additional element of any kind breaks the count.
  const auto buttons = host.find_all("header.kit-header > .kit-right > *");
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0]->attr("class"), "kit-btn kit-icon");
  EXPECT_EQ(buttons[0]->attr("title"), "Settings");
  EXPECT_EQ(buttons[0]->attr("aria-label"), "Settings");
  const ui::DomNode* gear = host.find(".kit-icon svg");
  ASSERT_NE(gear, nullptr);
  EXPECT_TRUE(gear->is_svg());
  EXPECT_EQ(gear->attr("viewBox"), "0 0 24 24");
  EXPECT_EQ(gear->attr("aria-hidden"), "true");
  const auto paths = host.find_all(".kit-icon svg path");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0]->attr("d"), "M12 15a3 3 0 100-6 3 3 0 000 6z");
  // rfind with position 0 tries only the start of the text, so a result of 0 means "begins with";
  // the rest of the path is not compared.
  EXPECT_EQ(paths[1]->attr("d")->rfind("M19.4 15a1.65 1.65 0 00.33 1.82", 0), 0u);

  EXPECT_EQ(buttons[1]->text(), "MCP");
  EXPECT_EQ(buttons[1]->attr("title"), "Use Marquelind from Claude Desktop or Claude Code");
  EXPECT_EQ(buttons[2]->tag(), "a");
  EXPECT_EQ(buttons[2]->text(), "Feedback");
  EXPECT_EQ(buttons[2]->attr("href"), "https://ortavela.com/en/contact?service=tools&app=Marquelind&v=0.1.68");
  EXPECT_EQ(buttons[2]->attr("target"), "_blank");
  EXPECT_EQ(buttons[2]->attr("title"), "Ideas, bugs, questions: send them to the person who makes Marquelind");
  // Feedback works through its href and target alone, with no handler on the application's side.
  EXPECT_FALSE(buttons[2]->listens("click"));

  ASSERT_TRUE(host.click(".kit-icon"));
  ASSERT_TRUE(host.click("button[title=\"Use Marquelind from Claude Desktop or Claude Code\"]"));
  // Two clicks that both reached one handler would show as 2 and 0.
  EXPECT_EQ(clicks.settings, 1);
  EXPECT_EQ(clicks.connect, 1);
}

TEST(Header, WithoutConnectOrKitShowsSettingsAndFeedbackOnly) {
  kit::ScopedServiceApp none(nullptr);
  ui::TestHost host;
  host.mount(ui::component(kit::Header, kit::HeaderProps{{}, [] {}, {}}));
  const auto shown = host.find_all(".kit-right > *");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->attr("title"), "Settings");
  EXPECT_EQ(shown[1]->attr("href"), "https://ortavela.com/en/contact?service=tools");
  // Without an application the sentence stops where the name would stand, and the space before it
  // stays.
  EXPECT_EQ(shown[1]->attr("title"), "Ideas, bugs, questions: send them to the person who makes ");
}

TEST(Header, AnElementOfTheApplicationTakesTheSettingsButtonsPlace) {
  kit::ScopedServiceApp none(nullptr);
  ui::TestHost host;
  // The settings handler is passed here too, but the element given first decides what is drawn:
  // the gear is absent.
  host.mount(ui::component(kit::Header, kit::HeaderProps{ui::span().cls("own-settings").text("⚙"), [] {}, {}}));
  EXPECT_NE(host.find(".kit-right > .own-settings"), nullptr);
  EXPECT_EQ(host.find(".kit-icon"), nullptr);
}

// Holds the host and the theme signals for the settings tests. The signals are shared with the
// mounted section, so a test sees a click's effect in theme without asking the section.
class SettingsGeneralTest : public ::testing::Test {
 protected:
  // Starts with chosen at false, so a later true can only come from a click. Call it after the
  // ScopedServiceApp, since the version row depends on the application in force.
  void mount(bool light) {
    theme = kit::ThemeState{ui::make_signal(light), ui::make_signal(false)};
    host.mount(ui::component(kit::SettingsGeneral, kit::SettingsGeneralProps{theme}));
  }
  // Gives an empty text when no option is marked, so a missing mark fails the comparison instead
  // of dereferencing null.
  std::string on_button() const {
    const ui::DomNode* on = host.find(".kit-set-seg .kit-on");
    return on ? on->text() : "";
  }
  ui::TestHost host;
  kit::ThemeState theme;
};

TEST_F(SettingsGeneralTest, ShowsTheAppearanceSwitchAndTheVersion) {
  const kit::KitApp app = app_named("Marquelind", "0.1.68");
  kit::ScopedServiceApp known(&app);
  mount(false);
  EXPECT_EQ(host.find("style")->text(), kit::kit_stylesheet());
  const auto labels = host.find_all(".kit-set-general .kit-set-row .kit-set-label");
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "Appearance");
  EXPECT_EQ(labels[1]->text(), "Version");
  EXPECT_EQ(host.find(".kit-set-muted")->text(), "Marquelind v0.1.68");
  const auto options = host.find_all(".kit-set-seg button");
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0]->text(), "Dark");
  EXPECT_EQ(options[0]->attr("class"), "kit-on");
  EXPECT_EQ(options[1]->text(), "Light");
  EXPECT_EQ(options[1]->attr("class"), "");
}

TEST_F(SettingsGeneralTest, WithoutTheKitTheVersionRowIsLeftOut) {
  kit::ScopedServiceApp none(nullptr);
  mount(true);
  // The row that remains is the appearance switch.
  EXPECT_EQ(host.find_all(".kit-set-row").size(), 1u);
  EXPECT_EQ(host.find(".kit-set-muted"), nullptr);
  EXPECT_EQ(on_button(), "Light");
}

TEST_F(SettingsGeneralTest, OnlyTheOptionNotInForceSwitchesAndMarksTheChoice) {
  kit::ScopedServiceApp none(nullptr);
  mount(false);
  // Choosing what is already in force must not count as a choice, so chosen stays false as well as
  // light.
  ASSERT_TRUE(host.click(".kit-set-seg button.kit-on"));  // "Dark" again
  EXPECT_FALSE(theme.light.peek());
  EXPECT_FALSE(theme.chosen.peek());

  // The class tells the two options apart, so this selector names "Light" now and "Dark" after the
  // switch. The new mark is visible straight after the click, with no settle in between.
  ASSERT_TRUE(host.click(".kit-set-seg button[class=\"\"]"));  // "Light"
  EXPECT_TRUE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
  EXPECT_EQ(on_button(), "Light");

  ASSERT_TRUE(host.click(".kit-set-seg button.kit-on"));  // "Light" again: nothing
  EXPECT_TRUE(theme.light.peek());
  ASSERT_TRUE(host.click(".kit-set-seg button[class=\"\"]"));  // "Dark"
  EXPECT_FALSE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
  EXPECT_EQ(on_button(), "Dark");
}

// Two calls bring light back from true through false to true, while chosen goes to true once and
// stays there: it records that a choice was made, not which one.
TEST(ThemeToggle, MarksTheChoiceThenFlipsTheTheme) {
  ui::TestHost host;
  kit::ThemeState theme{ui::make_signal(true), ui::make_signal(false)};
  kit::theme_toggle(theme);
  EXPECT_FALSE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
  kit::theme_toggle(theme);
  EXPECT_TRUE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
}

}  // namespace
