// The Screenshots page in the headless host, over a workspace of a temporary project.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/view/step_pages.h"
#include "tests/support/workspace_fixture.h"
#include "ui/hooks.h"

namespace mq {
namespace {

using Phase = GenerationState::Phase;

// A test changes `state` first and then calls open(), which writes it to the project file. Once
// the page is open, changing `state` has no effect on it, and changes go through
// ws().change_project() followed by host().settle().
class ScreenshotsStepTest : public test::WorkspaceTest {
 protected:
  ScreenshotsStepTest() {
    // French is listed but has no source image, while English has one. The notice test and the
    // refusal in GenerateButtonsCallTheStarters depend on this gap.
    state.locales = {"en-US", "fr-FR"};
    state.locale_sources = {{"en-US", {"/raw/a.png"}}};
  }
  void open() {
    write_project(state);
    mount([] { return ui::component(ScreenshotsStep); });
  }
  std::string text(std::string_view selector) const {
    // The cast lets this const method call host(), which the fixture offers for non-const objects;
    // the lookup itself changes nothing.
    const ui::DomNode* node = const_cast<ScreenshotsStepTest*>(this)->host().find(selector);
    return node ? node->text() : "<none>";
  }
  bool shown(std::string_view selector) { return host().find(selector) != nullptr; }

  // This initializer runs before the constructor's body, so the languages and sources set there
  // replace the defaults.
  ProjectState state = default_project_state();
};

TEST_F(ScreenshotsStepTest, NoticeNamesMissingLanguagesAndLeadsToThem) {
  open();
  EXPECT_EQ(text(".notice-card p"), "No source images yet for: French.");
  ASSERT_TRUE(host().click(".notice-card button"));
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Languages);
  // Calling back() on an empty list would be undefined, so the test stops here if the click ran no
  // script.
  ASSERT_FALSE(host().scripts().empty());
  EXPECT_EQ(host().scripts().back(), "window.scrollTo(0, 0);");
}

TEST_F(ScreenshotsStepTest, SectionsFollowPlatformAndExportFlags) {
  struct Case {
    PlatformType platform;
    bool export_ios, export_android;
    bool desktop, ios, ios_list, android, android_list;
  };
  // A store's switch is shown if the platform includes that store or its export flag is on: the
  // Android row with export_ios set still shows the iOS switch. The list of sizes needs the flag
  // itself, so the third row has the iOS switch without its list.
  const Case cases[] = {
      {PlatformType::Desktop, false, false, true, false, false, false, false},
      {PlatformType::Android, true, true, false, true, true, true, true},
      {PlatformType::IosAndroid, false, true, false, true, false, true, true},
      {PlatformType::Ios, true, false, false, true, true, false, false},
  };
  // The page is opened once and the project changed under it, so sections must appear and
  // disappear by redrawing.
  open();
  for (const Case& c : cases) {
    (void)ws().change_project([&](ProjectState& s) {
      s.platform_type = c.platform;
      s.export_ios = c.export_ios;
      s.export_android = c.export_android;
    });
    host().settle();
    const int platform = static_cast<int>(c.platform);
    // The numbers in the ids count from zero, so chk-desktop-2 is the third desktop size.
    EXPECT_EQ(shown("#chk-desktop-2"), c.desktop) << platform;
    EXPECT_EQ(shown("#chk-ios"), c.ios) << platform;
    EXPECT_EQ(shown("#chk-ios-3"), c.ios_list) << platform;
    EXPECT_EQ(shown("#chk-android"), c.android) << platform;
    EXPECT_EQ(shown("#chk-android-1"), c.android_list) << platform;
  }
  // This relies on the last row, an iOS project with export on, which leaves the iOS sizes
  // visible. The name and the pixel size are separate pieces of text, hence no space between them.
  EXPECT_EQ(text("label[for=chk-ios-1]"), "iPhone 6.7\" Display1290×2796");
}

TEST_F(ScreenshotsStepTest, CheckboxesSaveTheirFlags) {
  state.platform_type = PlatformType::IosAndroid;
  // The position in the list is the number in the checkbox id. The second flag starts as false, so
  // the later comparisons also show that neighbours of the changed flag stay untouched.
  state.ios_targets = {true, false, true, true};
  open();
  ASSERT_TRUE(host().change("#chk-ios-0", "false"));
  EXPECT_EQ(read_project().ios_targets, (std::vector<bool>{false, false, true, true}));
  // The attribute is missing altogether when a box is not ticked, so its presence is checked and
  // not its value.
  EXPECT_FALSE(host().find("#chk-ios-0")->attr("checked").has_value());
  // Turning iOS off hides its sizes and keeps their flags.
  ASSERT_TRUE(host().change("#chk-ios", "false"));
  EXPECT_FALSE(read_project().export_ios);
  EXPECT_EQ(read_project().ios_targets, (std::vector<bool>{false, false, true, true}));
  EXPECT_FALSE(shown("#chk-ios-0"));
  EXPECT_TRUE(shown("#chk-ios"));  // an iOS project keeps its switch
}

TEST_F(ScreenshotsStepTest, HexFieldStoresOnlyWholeColours) {
  struct Case {
    std::string typed, stored;
  };
  open();
  // The order matters, since a refused text leaves the colour of the case before it. "3b82f6" is
  // stored with a # added, then five digits and the letters GG are refused and #3b82f6 remains.
  // "#A1b2C3" is stored with its upper and lower case as typed.
  for (const Case& c : {Case{"3b82f6", "#3b82f6"}, Case{"#3B82F", "#3b82f6"}, Case{"#GG0000", "#3b82f6"},
                        Case{"#A1b2C3", "#A1b2C3"}}) {
    ASSERT_TRUE(host().input(".hex-input", c.typed));
    EXPECT_EQ(read_project().primary_color, c.stored) << c.typed;
  }
  ASSERT_TRUE(host().input("input[type=color]", "#00ff00"));
  EXPECT_EQ(read_project().primary_color, "#00ff00");
}

// Text that is no colour says so under its field and is not saved; leaving the
// field shows the stored colour again.
TEST_F(ScreenshotsStepTest, ARefusedColourShowsItsErrorUnderTheField) {
  state.primary_color = "#112233";
  open();
  // The whole file is compared, so a refused colour may not alter any other setting either.
  const std::string before = test::slurp(project_state_path(folder()));
  for (const std::string typed : {"#12345", "red", "#GG0000", ""}) {
    ASSERT_TRUE(host().input(".hex-input", typed));
    EXPECT_EQ(test::slurp(project_state_path(folder())), before) << typed;
    EXPECT_EQ(text(".color-field .hint-error"), "Not saved: use a colour as #RRGGBB, e.g. #3B82F6.") << typed;
    EXPECT_EQ(host().find(".hex-input")->attr("class"), "hex-input input-invalid");
    EXPECT_EQ(host().find_all(".color-field .hint-error").size(), 1u) << "only under the field typed in";
  }
  // The change event stands for leaving the field: the refused text gives way to the stored
  // #112233.
  ASSERT_TRUE(host().change(".hex-input", ""));
  EXPECT_EQ(host().find(".hex-input")->attr("value"), "#112233");
  ASSERT_TRUE(host().input(".hex-input", "#445566"));
  EXPECT_FALSE(shown(".color-field .hint-error"));
  EXPECT_EQ(read_project().primary_color, "#445566");
}

TEST_F(ScreenshotsStepTest, ThemePromptAndRecentChips) {
  const std::string long_prompt(70, 'x');
  // The last letter takes two bytes in UTF-8, so this is 60 characters in 61 bytes. It is shown
  // whole, which proves that the chip's limit counts characters. The prompt of 70 is cut to 57
  // characters and an ellipsis.
  const std::string sixty = std::string(59, 'y') + "é";
  state.theme_history = {long_prompt, sixty};
  open();
  const auto chips = host().find_all(".theme-chip");
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0]->text(), std::string(57, 'x') + "…");
  EXPECT_EQ(chips[0]->attr("title"), long_prompt);
  EXPECT_EQ(chips[1]->text(), sixty);
  ASSERT_TRUE(host().click(".theme-chip"));
  // The chip shows a shortened text, but choosing it must store the full prompt.
  EXPECT_EQ(read_project().theme_prompt, long_prompt);
  ASSERT_TRUE(host().input(".theme-textarea", "  Neon  "));
  EXPECT_EQ(read_project().theme_prompt, "  Neon  ");
}

