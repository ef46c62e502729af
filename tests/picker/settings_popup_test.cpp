// The settings pop-up: each edit stored as typed (the steps read as a number and
// clamped) and written at once, a text that is no number leaving the file alone,
// the kit's general section inside, and the three ways to close it.
#include "src/picker/settings_popup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop-kit/src/services.h"
#include "src/core/files.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "tests/support/temp_dir.h"
#include "ui/headless.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The text is parsed first and clamped to 10 to 50 second, so "5" gives 10 and "80" gives 50. A
// text that does not parse gives no value at all instead of a border value.
TEST(InferenceSteps, TypedTextsAreClampedOrIgnored) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> stored;
  };
  // 4294967295 is the largest 32-bit value, so it still parses and clamps to 50; one more does not
  // fit and is rejected. A leading plus is accepted, while a leading space, a minus sign or a
  // fraction is not.
  for (const Case& c : {Case{"5", 10u}, Case{"80", 50u}, Case{"30", 30u}, Case{"10", 10u}, Case{"50", 50u},
                        Case{"+42", 42u}, Case{"0", 10u}, Case{"4294967295", 50u}, Case{"", std::nullopt},
                        Case{"abc", std::nullopt}, Case{"4294967296", std::nullopt}, Case{"-5", std::nullopt},
                        Case{" 30", std::nullopt}, Case{"3.5", std::nullopt}}) {
    EXPECT_EQ(inference_steps_from_text(c.text), c.stored) << c.text;
  }
}

// Mounts the pop-up in a headless host, with its settings signal in the root context and its
// settings file inside a temporary home. Tests drive it with page events and then compare up to
// three places: the signal, the file as read back from disk, and the value shown in the field.
class SettingsPopupTest : public ::testing::Test {
 protected:
  SettingsPopupTest()
      : home_env_("HOME", home_.path().string()), config_env_("XDG_CONFIG_HOME", (home_.path() / ".config").string()) {
    Settings start = default_settings();
    start.inference_steps = 28;
    settings_ = ui::make_signal(start);
    ui::provide_root_context(host_.runtime(), SettingsSignal(settings_));
    theme_ = kit::ThemeState{ui::make_signal(false), ui::make_signal(false)};
    // Closing only counts here and nothing unmounts the pop-up, so one test can close it several
    // times.
    host_.mount(ui::component(SettingsPopup, SettingsPopupProps{theme_, [this] { ++closed_; }}));
  }

  // The selector must match an element, since the result of find is used directly. "?" means the
  // element has no value attribute, which keeps that case apart from an empty field.
  std::string value(std::string_view selector) const { return host_.find(selector)->attr("value").value_or("?"); }

  // Declaration order matters: the folder exists before the variables are pointed at it, and since
  // members are destroyed in reverse, the host goes away while both variables and the folder are
  // still in place.
  test::TempDir home_;
  test::ScopedEnv home_env_;
  test::ScopedEnv config_env_;
  ui::TestHost host_;
  ui::Signal<Settings> settings_;
  kit::ThemeState theme_;
  int closed_ = 0;
};

