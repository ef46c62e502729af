#include "src/workspace/view/job_drawer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mq {
namespace {

TEST(DrawerChips, NonIdleJobsInJobOrderWithDotAndText) {
  std::map<JobKind, JobStatus> statuses = {
      {JobKind::PlayRelease, JobStatus::running("Releasing to internal…")},
      {JobKind::Build, JobStatus::finished("build_android_release.sh finished")},
      {JobKind::IpaUpload, JobStatus::failed("altool is not available: this needs a Mac")},
  };
  auto chips = drawer_chips([&](JobKind k) { return statuses.count(k) ? statuses[k] : JobStatus::idle(); });
  struct Want {
    JobKind kind;
    std::string_view dot, text;
  };
  const std::vector<Want> want = {
      {JobKind::Build, "drawer-dot dot-ok", "build_android_release.sh finished"},
      {JobKind::IpaUpload, "drawer-dot dot-err", "Failed"},  // the message stays in the body
      {JobKind::PlayRelease, "drawer-dot dot-run", "Releasing to internal…"},
  };
  ASSERT_EQ(chips.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(chips[i].kind, want[i].kind) << i;
    EXPECT_EQ(chip_dot_class(chips[i].status.phase()), want[i].dot) << i;
    EXPECT_EQ(chip_text(chips[i].status), want[i].text) << i;
  }
  EXPECT_TRUE(drawer_chips([](JobKind) { return JobStatus::idle(); }).empty());
}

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