TEST_F(ScreenshotsStepTest, ButtonsFollowTheStatus) {
  struct Case {
    GenerationState status;
    std::string manual, ai;
    bool disabled, error_card;
  };
  // Either kind of run disables both buttons, so a second run cannot be started from the page,
  // while the busy label and the spinner appear on one button alone. Compositing counts as part of
  // the AI run. After a failure both buttons work again and the error card is shown.
  const Case cases[] = {
      {{}, "Generate Manual", "Generate with AI", false, false},
      {{Phase::Generated, {}}, "Generate Manual", "Generate with AI", false, false},
      {{Phase::GeneratingManual, {}}, " Generating…", "Generate with AI", true, false},
      {{Phase::GeneratingAi, {}}, "Generate Manual", " Generating AI…", true, false},
      {{Phase::Compositing, {}}, "Generate Manual", " Generating AI…", true, false},
      {GenerationState::failed("It broke"), "Generate Manual", "Generate with AI", false, true},
  };
  open();
  for (const Case& c : cases) {
    // The status is set directly on the job, so every phase can be drawn without a real run.
    ws().job(JobKind::Screenshots).state.set(c.status);
    host().settle();
    const int phase = static_cast<int>(c.status.phase);
    EXPECT_EQ(text(".btn-manual"), c.manual) << phase;
    EXPECT_EQ(text(".btn-primary.btn-generate"), c.ai) << phase;
    EXPECT_EQ(host().find(".btn-manual")->attr("disabled").has_value(), c.disabled) << phase;
    EXPECT_EQ(host().find(".btn-primary.btn-generate")->attr("disabled").has_value(), c.disabled) << phase;
    EXPECT_EQ(shown(".btn-manual .spinner"), c.status.phase == Phase::GeneratingManual) << phase;
    EXPECT_EQ(shown(".btn-primary .spinner"), c.ai == " Generating AI…") << phase;
    EXPECT_EQ(shown(".error-card[role=alert]"), c.error_card) << phase;
  }
  // The loop ended on the failed status, so its card is still there to be dismissed; dismissing
  // returns the job to its default state.
  EXPECT_EQ(text(".error-card p"), "It broke");
  ASSERT_TRUE(host().click(".btn-dismiss"));
  EXPECT_EQ(ws().job_state_now<JobKind::Screenshots>(), GenerationState{});
  EXPECT_FALSE(shown(".error-card"));
}