TEST_F(SettingsPopupTest, ShowsTheFieldsTheGeneralSectionAndTheSettingsPath) {
  const ui::DomNode* dialog = host_.find(".settings-popup.settings-popup-wide");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->attr("role"), "dialog");
  EXPECT_EQ(dialog->attr("aria-modal"), "true");
  EXPECT_EQ(dialog->attr("aria-label"), "Settings");
  EXPECT_NE(host_.find(".settings-backdrop"), nullptr);
  EXPECT_EQ(host_.find(".modal-head h2")->text(), "Settings");
  EXPECT_EQ(host_.find(".modal-close")->attr("title"), "Close");
  EXPECT_EQ(host_.find(".modal-close")->text(), "×");

  std::vector<std::string> labels;
  for (const ui::DomNode* l : host_.find_all(".settings-field label")) labels.push_back(l->text());
  EXPECT_EQ(labels, (std::vector<std::string>{"fal.ai API Key", "Device Style", "Inference Steps"}));
  std::vector<std::string> sections;
  for (const ui::DomNode* s : host_.find_all(".settings-section-title")) sections.push_back(s->text());
  EXPECT_EQ(sections, (std::vector<std::string>{"Screenshot Generation", "General"}));
  const auto inputs = host_.find_all(".settings-field input.text-input");
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0]->attr("type"), "password");
  EXPECT_EQ(inputs[0]->attr("placeholder"), "Enter your fal.ai API key");
  EXPECT_EQ(inputs[1]->attr("placeholder"), "modern smartphone");
  EXPECT_EQ(inputs[1]->attr("value"), "modern smartphone");
  EXPECT_EQ(inputs[2]->attr("type"), "number");
  EXPECT_EQ(inputs[2]->attr("min"), "10");
  EXPECT_EQ(inputs[2]->attr("max"), "50");
  EXPECT_EQ(inputs[2]->attr("value"), "28");
  const auto hints = host_.find_all(".settings-field .settings-hint");
  ASSERT_EQ(hints.size(), 4u);
  EXPECT_NE(hints[0]->text().find("fal.ai"), std::string::npos);
  EXPECT_EQ(hints[1]->text(), "e.g. modern smartphone, iPhone 16, iPad Pro");
  EXPECT_EQ(hints[2]->text(), "More steps = better quality but slower (10–50)");
  // The hint is compared with settings_path(), and the next line pins that path to the temporary
  // config folder, so showing the path and resolving it are checked separately.
  EXPECT_EQ(hints[3]->text(), "Config: " + path_text(settings_path()));
  EXPECT_EQ(path_text(settings_path()), path_text(home_.path() / ".config" / "framequill" / "settings.json"));
  EXPECT_NE(host_.find(".modal-body .kit-set-general"), nullptr);
  EXPECT_EQ(host_.find(".kit-set-seg .kit-on")->text(), "Dark");
}

TEST_F(SettingsPopupTest, EachEditIsStoredAsTypedAndWrittenAtOnce) {
  // load_settings reads the stored settings again, so a match right after the input event means
  // that no save step is needed.
  ASSERT_TRUE(host_.input("input[type=password]", "fal-secret "));
  EXPECT_EQ(load_settings().fal_key, "fal-secret ");  // the trailing space is kept
  EXPECT_EQ(value("input[type=password]"), "fal-secret ");
  ASSERT_TRUE(host_.input("input[placeholder=\"modern smartphone\"]", " iPhone 16"));
  EXPECT_EQ(load_settings().phone_style, " iPhone 16");

  // The steps are clamped and stored when the field is left.
  struct Case {
    std::string typed;
    std::uint32_t stored;
  };
  for (const Case& c : {Case{"5", 10}, Case{"80", 50}, Case{"30", 30}}) {
    // The change event stands for leaving the field. Afterwards the field itself shows the clamped
    // number, so "5" turns into 10 on screen too.
    ASSERT_TRUE(host_.change("input[type=number]", c.typed));
    EXPECT_EQ(settings_.peek().inference_steps, c.stored) << c.typed;
    EXPECT_EQ(load_settings().inference_steps, c.stored) << c.typed;
    EXPECT_EQ(value("input[type=number]"), std::to_string(c.stored));
  }
}

// Typed key by key, "3" then "30" reads as typed and nothing is stored until the
// field is left or Enter is pressed; then 30 is stored, not a clamp of "3".
TEST_F(SettingsPopupTest, StepsTypedKeyByKeyAreStoredWhenTheFieldIsLeftOrEnterIsPressed) {
  const fs::path file = settings_path();
  for (const bool by_enter : {true, false}) {
    // With the file gone, its reappearance marks a write. If there is no file yet, fs::remove just
    // returns false.
    fs::remove(file);
    const std::uint32_t before = settings_.peek().inference_steps;
    ASSERT_TRUE(host_.input("input[type=number]", "3"));
    EXPECT_EQ(value("input[type=number]"), "3");
    // The second round types 31 because the first left 30 stored; storing 30 again would look the
    // same in the signal as storing nothing.
    ASSERT_TRUE(host_.input("input[type=number]", by_enter ? "30" : "31"));
    EXPECT_EQ(value("input[type=number]"), by_enter ? "30" : "31");
    EXPECT_EQ(settings_.peek().inference_steps, before);
    EXPECT_FALSE(fs::exists(file));
    if (by_enter) {
      ASSERT_TRUE(host_.keydown("input[type=number]", "3"));  // another key commits nothing
      EXPECT_FALSE(fs::exists(file));
      ASSERT_TRUE(host_.keydown("input[type=number]", "Enter"));
    } else {
      ASSERT_TRUE(host_.change("input[type=number]", "31"));
    }
    const std::uint32_t want = by_enter ? 30u : 31u;
    EXPECT_EQ(settings_.peek().inference_steps, want);
    EXPECT_EQ(load_settings().inference_steps, want);
    EXPECT_EQ(value("input[type=number]"), std::to_string(want));
  }
  // Typed past the top: shown as typed, stored clamped.
  ASSERT_TRUE(host_.input("input[type=number]", "9"));
  ASSERT_TRUE(host_.input("input[type=number]", "99"));
  EXPECT_EQ(value("input[type=number]"), "99");
  ASSERT_TRUE(host_.keydown("input[type=number]", "Enter"));
  EXPECT_EQ(load_settings().inference_steps, 50u);
  EXPECT_EQ(value("input[type=number]"), "50");
}

