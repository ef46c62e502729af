/*
 * Tests the card that lists what is missing before a build, with its scan and its fixes replaced
 * by fakes. Mounting the card starts a scan, and each fix or click on "check again" starts
 * another; the fake counts them and keeps the page's HTML as it stood during the scan. That lets a
 * test compare what is shown while waiting with what is shown after the answer. The last test
 * renders single rows without the card.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/settings.h"
#include "src/workspace/view/build_card_services.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/doctor_card.h"
#include "support/workspace_fixture.h"
#include "ui/ui.h"

namespace mq {
namespace {

// The card over a faked doctor: the scans and fixes wait on the pool until the test
// lets them answer, so the states in between can be seen.
class DoctorCardTest : public test::WorkspaceTest {
 protected:
  DoctorCardTest() {
    BuildCardServices s = default_build_card_services();
    s.diagnose = [this](const std::filesystem::path&, PlatformType) {
      // The UI thread waits for this answer, so the page as it stands can be read.
      seen_while_scanning_.push_back(host().html());
      ++scans_;
      return rows_;
    };
    // The fix is recorded before the outcome is chosen, so a failing one is listed too. The
    // returned text, success or error, is what the card shows in its pill.
    s.apply_fix = [this](const std::filesystem::path&, const DoctorFix& fix) -> Result<std::string> {
      fixes_.push_back(fix);
      if (fix_fails_) return make_error("error: foo");
      return std::string("Installed aarch64-linux-android");
    };
    ui::provide_root_context(host().runtime(), s);
  }

  void show() {
    mount([] { return ui::component(DoctorCard); });
  }
  // The cast is there because `host()` is not available on a const fixture. A card that has no
  // summary yet gives an empty string.
  std::string summary() const {
    const auto* node = const_cast<DoctorCardTest*>(this)->host().find("details.doctor > summary");
    return node ? node->text() : "";
  }

  std::vector<DoctorCheck> rows_;
  std::vector<std::string> seen_while_scanning_;
  int scans_ = 0;
  std::vector<DoctorFix> fixes_;
  bool fix_fails_ = false;
};

// Tests pick rows by position: 0 is the passing row without a fix, 1 the NDK row, 3 the one whose
// fix adds Rust targets. Reordering the list changes what they check.
const std::vector<DoctorCheck> kThreeBad = {
    {"Tools", "dx matches the project", true, "dx 0.7.1", std::nullopt},
    {"Android", "NDK", false, "Missing — SDK Manager → SDK Tools → NDK (Side by side)", DoctorFix{OpenAndroidStudio{}}},
    {"Android", "Build tools", false, "Missing — SDK Manager → SDK Tools", DoctorFix{OpenAndroidStudio{}}},
    {"Android", "Rust Android targets", false, "Missing: aarch64-linux-android",
     DoctorFix{AddRustTargets{{"aarch64-linux-android"}}}},
};

// During the first scan there are no rows to show, so the page holds the spinner text and no
// details element. Afterwards the section starts open because something is bad.
TEST_F(DoctorCardTest, SpinnerFirstThenTheSummaryAndSections) {
  rows_ = kThreeBad;
  ui::TestHost& h = host();
  mount([] { return ui::component(DoctorCard); });
  ASSERT_EQ(scans_, 1);
  EXPECT_NE(seen_while_scanning_[0].find("Checking build tools…"), std::string::npos);
  EXPECT_EQ(seen_while_scanning_[0].find("details"), std::string::npos);
  ASSERT_NE(h.find("details.doctor"), nullptr);
  EXPECT_EQ(summary(), "3 thing(s) to fix before building");
  EXPECT_TRUE(h.find("details.doctor")->attr("open").has_value());
  const auto labels = h.find_all("p.export-section-label");
  // Four rows but two labels: neighbouring rows of the same section share one.
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "Tools");
  EXPECT_EQ(labels[1]->text(), "Android");
  EXPECT_EQ(h.find_all("li.check-row.check-bad").size(), 3u);
  EXPECT_EQ(h.find_all("button.check-fix").size(), 3u);
}

TEST_F(DoctorCardTest, ReadyIsClosed) {
  rows_ = {{"Tools", "dx matches the project", true, "dx 0.7.1", std::nullopt}};
  show();
  EXPECT_EQ(summary(), "Build tools ready");
  EXPECT_FALSE(host().find("details.doctor")->attr("open").has_value());
  EXPECT_EQ(host().find_all("p.export-section-label").size(), 1u);
}

TEST_F(DoctorCardTest, CheckAgainScansAndKeepsTheOldRowsMeanwhile) {
  rows_ = kThreeBad;
  show();
  // Emptied before the click, so the old summary seen during the second scan can come only from
  // what the card kept, not from the fake's answer.
  rows_ = {};
  ASSERT_TRUE(host().click("div.conn-test > button"));
  EXPECT_EQ(scans_, 2);
  EXPECT_NE(seen_while_scanning_[1].find("3 thing(s) to fix before building"), std::string::npos);
  EXPECT_EQ(summary(), "Build tools ready");  // an empty list: only the summary and the button
  EXPECT_EQ(host().find_all("li.check-row").size(), 0u);
  EXPECT_NE(host().find("div.conn-test > button"), nullptr);
}

// `rows_` does not change after the fix, so the same button is there for the second click. The
// count rises from 2 to 3 on the failing fix as well: a rescan follows either outcome.
TEST_F(DoctorCardTest, FixOutcomesInThePill) {
  rows_ = {kThreeBad[3]};
  show();
  ASSERT_TRUE(host().click("button.check-fix"));
  EXPECT_EQ(fixes_.back(), DoctorFix(AddRustTargets{{"aarch64-linux-android"}}));
  EXPECT_EQ(host().find(".publish-status-row .publish-success")->text(), "Installed aarch64-linux-android");
  EXPECT_EQ(scans_, 2);

  fix_fails_ = true;
  ASSERT_TRUE(host().click("button.check-fix"));
  EXPECT_EQ(host().find(".publish-status-row .publish-error")->text(), "error: foo");
  EXPECT_EQ(scans_, 3);
}

// The empty path in UseJava stands for the automatic choice, and 17 appears in the button and the
// message. This fix changes only the settings, so the `apply_fix` service is not called, yet the
// card scans again to show the new state.
TEST_F(DoctorCardTest, UseJavaMakesTheChoiceAutomaticAtOnce) {
  settings().java_home = "/usr/lib/jvm/temurin-25";
  rows_ = {{"Android", "Java", true, "Java 17.0.10 · Installed · works with Gradle 8.10",
            DoctorFix{UseJava{"", 17}}}};
  show();
  // The summary counts failing rows, not rows that offer a fix.
  EXPECT_EQ(summary(), "Build tools ready");  // ok, but it still offers its fix
  ASSERT_EQ(host().find("button.check-fix")->text(), "Use Java 17");
  ASSERT_TRUE(host().click("button.check-fix"));
  EXPECT_TRUE(fixes_.empty());  // nothing ran on the pool
  EXPECT_EQ(host().find(".publish-status-row .publish-success")->text(), "Builds now use Java 17");
  EXPECT_EQ(ws().settings.peek().java_home, "");
  EXPECT_EQ(load_settings().java_home, "");
  EXPECT_EQ(scans_, 2);
}

struct RowProps {
  bool fixing;
  friend bool operator==(const RowProps&, const RowProps&) = default;
};

// Puts a row with a fix next to one without, both with the same flag. The handlers do nothing
// because the test looks only at how the rows are drawn.
ui::Node OneRow(const RowProps& p) {
  return ui::ul().child(doctor_row(kThreeBad[1], p.fixing, [](const DoctorFix&) {}),
                        doctor_row(kThreeBad[0], p.fixing, [](const DoctorFix&) {}));
}

TEST(DoctorRow, FixButtonsAreDisabledWhileAFixRuns) {
  for (bool fixing : {false, true}) {
    // A new host per round, so the second value is tested on a first render and not on an update.
    ui::TestHost host;
    host.mount(ui::component(OneRow, RowProps{fixing}));
    ASSERT_EQ(host.find_all("button.check-fix").size(), 1u);  // the ok row has no fix
    EXPECT_EQ(host.find("button.check-fix")->attr("disabled").has_value(), fixing);
    EXPECT_EQ(host.find("li.check-bad .check-label")->text(), "NDK");
    EXPECT_EQ(host.find("button.check-fix")->text(), "Open Android Studio");
  }
}

}  // namespace
}  // namespace mq
