// The Version step over temporary projects: the bump buttons, what counts as a
// version, the usage hint per platform, the build-number rows and the toggle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/view/step_pages.h"
#include "tests/support/workspace_fixture.h"
#include "tests/workspace/pages/page_helpers.h"

namespace mq {
namespace {

// Each test calls open() first, then drives the mounted page through host() and checks both the
// DOM and what read_project() returns. A shown value and a stored value can differ, so the tests
// compare them separately.
class VersionStepTest : public test::WorkspaceTest {
 protected:
  // Writes the project before mounting, so the first render already has these values. The build
  // numbers 4 and 9 differ so that a mix-up of the two rows shows, and later tests expect exactly
  // these numbers. A second call in the same test starts again from a fresh project.
  void open(std::string version, PlatformType platform = PlatformType::IosAndroid) {
    ProjectState project;
    project.version = std::move(version);
    project.platform_type = platform;
    project.ios_build_number = 4;
    project.android_version_code = 9;
    project.auto_increment_build = false;
    write_project(project);
    mount([] { return ui::component(VersionStep); });
  }
  // Picked by placeholder because the build-number inputs sit in .number-row too. It searches
  // again on each call, so a test sees the node as it is after the latest change.
  const ui::DomNode* version_input() { return host().find(".number-row input[placeholder=\"1.0.0\"]"); }
  // Titles come in page order: major, minor, patch. No buttons gives an empty list, which is how
  // the invalid versions are checked.
  std::vector<std::string> bump_titles() {
    std::vector<std::string> titles;
    for (const ui::DomNode* b : host().find_all(".number-row button")) titles.push_back(*b->attr("title"));
    return titles;
  }
};

TEST_F(VersionStepTest, BumpButtonsOfAValidVersion) {
  // A missing third number counts as 0: from 1.2 the patch bump gives 1.2.1, while minor gives
  // 1.3.0 and major 2.0.0, with the lower parts reset.
  open("1.2");
  EXPECT_EQ(version_input()->attr("class"), "text-input settings-short-input");
  EXPECT_EQ(bump_titles(), (std::vector<std::string>{"Bump to 2.0.0", "Bump to 1.3.0", "Bump to 1.2.1"}));
  EXPECT_EQ(test::texts_of(host(), ".number-row button"), (std::vector<std::string>{"Major", "Minor", "Patch"}));
  ASSERT_TRUE(test::click_text(host(), ".number-row button", "Minor"));
  EXPECT_EQ(read_project().version, "1.3.0");
  EXPECT_EQ(version_input()->attr("value"), "1.3.0");
}

TEST_F(VersionStepTest, SpacesAroundAVersionAreStoredButDoNotMakeItInvalid) {
  open(" 1.2 ");
  EXPECT_EQ(version_input()->attr("class"), "text-input settings-short-input");
  EXPECT_EQ(version_input()->attr("value"), " 1.2 ");
  // The bump works on the trimmed text, so " 1.2 " becomes "1.2.1" and the spaces are gone from
  // the file.
  ASSERT_TRUE(test::click_text(host(), ".number-row button", "Patch"));
  EXPECT_EQ(read_project().version, "1.2.1");
}

TEST_F(VersionStepTest, AnInvalidVersionIsMarkedAndStillSaved) {
  open("1.0");
  // In order: nothing, an empty last part, an empty middle part, four parts, a letter, and a part
  // of ten digits. That last part, 1234567890, would still fit a 32-bit integer, so it is refused
  // for something other than overflowing one.
  for (const std::string typed : {"", "1.", "1..2", "1.2.3.4", "1.a", "1.1234567890"}) {
    ASSERT_TRUE(host().input(".number-row input", typed));
    EXPECT_EQ(read_project().version, typed);
    EXPECT_EQ(version_input()->attr("class"), "text-input settings-short-input input-invalid") << typed;
    EXPECT_TRUE(bump_titles().empty()) << typed;
    EXPECT_EQ(host().find("p.hint-error")->text(), "Use one to three numbers separated by dots, e.g. 1.2 or 1.2.0.");
  }
  // A single number is enough. The minor bump of "3" fills in the missing parts and gives 3.1.0.
  ASSERT_TRUE(host().input(".number-row input", "3"));
  EXPECT_EQ(host().find("p.hint-error"), nullptr);
  EXPECT_EQ(bump_titles()[1], "Bump to 3.1.0");
}

TEST_F(VersionStepTest, UsageHintAndNumberRowsPerPlatform) {
  struct Case {
    PlatformType platform;
    std::string hint;
    std::vector<std::string> rows;
  };
  for (const Case& c : {
           Case{PlatformType::IosAndroid,
                "What users see in the stores. Used as CFBundleShortVersionString and the App Store Connect "
                "version, and Android versionName.",
                {"iOS build (CFBundleVersion)", "Android versionCode"}},
           Case{PlatformType::Ios,
                "What users see in the stores. Used as CFBundleShortVersionString and the App Store Connect version.",
                {"iOS build (CFBundleVersion)"}},
           Case{PlatformType::Android, "What users see in the stores. Used as Android versionName.",
                {"Android versionCode"}},
           Case{PlatformType::Desktop, "What users see in the stores.", {}},
       }) {
    open("1.0", c.platform);
    EXPECT_EQ(host().find("p.settings-hint")->text(), c.hint);  // the first card's
    // Comparing whole vectors also fixes the order, iOS before Android, and for Desktop demands
    // that no row is left.
    EXPECT_EQ(test::texts_of(host(), ".build-config-grid label"), c.rows);
    // The card's heading, hint and toggle stay whatever the platform.
    EXPECT_EQ(test::texts_of(host(), "h2"), (std::vector<std::string>{"Version", "Next build numbers"}));
    EXPECT_NE(host().find("label.toggle-row input[type=checkbox]"), nullptr);
  }
}

TEST_F(VersionStepTest, BuildNumbersAndTheToggleAreSaved) {
  open("1.0");
  const auto inputs = host().find_all(".build-config-grid input");
  // Stops the test before the indexing below if a row is missing. Index 0 is the iOS row and index
  // 1 the Android one.
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0]->attr("value"), "4");
  EXPECT_EQ(inputs[1]->attr("value"), "9");
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 0, "42"));
  // Zero is below the smallest accepted code, so the file is expected to keep 9 while the iOS
  // row's 42 is stored.
  ASSERT_TRUE(test::input_at(host(), ".build-config-grid input", 1, "0"));
  EXPECT_EQ(read_project().ios_build_number, 42u);
  EXPECT_EQ(read_project().android_version_code, 9u);

  // A checkbox counts as checked when the attribute is present, whatever its value, so the test
  // asks for presence only.
  EXPECT_FALSE(host().find("label.toggle-row input")->attr("checked").has_value());
  ASSERT_TRUE(host().change("label.toggle-row input", "true"));
  EXPECT_TRUE(read_project().auto_increment_build);
  EXPECT_TRUE(host().find("label.toggle-row input")->attr("checked").has_value());
  ASSERT_TRUE(host().change("label.toggle-row input", "false"));
  EXPECT_FALSE(read_project().auto_increment_build);
}