TEST_F(SettingsPopupTest, AStepsTextThatIsNoNumberLeavesTheFileUntouchedAndSaysWhy) {
  // Stores 30 first, which is the number that each message below says was kept.
  ASSERT_TRUE(host_.change("input[type=number]", "30"));
  const fs::path file = settings_path();
  const std::string before = test::slurp(file);
  fs::remove(file);  // any write would bring it back
  struct Case {
    std::string text;
    std::string why;
  };
  for (const Case& c : {Case{"", "No number typed — kept 30"},
                        Case{"abc", "“abc” can't be read as a number of steps — kept 30"},
                        Case{"4294967296", "“4294967296” can't be read as a number of steps — kept 30"}}) {
    // Typing comes first and leaving the field second, as in a browser; after both, the field has
    // to be back at 30 and the reason has to show.
    ASSERT_TRUE(host_.input("input[type=number]", c.text));
    ASSERT_TRUE(host_.change("input[type=number]", c.text));
    EXPECT_FALSE(fs::exists(file)) << c.text;
    EXPECT_EQ(settings_.peek().inference_steps, 30u) << c.text;
    EXPECT_EQ(value("input[type=number]"), "30") << c.text;  // the field shows what the file holds
    ASSERT_NE(host_.find(".hint-error"), nullptr) << c.text;
    EXPECT_EQ(host_.find(".hint-error")->text(), c.why);
  }
  EXPECT_NE(before.find("\"inference_steps\": 30"), std::string::npos);
  // A number that can be read, here 12, also takes the old message away.
  ASSERT_TRUE(host_.change("input[type=number]", "12"));
  EXPECT_EQ(host_.find(".hint-error"), nullptr);
}

TEST_F(SettingsPopupTest, TheBackdropTheCloseButtonAndEscapeClose) {
  ASSERT_TRUE(host_.click(".modal-close"));
  EXPECT_EQ(closed_, 1);
  ASSERT_TRUE(host_.click(".settings-backdrop"));
  EXPECT_EQ(closed_, 2);
  ASSERT_TRUE(host_.click(".settings-popup .modal-body"));  // inside the window: stays open
  EXPECT_EQ(closed_, 2);

  // Escape is caught by a script in the page, so the test finds the script by its text and takes
  // its index; if several match, the last one counts. page_send then plays that script's message,
  // with no key event involved.
  std::optional<std::size_t> listener;
  for (std::size_t i = 0; i < host_.scripts().size(); ++i) {
    if (host_.scripts()[i].find("'Escape'") != std::string::npos) listener = i;
  }
  ASSERT_TRUE(listener);
  host_.page_send(*listener, true);
  EXPECT_EQ(closed_, 3);
}

TEST_F(SettingsPopupTest, ChoosingTheLightThemeSwitchesAndMarksTheChoice) {
  ASSERT_TRUE(host_.click(".kit-set-seg button.kit-on"));  // "Dark" again: nothing
  EXPECT_FALSE(theme_.chosen.peek());
  // The button not chosen has an empty class attribute, and that is how the selector finds it.
  ASSERT_TRUE(host_.click(".kit-set-seg button[class=\"\"]"));
  EXPECT_TRUE(theme_.light.peek());
  EXPECT_TRUE(theme_.chosen.peek());
  EXPECT_EQ(host_.find(".kit-set-seg .kit-on")->text(), "Light");
}

}  // namespace
}  // namespace mq
