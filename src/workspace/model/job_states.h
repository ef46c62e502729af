// The stored state of every job, held in one table indexed by the job's kind, and
// how each state reads to the user. A job stores one of four kinds of state; which
// one is fixed by its kind (`JobStateOf`), so a reader names the job and gets the
// state's own type.
#pragma once

#include <array>
#include <variant>

#include "src/workspace/model/job_types.h"

namespace mq {

// One job's stored state.
using JobState = std::variant<GenerationState, BuildState, ListingState, JobStatus>;

// The type of state a job of this kind stores: the plain status unless named here.
template <JobKind kind>
struct JobStateOf {
  using type = JobStatus;
};
template <>
struct JobStateOf<JobKind::Screenshots> {
  using type = GenerationState;
};
template <>
struct JobStateOf<JobKind::Build> {
  using type = BuildState;
};
template <>
struct JobStateOf<JobKind::AppStoreListing> {
  using type = ListingState;
};
template <>
struct JobStateOf<JobKind::PlayListing> {
  using type = ListingState;
};
template <JobKind kind>
using JobStateType = typename JobStateOf<kind>::type;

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