TEST_F(ScreenshotsStepTest, GenerateButtonsCallTheStarters) {
  open();  // fr-FR has no raw screenshots
  ASSERT_TRUE(host().click(".btn-manual"));
  // The starter's refusal reaches the page as the job's error. It names the language by its code,
  // where the notice card uses the display name.
  EXPECT_EQ(text(".error-card p"), "No images for locale(s): fr-FR. Add images in each language tab.");
}

// A run that would make nothing is refused before the last results are cleared:
// the Results list and the files on disk stay as they were.
TEST_F(ScreenshotsStepTest, NothingToGenerateIsRefusedAndClearsNothing) {
  // The old result lies in a folder of its own, outside the project, and stays there for both
  // cases.
  const test::TempDir shots;
  const std::string kept = shots.write("fastlane/old.png", "old").string();
  struct Case {
    std::string what;
    std::function<void(ProjectState&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"no store size",
       [](ProjectState& s) {
         s.ios_targets = {false, false, false, false};
         s.android_targets = {false, false};
       },
       "Pick at least one store size"},
      {"both stores switched off",
       [](ProjectState& s) {
         s.export_ios = false;
         s.export_android = false;
       },
       "Pick at least one store size"},
  };
  for (const Case& c : cases) {
    // The fixture object is shared by both passes, so the state is built from the defaults again;
    // otherwise the first case's cleared sizes would carry over into the second.
    state = default_project_state();
    state.locales = {"en-US"};
    // The one language has an image, so the refusal cannot come from missing images.
    state.locale_sources = {{"en-US", {"/raw/a.png"}}};
    state.generated_urls = {"/localimg/old"};
    state.output_paths = {{"Android Phone [en-US] #1", kept}};
    c.arrange(state);
    open();
    // Read after open(), so that anything opening the project writes is already part of the
    // comparison.
    const std::string before = test::slurp(project_state_path(folder()));
    for (const char* button : {".btn-manual", ".btn-primary.btn-generate"}) {
      ASSERT_TRUE(host().click(button)) << c.what;
      EXPECT_EQ(text(".error-card p"), c.message) << c.what << button;
      EXPECT_EQ(test::slurp(project_state_path(folder())), before) << c.what << button;
      EXPECT_EQ(host().find_all(".preview-item").size(), 1u) << c.what;
      EXPECT_EQ(test::slurp(kept), "old");
      // Without this the first button's message would still be on the page, and the check after
      // the second button could pass on the old card.
      ASSERT_TRUE(host().click(".btn-dismiss"));
    }
    leave();
  }
}

TEST_F(ScreenshotsStepTest, ResultsShowPreviewsAndSavedFiles) {
  open();
  EXPECT_EQ(text(".output-empty"), "Generated screenshots will appear here.");
  EXPECT_FALSE(shown(".saved-files"));
  (void)ws().change_project([](ProjectState& s) {
    // Saved files without preview addresses: the file list appears, while the preview area keeps
    // its empty text. The two parts follow separate fields of the project.
    s.output_paths = {{"Android Phone [en-US] #1", "/p/01.png"}, {"Android Phone [en-US] #2", "/p/02.png"}};
  });
  host().settle();
  EXPECT_TRUE(shown(".output-empty"));
  EXPECT_EQ(text(".saved-files summary"), "2 saved files");
  EXPECT_EQ(host().find_all(".output-path")[1]->text(), "/p/02.png");
  (void)ws().change_project([](ProjectState& s) {
    s.generated_urls = {"/localimg/a", "/localimg/b", "/localimg/c", "/localimg/d"};
  });
  host().settle();
  const auto previews = host().find_all(".preview-item");
  // The checks below index the fourth element, so the test must stop here if there are fewer.
  // Labels count from one: index 3 is "Screen 4".
  ASSERT_EQ(previews.size(), 4u);
  EXPECT_EQ(host().find_all(".preview-label")[3]->text(), "Screen 4");
  EXPECT_EQ(host().find_all(".preview-img")[3]->attr("alt"), "Generated screenshot 4");
  EXPECT_EQ(host().find_all(".preview-img")[3]->attr("src"), "/localimg/d");
  EXPECT_FALSE(shown(".output-empty"));
}

}  // namespace
}  // namespace mq
