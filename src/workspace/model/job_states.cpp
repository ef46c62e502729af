/*
 * Gives every job a slot holding the state type its kind calls for, and turns whatever a slot
 * holds into the one status the user reads. A job's status is found by taking its slot from the
 * table and visiting the variant, whose type selects the matching translation. The typed access to
 * the table throws when a slot holds another type, so a job is reset with the idle state of its
 * own kind.
 */
#include "src/workspace/model/job_states.h"

#include <fmt/format.h>

#include <utility>

namespace mq {

namespace {

template <std::size_t... index>
std::array<JobState, kJobKinds> idle_states(std::index_sequence<index...>) {
  // The alternative is named for each index, because a default-made variant would hold the first
  // one, GenerationState, whatever the kind.
  return {JobState(std::in_place_type<JobStateType<static_cast<JobKind>(index)>>)...};
}

}  // namespace

JobState idle_job_state(JobKind kind) {
  // Built once, on the first call; callers get a copy and cannot change the table.
  static const std::array<JobState, kJobKinds> idle =
      idle_states(std::make_index_sequence<kJobKinds>());
  return idle[job_index(kind)];
}

JobStates::JobStates() : states_(idle_states(std::make_index_sequence<kJobKinds>())) {}

JobStatus generation_status(const GenerationState& state) {
  // The three generating phases are caught here, which leaves only Idle for the default below.
  if (state.is_generating()) return JobStatus::running("Generating\u2026");
  switch (state.phase) {
    case GenerationState::Phase::Generated:
      return JobStatus::finished("Generated");
    case GenerationState::Phase::Failed:
      return JobStatus::failed(state.message);
    default:
      return JobStatus::idle();
  }
}

JobStatus build_status(const BuildState& state) {
  switch (state.phase) {
    case BuildState::Phase::Idle:
      return JobStatus::idle();
    case BuildState::Phase::Running:
      return JobStatus::running(fmt::format("Running {}\u2026", state.text));
    case BuildState::Phase::Finished:
      return JobStatus::finished(fmt::format("{} finished", state.text));
    case BuildState::Phase::Failed:
      return JobStatus::failed(state.text);
  }
  return JobStatus::idle();
}

JobStatus listing_status(const ListingState& state) {
  switch (state.phase) {
    case ListingState::Phase::Idle:
      return JobStatus::idle();
    case ListingState::Phase::Uploading:
      return JobStatus::running("Uploading\u2026");
    case ListingState::Phase::Uploaded:
      return JobStatus::finished("Uploaded");
    case ListingState::Phase::Failed:
      return JobStatus::failed(state.message);
  }
  return JobStatus::idle();
}

namespace {

JobStatus status_of(const GenerationState& state) { return generation_status(state); }
JobStatus status_of(const BuildState& state) { return build_status(state); }
JobStatus status_of(const ListingState& state) { return listing_status(state); }
// Lets the visitor treat all four alternatives alike; a new kind of state needs its own overload
// here.
JobStatus status_of(const JobStatus& status) { return status; }

}  // namespace

JobStatus state_status(const JobState& state) {
  return std::visit([](const auto& s) { return status_of(s); }, state);
}

JobStatus job_status(const JobStates& jobs, JobKind kind) { return state_status(jobs[kind]); }

}  // namespace mq
