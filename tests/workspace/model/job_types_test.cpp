/*
 * Pins the fixed texts, orders and comparison rules of the workspace's job and step types. The
 * tables spell out labels, headings and CSS classes in full, so a changed wording has to be
 * changed here as well. The remaining tests cover which steps a platform shows and when two
 * statuses or two sets of built files count as equal.
 */
#include "src/workspace/model/job_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace mq {
namespace {

TEST(JobTypes, JobKindLabelsInDrawerOrder) {
  // The whole sequence is compared, so a kind that is added, dropped or moved in kAllJobKinds
  // fails here even if its label is right.
  const std::vector<std::string_view> want = {"Screenshots", "Build",      "App Store listing",
                                              "IPA upload",  "App Review", "Play listing",
                                              "Play release"};
  std::vector<std::string_view> got;
  for (JobKind k : kAllJobKinds) got.push_back(job_kind_label(k));
  EXPECT_EQ(got, want);
  // Seven kinds counted from 0 end at 6; a kind put in before the last one would shift this
  // number.
  EXPECT_EQ(static_cast<int>(JobKind::PlayRelease), 6);
}

TEST(JobTypes, StepTexts) {
  struct Case {
    WorkspaceStep step;
    std::string_view title, group, heading;
  };
  for (const Case& c :
       {Case{WorkspaceStep::App, "App", "Setup", "App identity"},
        Case{WorkspaceStep::Accounts, "Accounts", "Setup", "Accounts & signing"},
        Case{WorkspaceStep::Version, "Version", "Build", "Version & build numbers"},
        Case{WorkspaceStep::Build, "Build", "Build", "Build"},
        Case{WorkspaceStep::Languages, "Languages", "Store listing", "Languages & source screens"},
        Case{WorkspaceStep::Screenshots, "Screenshots", "Store listing", "Screenshots"},
        Case{WorkspaceStep::Metadata, "Store text", "Store listing", "Store text"},
        Case{WorkspaceStep::Submit, "Submit", "Release", "Submit to stores"}}) {
    const StepInfo& info = step_info(c.step);
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.group, c.group) << c.title;
    EXPECT_EQ(info.heading, c.heading) << c.title;
    // Hints are only required to exist; the text of the Build hint alone is pinned below.
    EXPECT_FALSE(info.hint.empty()) << c.title;
  }
  EXPECT_EQ(step_info(WorkspaceStep::Build).hint,
            "Produce the bundles you ship. Builds run in the background \u2014 you can move on to "
            "other steps meanwhile.");
}

TEST(JobTypes, VisibleStepsByPlatform) {
  // Desktop skips accounts, version, build, store text and submission; the steps that remain keep
  // their usual order.
  EXPECT_EQ(visible_steps(PlatformType::Desktop),
            (std::vector<WorkspaceStep>{WorkspaceStep::App, WorkspaceStep::Languages,
                                        WorkspaceStep::Screenshots}));
  // All other platforms get the full list in its defined order, with nothing left out for a single
  // store.
  for (PlatformType p : {PlatformType::Ios, PlatformType::Android, PlatformType::IosAndroid}) {
    EXPECT_EQ(visible_steps(p), std::vector<WorkspaceStep>(kAllSteps.begin(), kAllSteps.end()));
  }
}

TEST(JobTypes, StepMarkTextsAndClasses) {
  struct Case {
    StepMark mark;
    std::string_view text, css;
  };
  // The first class is common to all marks and a second one is added after a space; a pending mark
  // has only the first.
  for (const Case& c : {Case{StepMark::Pending, "to do", "ws-step-mark"},
                        Case{StepMark::Running, "running", "ws-step-mark mark-run"},
                        Case{StepMark::NeedsAttention, "needs attention", "ws-step-mark mark-attn"},
                        Case{StepMark::Done, "done", "ws-step-mark mark-done"}}) {
    EXPECT_EQ(step_mark_text(c.mark), c.text);
    EXPECT_EQ(step_mark_class(c.mark), c.css);
  }
}

TEST(JobTypes, JobStatusTextOnlyOutsideIdle) {
  EXPECT_EQ(JobStatus::idle().phase(), JobPhase::Idle);
  // Idle has no text at all, whereas a finished job with an empty message has a text that is
  // empty. Code that shows the text has to keep the two apart.
  EXPECT_FALSE(JobStatus::idle().text().has_value());
  EXPECT_EQ(JobStatus::failed("boom").text(), "boom");
  EXPECT_EQ(JobStatus::finished("").text(), "");
  // The same text in another phase is another status.
  EXPECT_NE(JobStatus::running("a"), JobStatus::finished("a"));
}

TEST(JobTypes, BuiltFilesCompareSlotBySlot) {
  BuiltFiles a;
  a.aab = BuiltFile{"/out/app.aab", {}, 10};
  BuiltFiles b = a;
  EXPECT_EQ(a, b);
  // b holds its own copy of the file, so this leaves a alone and shows that equality looks at the
  // size inside a slot, not just at whether the slot is filled.
  b.aab->size = 11;
  EXPECT_NE(a, b);
  // Undoes the size change, so that the next difference comes from the apk slot alone.
  b = a;
  // The same file in a second slot still makes the sets differ, since a has nothing there.
  b.apk = a.aab;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace mq
