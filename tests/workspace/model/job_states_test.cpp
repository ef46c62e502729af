/*
 * Checks how the separate state kept for each job kind is reduced to one common JobStatus.
 * Screenshots, builds and the two store listings have state types of their own, which job_status
 * translates into a phase and a text; the other three kinds store a JobStatus directly. The first
 * test sets one state at a time and reads it back through job_status, the second checks what a new
 * JobStates holds.
 */
#include "src/workspace/model/job_states.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace mq {
namespace {

TEST(JobStatusOf, EveryStoredState) {
  // The state written by set and the kind that is read are given apart, so a row can change one
  // job and look at another, as "play listing apart from asc" does.
  struct Case {
    std::string_view name;
    std::function<void(JobStates&)> set;
    JobKind kind;
    JobStatus want;
  };
  using G = GenerationState::Phase;
  // The three working phases of a generation collapse into one running text, so callers cannot
  // tell them apart by status. Build texts are put together from the script name:
  // "build-android.sh" becomes "Running build-android.sh…" and later "build-android.sh finished".
  // Failure messages pass through unchanged, and so do the stored statuses in the last three rows.
  const Case cases[] = {
      {"idle screenshots", [](JobStates&) {}, JobKind::Screenshots, JobStatus::idle()},
      {"ai", [](JobStates& j) { j.get<JobKind::Screenshots>().phase = G::GeneratingAi; },
       JobKind::Screenshots, JobStatus::running("Generating\u2026")},
      {"manual", [](JobStates& j) { j.get<JobKind::Screenshots>().phase = G::GeneratingManual; },
       JobKind::Screenshots, JobStatus::running("Generating\u2026")},
      {"compositing", [](JobStates& j) { j.get<JobKind::Screenshots>().phase = G::Compositing; },
       JobKind::Screenshots, JobStatus::running("Generating\u2026")},
      {"generated", [](JobStates& j) { j.get<JobKind::Screenshots>().phase = G::Generated; },
       JobKind::Screenshots, JobStatus::finished("Generated")},
      {"generation failed",
       [](JobStates& j) { j.get<JobKind::Screenshots>() = GenerationState::failed("no key"); },
       JobKind::Screenshots, JobStatus::failed("no key")},
      {"idle build", [](JobStates&) {}, JobKind::Build, JobStatus::idle()},
      {"build running",
       [](JobStates& j) { j.get<JobKind::Build>() = BuildState::running("build-android.sh"); },
       JobKind::Build, JobStatus::running("Running build-android.sh\u2026")},
      {"build finished",
       [](JobStates& j) { j.get<JobKind::Build>() = BuildState::finished("build-android.sh"); },
       JobKind::Build, JobStatus::finished("build-android.sh finished")},
      {"build failed", [](JobStates& j) { j.get<JobKind::Build>() = BuildState::failed("exit 1"); },
       JobKind::Build, JobStatus::failed("exit 1")},
      {"asc uploading",
       [](JobStates& j) { j.get<JobKind::AppStoreListing>() = ListingState::uploading(); },
       JobKind::AppStoreListing, JobStatus::running("Uploading\u2026")},
      {"asc uploaded",
       [](JobStates& j) { j.get<JobKind::AppStoreListing>() = ListingState::uploaded(); },
       JobKind::AppStoreListing, JobStatus::finished("Uploaded")},
      {"play failed",
       [](JobStates& j) { j.get<JobKind::PlayListing>() = ListingState::failed("401"); },
       JobKind::PlayListing, JobStatus::failed("401")},
      {"play listing apart from asc",
       [](JobStates& j) { j.get<JobKind::AppStoreListing>() = ListingState::uploaded(); },
       JobKind::PlayListing, JobStatus::idle()},
      {"ipa copy",
       [](JobStates& j) { j.get<JobKind::IpaUpload>() = JobStatus::running("Uploading IPA"); },
       JobKind::IpaUpload, JobStatus::running("Uploading IPA")},
      {"review copy",
       [](JobStates& j) { j.get<JobKind::AppReview>() = JobStatus::finished("Submitted"); },
       JobKind::AppReview, JobStatus::finished("Submitted")},
      {"release copy",
       [](JobStates& j) { j.get<JobKind::PlayRelease>() = JobStatus::failed("no track"); },
       JobKind::PlayRelease, JobStatus::failed("no track")},
  };
  for (const Case& c : cases) {
    // Each row starts from idle jobs, so a state set by an earlier row cannot leak into this one.
    JobStates jobs;
    c.set(jobs);
    EXPECT_EQ(job_status(jobs, c.kind), c.want) << c.name;
  }
}

TEST(JobStates, StartIdleInTheirKindsType) {
  const JobStates jobs;
  for (JobKind kind : kAllJobKinds) {
    // Variants are equal only if they hold the same type and an equal value, so this compares more
    // than the idle phase.
    EXPECT_EQ(jobs[kind], idle_job_state(kind)) << job_kind_label(kind);
    EXPECT_EQ(job_status(jobs, kind), JobStatus::idle()) << job_kind_label(kind);
  }
  // The types are also named outright, because the loop above would still pass if idle_job_state
  // and JobStates agreed on a wrong type for a kind. The typed get calls in the first test depend
  // on this match.
  EXPECT_TRUE(std::holds_alternative<GenerationState>(jobs[JobKind::Screenshots]));
  EXPECT_TRUE(std::holds_alternative<BuildState>(jobs[JobKind::Build]));
  EXPECT_TRUE(std::holds_alternative<ListingState>(jobs[JobKind::AppStoreListing]));
  EXPECT_TRUE(std::holds_alternative<ListingState>(jobs[JobKind::PlayListing]));
  // These kinds need no translation, so their slots hold the JobStatus itself.
  for (JobKind kind : {JobKind::IpaUpload, JobKind::AppReview, JobKind::PlayRelease}) {
    EXPECT_TRUE(std::holds_alternative<JobStatus>(jobs[kind])) << job_kind_label(kind);
  }
}

}  // namespace
}  // namespace mq
