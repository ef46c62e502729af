/*
 * Checks the job drawer at two levels. The first tests call the plain functions that choose the
 * chips, their text and the selection after a click. The fixture tests mount the drawer over a
 * workspace, write job states, logs and the selection into its signals, let the host settle and
 * then read the page. Because drawing is deferred, a signal written without a settle does not show
 * yet. Counters of scripts, renders and patches show when the log scrolls and how little is
 * redrawn.
 */
#include "src/workspace/view/job_drawer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/headless.h"
#include "workspace/view/view_test_ws.h"

namespace mq {
namespace {

TEST(DrawerChips, NonIdleJobsInJobOrderWithDotAndText) {
  std::map<JobKind, JobStatus> statuses = {
      {JobKind::PlayRelease, JobStatus::running("Releasing to internal…")},
      {JobKind::Build, JobStatus::finished("build_android_release.sh finished")},
      {JobKind::IpaUpload, JobStatus::failed("altool is not available: this needs a Mac")},
  };
  // Kinds missing from the map read as idle. The count() test comes first because operator[] alone
  // would insert a default entry for each kind asked about.
  auto chips = drawer_chips([&](JobKind k) { return statuses.count(k) ? statuses[k] : JobStatus::idle(); });
  struct Want {
    JobKind kind;
    std::string_view dot, text;
  };
  // PlayRelease is written first in the map above but is expected last: the chips follow the order
  // of the jobs, and idle ones are left out.
  const std::vector<Want> want = {
      {JobKind::Build, "drawer-dot dot-ok", "build_android_release.sh finished"},
      {JobKind::IpaUpload, "drawer-dot dot-err", "Failed"},  // the message stays in the body
      {JobKind::PlayRelease, "drawer-dot dot-run", "Releasing to internal…"},
  };
  // Must hold before the loop, which indexes chips by the length of want.
  ASSERT_EQ(chips.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(chips[i].kind, want[i].kind) << i;
    EXPECT_EQ(chip_dot_class(chips[i].status.phase()), want[i].dot) << i;
    EXPECT_EQ(chip_text(chips[i].status), want[i].text) << i;
  }
  EXPECT_TRUE(drawer_chips([](JobKind) { return JobStatus::idle(); }).empty());
}

// A click closes the drawer only when it is open and already on that job. In the other cases the
// result is open on the clicked job, so {false, Build} with a click on Build gives {true, Build}.
TEST(DrawerChips, ClickClosesOnTheActiveChipElseSelectsAndOpens) {
  struct Case {
    DrawerSelection drawn;
    JobKind chip;
    DrawerSelection after;
  };
  for (const Case& c : {
           Case{{true, JobKind::Build}, JobKind::Build, {false, JobKind::Build}},  // the active chip
           Case{{false, JobKind::Build}, JobKind::Build, {true, JobKind::Build}},  // again: reopens
           Case{{true, JobKind::Build}, JobKind::PlayListing, {true, JobKind::PlayListing}},
           Case{{false, JobKind::Screenshots}, JobKind::AppReview, {true, JobKind::AppReview}},
       }) {
    EXPECT_EQ(after_chip_click(c.drawn, c.chip), c.after)
        << c.drawn.open << " " << static_cast<int>(c.drawn.job) << " " << static_cast<int>(c.chip);
  }
}

}  // namespace
}  // namespace mq

// ---- The drawer as the project view shows it ----

namespace mq {
namespace {

class JobDrawerTest : public ::testing::Test {
 protected:
  JobDrawerTest() : ws(test::make_view_test_ws(host, dir.path())) { host.mount(ui::component(JobDrawer)); }

  // Counts all scroll scripts since the mount, so later tests compare against an earlier count
  // rather than a fixed number.
  std::size_t scroll_scripts() const {
    std::size_t n = 0;
    for (const auto& s : host.scripts()) n += s == kScrollDrawerLogScript ? 1 : 0;
    return n;
  }
  // A chip's text is the job's name followed directly by its status, with no space between:
  // "Build" and "build_apk.sh finished" read as "Buildbuild_apk.sh finished".
  std::vector<std::string> chip_labels() const {
    std::vector<std::string> out;
    for (const auto* chip : host.find_all(".drawer-chips > button")) out.push_back(chip->text());
    return out;
  }

