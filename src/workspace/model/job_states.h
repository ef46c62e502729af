// The stored state of every job, held in one table indexed by the job's kind, and
// how each state reads to the user. A job stores one of four kinds of state; which
// one is fixed by its kind (`JobStateType`), so a reader names the job and gets the
// state's own type.
#pragma once

#include <array>
#include <type_traits>
#include <variant>

#include "src/workspace/model/job_types.h"

namespace mq {

// One job's stored state.
using JobState = std::variant<GenerationState, BuildState, ListingState, JobStatus>;

// The type of state a job of this kind stores: the plain status unless named here.
template <JobKind kind>
constexpr auto job_state_type() {
  if constexpr (kind == JobKind::Screenshots) {
    return std::type_identity<GenerationState>{};
  } else if constexpr (kind == JobKind::Build) {
    return std::type_identity<BuildState>{};
  } else if constexpr (kind == JobKind::AppStoreListing || kind == JobKind::PlayListing) {
    return std::type_identity<ListingState>{};
  } else {
    return std::type_identity<JobStatus>{};
  }
}
template <JobKind kind>
using JobStateType = typename decltype(job_state_type<kind>())::type;

// The state of a job of this kind that has not run: the idle value of its type.
JobState idle_job_state(JobKind kind);

// The stored state of each job; every job idle at first.
class JobStates {
 public:
  JobStates();

  // A state put in must be of the kind's type (`JobStateType`).
  const JobState& operator[](JobKind kind) const { return states_[job_index(kind)]; }
  JobState& operator[](JobKind kind) { return states_[job_index(kind)]; }
  template <JobKind kind>
  const JobStateType<kind>& get() const {
    return std::get<JobStateType<kind>>(states_[job_index(kind)]);
  }
  template <JobKind kind>
  JobStateType<kind>& get() {
    return std::get<JobStateType<kind>>(states_[job_index(kind)]);
  }

 private:
  std::array<JobState, kJobKinds> states_;
};

// The reported status of one stored state ("Generating…", "Running {script}…",
// "Uploading…", …); the texts are copies.
JobStatus generation_status(const GenerationState& state);
JobStatus build_status(const BuildState& state);
JobStatus listing_status(const ListingState& state);
// Whichever kind of state it is; a plain status is its own.
JobStatus state_status(const JobState& state);

// The reported status of one job.
JobStatus job_status(const JobStates& jobs, JobKind kind);

}  // namespace mq