// A number the file cannot hold is refused under its field, the file keeps its
// number, and once the user leaves the field it shows that number again.
TEST_F(VersionStepTest, RefusedBuildNumbersSayWhyAndAreNotSaved) {
  open("1.2");
  struct Case {
    std::string_view field;  // the input's max, which tells the two rows apart
    std::string typed;
    std::string error;  // empty: stored
  };
  // Both messages end with the number the project holds, so they match only while the file still
  // has the 9 and 4 from open().
  const std::string code_rule = "Not saved: use a whole number from 1 to 2,100,000,000. The project keeps 9.";
  const std::string build_rule = "Not saved: use a whole number from 1 to 4,294,967,295. The project keeps 4.";
  // The limits are tried on both sides: 2100000000 is stored and 2100000001 refused for the
  // Android row, yet the iOS row takes 2100000001 and refuses only from 4294967296, one past the
  // largest 32-bit unsigned value.
  const Case cases[] = {
      {"2100000000", "abc", code_rule},        {"2100000000", "0", code_rule},
      {"2100000000", "-3", code_rule},         {"2100000000", "1.5", code_rule},
      {"2100000000", "", code_rule},           {"2100000000", "2100000001", code_rule},
      {"4294967295", "0", build_rule},         {"4294967295", "4294967296", build_rule},
      {"4294967295", "2100000001", ""},        {"2100000000", "2100000000", ""},
  };
  for (const Case& c : cases) {
    const std::string input = ".number-row input[max=\"" + std::string(c.field) + "\"]";
    // The whole file is kept as text, so a refused number must leave every byte alone, not just
    // its own field.
    const std::string before = test::slurp(project_state_path(folder()));
    ASSERT_TRUE(host().input(input, c.typed)) << input;
    if (c.error.empty()) {
      EXPECT_NE(test::slurp(project_state_path(folder())), before) << c.typed;
      EXPECT_EQ(host().find(".settings-field .hint-error"), nullptr) << c.typed;
      // Put the starting numbers back for the next case.
      (void)ws().change_project([](ProjectState& p) {
        p.ios_build_number = 4;
        p.android_version_code = 9;
      });
      // The numbers were changed behind the page's back, so the host settles before the next case
      // types into it.
      host().settle();
      continue;
    }
    EXPECT_EQ(test::slurp(project_state_path(folder())), before) << c.typed;
    ASSERT_NE(host().find(".settings-field .hint-error"), nullptr) << c.typed;
    EXPECT_EQ(host().find(".settings-field .hint-error")->text(), c.error) << c.typed;
    EXPECT_EQ(host().find(input)->attr("class"), "text-input settings-short-input input-invalid");
    // Leaving the field: it shows what the file holds, and the reason stays.
    ASSERT_TRUE(host().change(input, c.typed));
    EXPECT_EQ(host().find(input)->attr("value"), c.field == "2100000000" ? "9" : "4") << c.typed;
    EXPECT_EQ(host().find(".settings-field .hint-error")->text(), c.error) << c.typed;
    // A number it takes clears the error.
    ASSERT_TRUE(host().input(input, c.field == "2100000000" ? "9" : "4"));
    // The number typed is the one already stored, so taking it back is enough to clear the error.
    // The next case then starts with no error on the page.
    EXPECT_EQ(host().find(".settings-field .hint-error"), nullptr) << c.typed;
  }
  EXPECT_EQ(read_project().android_version_code, 9u);
  EXPECT_EQ(read_project().ios_build_number, 4u);
}

}  // namespace
}  // namespace mq