  test::TempDir dir;
  ui::TestHost host;
  // Declared last because it is built from the host and the directory; members are initialized in
  // order of declaration and destroyed in reverse.
  Ws ws;
};

TEST_F(JobDrawerTest, NothingUntilAJobRunsThenOpenOnThatJob) {
  EXPECT_FALSE(host.find("section"));
  EXPECT_EQ(scroll_scripts(), 1u);  // the effect runs while nothing is drawn too

  // What a build starter does.
  ws.job_log(JobKind::Build).set({});
  ws.job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  // Setting the state alone adds a chip; this call is what selects the job and opens the drawer.
  ws.show_job(JobKind::Build);
  host.settle();
  const ui::DomNode* drawer = host.find("section");
  ASSERT_TRUE(drawer);
  EXPECT_EQ(drawer->attr("class"), "drawer drawer-open");
  EXPECT_EQ(drawer->attr("aria-label"), "Jobs");
  EXPECT_EQ(host.find(".drawer-title")->text(), "Jobs");
  // The whole markup is compared, so a changed class, dot or extra element in the chip fails here.
  EXPECT_EQ(host.find(".drawer-chip")->html(),
            R"(<button class="drawer-chip drawer-chip-active"><span class="drawer-dot dot-run"></span>)"
            R"(<strong>Build</strong><span class="drawer-chip-text">Running build_apk.sh…</span></button>)");
  EXPECT_EQ(host.find(".drawer-toggle")->text(), "Hide log");
  EXPECT_EQ(host.find(".drawer-body")->html(),
            R"(<div class="drawer-body"><p class="output-empty">No output yet.</p></div>)");

  ws.job(JobKind::Build).state.set(BuildState::finished("build_apk.sh"));
  host.settle();
  EXPECT_EQ(host.find(".drawer-chip .drawer-dot")->attr("class"), "drawer-dot dot-ok");
  EXPECT_EQ(host.find(".drawer-chip-text")->text(), "build_apk.sh finished");
}

TEST_F(JobDrawerTest, ChipClicksSelectTheJobAndTheActiveChipCloses) {
  // The states are set without show_job(), so the chips appear while the drawer stays closed.
  ws.job(JobKind::Build).state.set(BuildState::finished("build_android_release.sh"));
  ws.job_log(JobKind::Build).set({"\u2705 AAB written"});
  ws.job(JobKind::PlayListing)
      .state.set(ListingState::failed("The service account cannot edit this app"));
  host.settle();
  // The failed listing reads just "Failed" here; its message appears in the body once that job is
  // opened, as the first step below checks.
  ASSERT_EQ(chip_labels(), (std::vector<std::string>{"Buildbuild_android_release.sh finished", "Play listingFailed"}));
  EXPECT_EQ(host.find("section")->attr("class"), "drawer");
  EXPECT_FALSE(host.find(".drawer-body"));
  EXPECT_FALSE(host.find(".drawer-chip-active"));  // closed: no chip is active
  EXPECT_EQ(host.find(".drawer-toggle")->text(), "Show log");

  struct Step {
    const char* click;           // the chip clicked
    bool open;                   // then: the drawer
    JobKind job;                 // its selection
    const char* failure;         // the failure paragraph, "" when none
    std::vector<std::string> log;  // the rows, or {"No output yet."}
  };
  // The steps build on each other and start from the closed drawer, so their order matters: the
  // third closes Build only because the second opened it.
  const Step steps[] = {
      {"Play listing", true, JobKind::PlayListing, "The service account cannot edit this app", {"No output yet."}},
      {"Build", true, JobKind::Build, "", {"\u2705 AAB written"}},  // switches without closing
      {"Build", false, JobKind::Build, "", {}},                      // the active chip closes
      {"Build", true, JobKind::Build, "", {"\u2705 AAB written"}},   // and opens on the same job
  };
  for (const Step& s : steps) {
    const ui::DomNode* target = nullptr;
    // The chips are looked up again in each step, as the previous click may have redrawn them. The
    // name is the second child, after the dot.
    for (const auto* chip : host.find_all(".drawer-chip")) {
      if (chip->children()[1]->text() == s.click) target = chip;
    }
    ASSERT_TRUE(target) << s.click;
    ASSERT_TRUE(host.runtime().dispatch_event(target->id(), ui::Event{"click", {}, {}}));
    host.settle();
    EXPECT_EQ(ws.drawer_open.peek(), s.open) << s.click;
    EXPECT_EQ(ws.drawer_job.peek(), s.job) << s.click;
    const ui::DomNode* failure = host.find(".drawer-error");
    // Null both when the job did not fail and when the drawer is closed; either way the expected
    // text is empty.
    EXPECT_EQ(failure ? failure->text() : "", s.failure) << s.click;
    if (failure) {
      EXPECT_EQ(failure->attr("role"), "alert");
    }
    std::vector<std::string> log;
    // Matches log rows and the placeholder alike, so an empty log gives one entry while a closed
    // drawer gives none.
    for (const auto* row : host.find_all(".drawer-body .log-line, .drawer-body .output-empty")) log.push_back(row->text());
    EXPECT_EQ(log, s.log) << s.click;
    const ui::DomNode* active = host.find(".drawer-chip-active strong");
    EXPECT_EQ(active ? active->text() : "", s.open ? s.click : "") << s.click;
  }
}

TEST_F(JobDrawerTest, TheLogScrollsWhenItsLinesArriveAndWhenTheDrawerOpensOrCloses) {
  ws.job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  ws.show_job(JobKind::Build);
  host.settle();
  // Opening has already scrolled, so the counts below are measured from here.
  std::size_t before = scroll_scripts();

  ws.job_log(JobKind::Build).update([](auto& lines) {
    lines.push_back("\u25B6 gradle assembleRelease");
  });
  host.settle();
  EXPECT_EQ(scroll_scripts(), before + 1);
  EXPECT_EQ(host.find_all(".drawer-log > p").size(), 1u);

  // This job's log changes while the drawer shows Build, so the count must stay as it was.
  ws.job_log(JobKind::PlayRelease).update([](auto& lines) {
    lines.push_back("another job's line");
  });
  host.settle();
  EXPECT_EQ(scroll_scripts(), before + 1);  // not the log that is shown

  ASSERT_TRUE(host.click(".drawer-toggle"));
  // Closing runs the scroll effect too, although no log is left to scroll. With the new line
  // before it and the opening after it, the total comes to three.
  EXPECT_EQ(scroll_scripts(), before + 2);
  EXPECT_FALSE(host.find(".drawer-body"));
  EXPECT_EQ(host.find(".drawer-toggle")->text(), "Show log");
  ASSERT_TRUE(host.click(".drawer-toggle"));
  EXPECT_EQ(scroll_scripts(), before + 3);
  EXPECT_EQ(host.find(".drawer-toggle")->text(), "Hide log");
}

TEST_F(JobDrawerTest, ANewLineInALongLogDoesNotDrawTheDrawerAgain) {
  ws.job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  ws.show_job(JobKind::Build);
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));
  ws.job_log(JobKind::Build).set(lines);
  host.settle();
  // Both counters are read after the first 5000 lines have been drawn, so the differences below
  // cover the single appended line.
  const std::uint64_t renders = host.runtime().renders();
  const std::size_t patches = host.patch_count();
  ws.job_log(JobKind::Build).update([](auto& l) { l.push_back("\u2705 done"); });
  host.settle();
  // The log, its last chunk and the new row; the drawer's bar is not drawn again.
  EXPECT_EQ(host.runtime().renders() - renders, 3u);
  // The new row reaches the page in one batch, however long the log already is.
  EXPECT_EQ(host.patch_count() - patches, 1u);
  const auto rows = host.find_all(".drawer-log > p");
  // The 5000 numbered lines and the appended one, which is last and gets the success class for its
  // leading sign.
  ASSERT_EQ(rows.size(), 5001u);
  EXPECT_EQ(rows.back()->attr("class"), "log-line log-success");
}

}  // namespace
}  // namespace mq
